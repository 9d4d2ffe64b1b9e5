// VostrelCns2: the search server. The first argument picks the mode: "-?"
// (help), "-find", "-clust_list", "-export" (console modes), anything else
// the HTTP search service, which runs until an exit request or SIGTERM/SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/program_dir.h"
#include "server/console_options.h"
#include "server/vostrel.h"

namespace {

const char* const kHelp[] = {
    "For export run: VostrelCns2 -export <feat_type> [-feat_name <feat_name>] [-min_freq <number>] "
    "[-max_freq "
    "<number>] [-d|-u]",
    "            -d: Show document for any feat",
    "            OR: VostrelCns2 -export -doc_list",
    "For console search: VostrelCns2 -find -req <search_request> [-utf8] [-out <out_file_name>] "
    "[-index_dir "
    "<index_directory>]",
    "            -utf8: search_request in UTF-8 codepage",
    "            -out <out_file_name>: Output filename, if empty - console using",
    "For search service run: VostrelCns2",
    "Other parameters:",
    "            [-port <number>]",
    "            [-index_dir <index directory>]",
};

std::string ProgramFile(const char* argv0) {
  const std::string dir = core::ProgramDir();
  std::string name = argv0;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return dir + "/" + name;
}

// The running service, for the thread that takes the stop signals.
std::mutex g_service_mutex;
server::TVostrel* g_service = nullptr;

// SIGTERM and SIGINT stop the service as an exit request does, so the log
// says "Stopped!" and the registration files are gone after a plain `kill`
// or a service manager's stop. They are blocked before any thread starts and
// taken by one thread with sigwait; child programs get an empty mask.
void StopOnSignals(const sigset_t& stop) {
  std::thread([stop] {
    for (;;) {
      int sig = 0;
      if (::sigwait(&stop, &sig) != 0) return;
      std::lock_guard<std::mutex> lock(g_service_mutex);
      if (g_service != nullptr) g_service->SetTerminated(true);
    }
  }).detach();
}

int Service(const std::vector<std::string>& args, const std::string& program_file) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  StopOnSignals(stop);
  server::TVostrel vostrel(args, program_file);
  vostrel.StartBtnClick();
  if (vostrel.Tag.load() != 0) {
    {
      std::lock_guard<std::mutex> lock(g_service_mutex);
      g_service = &vostrel;
    }
    vostrel.WaitForExit();
    std::lock_guard<std::mutex> lock(g_service_mutex);
    g_service = nullptr;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its connection early must not end the server; every
  // other signal keeps its default action.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? std::string() : args[0];
  if (mode == "-?" || mode == "?" || mode == "/?") {
    for (const char* line : kHelp) std::printf("%s\n", line);
    return 0;
  }
  try {
    if (mode == "-find" || mode == "-clust_list" || mode == "-export") {
      server::TVostrel vostrel(args, ProgramFile(argv[0]));
      vostrel.SetOpenHttpPort(false);
      const server::TConsoleOptions options = mode == "-find" ? server::ScanFindOptions(args)
                                              : mode == "-clust_list"
                                                  ? server::ScanClustListOptions(args)
                                                  : server::ScanExportOptions(args);
      if (mode == "-find") {
        vostrel.SearchCns(options.Req, options.MaxDocCnt, options.SoftOrCoef, options.OutFileName);
      } else if (mode == "-clust_list") {
        vostrel.ClustList(options.ReqFN, options.MaxDocCnt, options.SoftOrCoef, options.OutFileName,
                          options.Req);
      } else if (options.ExportDocs) {
        vostrel.ExportDocs(options.MinDocId, options.MaxDocId);
      } else {
        vostrel.ExportFeatsOrderById2(options.FeatType, options.FeatName, options.ShowDocs,
                                      options.MinFreq, options.MaxFreq, options.MinDocId,
                                      options.MaxDocId, options.AsDump);
      }
      return 0;
    }
    return Service(args, ProgramFile(argv[0]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s (%s)\n", e.what(), typeid(e).name());
    return 1;
  }
}
