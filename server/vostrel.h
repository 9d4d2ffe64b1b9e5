// TVostrel: the search server object, one per process. Its constructor finds
// and reads the settings file ("Vostrel.ini" or the one named with "-ini"),
// applies the command-line overrides, optionally writes the settings back
// ("-save_config", one rename), and turns the server keys into fields. The
// whole settings list, overrides included, is kept in IniSL and handed to
// every collection object, which reads its own keys from it.
//
// The service (HTTP server, pool of collection objects, libraries) hangs off
// this object; see service.h. Thread-safety: the settings fields are fixed
// after construction; the flags read by connection threads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace core {
class TFileLock;
}

namespace server {

inline constexpr char kDefaultIniName[] = "Vostrel.ini";
inline constexpr char kIniNotFound[] = "Ini-file not found!";
// The TLS certificate and key in the SSLPath folder.
inline constexpr char kCertFileName[] = "vostrel.cert";
inline constexpr char kKeyFileName[] = "vostrel.key";

class TVostrel {
 public:
  // args: the command line without the program name. program_file: the
  // running program's path (its folder is StartPath). Raises core::Exception
  // with kIniNotFound when no settings file exists, and refuses weights
  // NearAlpha + TfIdfAlpha = 0.
  TVostrel(const std::vector<std::string>& args, const std::string& program_file);
  virtual ~TVostrel();
  TVostrel(const TVostrel&) = delete;
  TVostrel& operator=(const TVostrel&) = delete;

  // The registration lines of the collection objects: "KEX=localhost:<port>",
  // "PID=", "BaseUrl=", "INI=".
  void FillInfoSL(core::TStringList& info_sl) const;

  // Writes one line to standard output (and the log file while it is open),
  // whole, under one mutex; control characters become blanks.
  void WriteLog(const std::string& s, bool use_time);
  // Opens LogFN for appending (created when missing); false when it cannot be
  // opened: the server then runs without a log file.
  bool OpenLogFile();
  void CloseLogFile();

  int32_t DefaultPort() const { return Port; }
  bool OpenHttpPort() const { return FOpenHttpPort; }
  void SetOpenHttpPort(bool v) { FOpenHttpPort = v; }
  bool Terminated() const { return FTerminated.load(); }
  void SetTerminated(bool v) { FTerminated.store(v); }
  const std::string& BaseUrl() const { return FBaseUrl; }
  const std::string& BaseProtocol() const { return FBaseProtocol; }

  bool FOpenOnlyOneOnIndexWithCloseOld = false;
  bool FOpenOnlyOneOnIndex = false;
  bool NeedSearchPort = false;
  int32_t Port = 1414;
  int32_t MaxDocCount = 100;
  std::string IniFN;
  bool UseName = false;
  double FNearAlpha = 0.1, FTfIdfAlpha = 0.9;
  std::string IndexName;
  std::string IndexFolder;
  bool HideWI = false;
  std::string LogFN;
  std::string StartPath;
  bool Authentification = false;
  bool RedirectToBaseURL = false;
  int32_t ThreadCount = 1;
  std::string SSLPath;
  core::TStringList IniSL;
  core::TStringList InfoSL;
  std::atomic<int32_t> Tag{0};
  std::atomic<int32_t> ReqId{0};
  std::atomic<bool> Paused{false};

 protected:
  bool FOpenHttpPort = true;
  std::atomic<bool> FTerminated{false};
  std::string FBaseUrl = "/";
  std::string FBaseProtocol = "http";
  std::mutex log_mutex_;
  int log_fd_ = -1;  // guarded by log_mutex_
};

}  // namespace server
