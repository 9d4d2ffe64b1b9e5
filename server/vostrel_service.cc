// Service start and stop: the single-instance lock "searcher.run", the port,
// loading the pool and the HTTP server, the log file, and the index-creation
// script.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/errors.h"
#include "core/file_util.h"
#include "index/control/server_control.h"
#include "index/index_dir.h"
#include "server/http_server.h"
#include "server/vostrel.h"

namespace server {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLastPort = 32000;

std::unique_ptr<core::TFileLock> TryRunLock(const std::string& path) {
  std::optional<core::TFileLock> lock = core::TFileLock::TryLock(
      path, core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kCreate);
  if (!lock) return nullptr;
  return std::make_unique<core::TFileLock>(std::move(*lock));
}

}  // namespace

int32_t TVostrel::FindEmptyPort(int32_t start_port) {
  int32_t port = std::max(start_port, 1);
  while (port < kLastPort && !THttpServer::CanBind(port)) ++port;
  return port;
}

void TVostrel::StartBtnClick() {
  if (Tag.load() == 0) {
    StartService();
  } else {
    StopService();
  }
}

bool TVostrel::StartService() {
  if (!UseName) IndexName = IndexFolder;
  if (FOpenOnlyOneOnIndex && !FOpenOnlyOneOnIndexFS) {
    const std::string run_file = core::JoinPath(IndexFolder, "searcher.run");
    FOpenOnlyOneOnIndexFS = TryRunLock(run_file);
    if (!FOpenOnlyOneOnIndexFS) {
      if (!FOpenOnlyOneOnIndexWithCloseOld) {
        std::printf("Searcher allready runned!\n");
        std::fflush(stdout);
        return false;
      }
      std::printf("Close\n");
      std::fflush(stdout);
      core::TStringList kex;
      idx::FindAllDirMaskFiles(idx::DirWOSladje(IndexFolder), "*.kex.tmp", &kex);
      if (!idx::TryCloseSearchersByList(kex)) {
        std::printf("Can't close all runner searchers!\n");
        std::fflush(stdout);
      } else {
        FOpenOnlyOneOnIndexFS = TryRunLock(run_file);
      }
    }
  }
  // The port is chosen before anything announces it: the registration files
  // of the pool carry it.
  if (NeedSearchPort && FOpenHttpPort) {
    const int32_t first = Port;
    Port = FindEmptyPort(Port);
    if (Port >= kLastPort)
      throw core::Exception("No free port from " + std::to_string(first) + " to " +
                            std::to_string(kLastPort - 1));
    FillInfoSL(InfoSL);
  }
  if (FOpenHttpPort && !THttpServer::CanBind(Port))
    throw core::Exception("Could not bind socket on port " + std::to_string(Port) +
                          ". Address already in use.");
  // The log is open before the port is: the first requests are logged too.
  if (!LogFN.empty()) OpenLogFile();
  try {
    LoadIndex(true);
    Tag = 1;
  } catch (...) {
    WriteLog("ProcessId: " + std::to_string(::getpid()), true);
    WriteLog("Runnned! Port: " + std::to_string(Port), true);
    UnloadIndex(true);
    if (!LogFN.empty()) CloseLogFile();
    throw;
  }
  WriteLog("ProcessId: " + std::to_string(::getpid()), true);
  WriteLog("Runnned! Port: " + std::to_string(Port), true);
  return true;
}

void TVostrel::StopService() {
  // How well ThreadCount fits the load: the requests that found every
  // collection object busy and waited for one.
  const auto counts = MNS.Counts();
  WriteLog("Collection objects: " + std::to_string(counts.Picks) + " taken, " +
               std::to_string(counts.Waits) + " after a wait",
           true);
  WriteLog("Stopped!", true);
  if (!LogFN.empty()) CloseLogFile();
  if (H) H->Stop();
  Tag = 0;
  UnloadIndex(true);
}

std::string TVostrel::RunCreateIdx(const std::string& in_dir, int64_t min_export_doc_id,
                                   bool show) {
  // The folder travels as one quoted argument of an argument vector (no
  // shell); a double quote inside it could split it, so such a name is refused.
  if (in_dir.find('"') != std::string::npos) return "-1";
  std::string cmd = StartPath + "/index_dir.bat \"" + in_dir + "\"";
  if (min_export_doc_id >= -1) cmd += " " + std::to_string(min_export_doc_id);
  return std::to_string(idx::CreateProcessParams(cmd, StartPath, show, true));
}

}  // namespace server
