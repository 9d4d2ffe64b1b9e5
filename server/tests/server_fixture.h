// A real VostrelCns2 process for the service tests: the program copied into
// a private folder (its settings and data folder "BROMMEL" lie beside it), an
// index folder written by the test index writer from sample documents, a
// free port on 127.0.0.1, and an HTTP client.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "server/vostrel.h"

namespace server::testing {

using collection::testing::Run;
using collection::testing::SampleFiles;
inline int RunWait(const std::vector<std::string>& args) { return Run(args); }

// A request value percent-encoded: ASCII letters and digits, and the
// characters of keep, stay as they are.
inline std::string UrlEncode(const std::string& s, std::string_view keep = {}) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c < 128 && std::isalnum(c) != 0) || keep.find(static_cast<char>(c)) != keep.npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The ids of the "doc" rows of a result list.
inline std::set<int64_t> XmlIds(const std::string& xml) {
  std::set<int64_t> out;
  static const std::regex re("<doc id=\"(\\d+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.insert(std::stoll((*it)[1]));
  return out;
}

// A port nobody listens on, away from the ones other tests took.
inline int FreePort() {
  static std::mt19937 gen{std::random_device{}()};
  return server::TVostrel::FindEmptyPort(std::uniform_int_distribution<int>(20000, 30000)(gen));
}

// One program folder; Start() may run several processes from it in turn.
class TServerFolder {
 public:
  TServerFolder() {
    namespace fs = std::filesystem;
    dir_ = tmp_.path();
    fs::copy_file(VOSTREL_PROGRAM, Prog());
    fs::permissions(Prog(), fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(dir_ + "/BROMMEL/HTML/img");
    collection::testing::WriteIndex(dir_ + "/idx/IDX_1", SampleFiles("fortunes", 5));
  }
  std::string Prog() const { return dir_ + "/VostrelCns2"; }
  const std::string& Dir() const { return dir_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    return tmp_.Write(name, bytes);
  }
  // Settings with the index folder and a free port, plus extra lines.
  int WriteIni(const std::string& extra, int port = 0) const {
    if (port == 0) port = FreePort();
    tmp_.Write("Vostrel.ini",
               "Port=" + std::to_string(port) + "\nIndexFolder=" + dir_ + "/idx\n" + extra);
    return port;
  }

 private:
  core::testing::TempDir tmp_;
  std::string dir_;
};

// The feature-name index of the index folder ("idx/FEATS") over the words
// of the test writer, upper-cased as the mask and query searches compare
// them.
inline void WriteFeatNameIndex(const TServerFolder& folder,
                               const std::map<std::string, int32_t>& ids) {
  const std::string feats = folder.Dir() + "/idx/FEATS";
  std::filesystem::create_directories(feats + "/g1");
  std::map<std::string, int32_t> upper;
  for (const auto& [w, id] : ids) upper[core::AnsiUpperCaseN(w)] = id;
  idx::TFeatNameFileWriter w(feats + "/g1/" + idx::kFeatIdxNameFile, false);
  for (const auto& [name, id] : upper) w.Add(30, id, name);
  w.Finish(feats + "/g1/feat_idx_name.spg");
  folder.Write(std::string("idx/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
}

// A test suite whose tests run their servers from one program folder,
// made once for the suite.
class TSharedFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder_ = new TServerFolder; }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  inline static TServerFolder* folder_ = nullptr;
};

// A running server process; its output goes to a log file.
class TServerProcess {
 public:
  TServerProcess(const TServerFolder& folder, int port, const std::string& log_name = "out.log",
                 std::vector<std::string> extra_args = {})
      : port_(port), log_(folder.Dir() + "/" + log_name) {
    std::vector<std::string> args{folder.Prog()};
    for (auto& a : extra_args) args.push_back(a);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~TServerProcess() {
    if (pid_ > 0 && !Exited()) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the liveness test answers (or the process ended).
  bool WaitReady(const std::string& base = "/", int timeout_ms = 60000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (Exited()) return false;
      auto r = Client().Get(base + "?testzorv=1");
      if (r && r->status == 200 && r->body == "OK") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The process's exit status once it ended within timeout_ms; -1 otherwise.
  int WaitExit(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (Exited()) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool Exited() {
    if (done_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return done_;
  }
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    c.set_url_encode(false);
    return c;
  }
  std::string Log() const { return core::testing::ReadFile(log_); }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  int port_;
  std::string log_;
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

}  // namespace server::testing
