// Cost of building a collection object (what every reload pays) against
// reading the same index files whole (the read limit, as `cat` does):
//   collection_open_bench MAIN_FOLDER [REPEATS]
// MAIN_FOLDER holds IDX_<n> folders. Prints one JSON line per mode with the
// median time and its ratio to the read of all files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/console.h"
#include "core/string_list.h"

namespace {

using bench::Median;

// Every regular file below dir read to the end, as cat would.
int64_t ReadAll(const std::string& dir) {
  static std::vector<char> buf(1 << 20);
  int64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::follow_directory_symlink)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += n;
    ::close(fd);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: collection_open_bench MAIN_FOLDER [REPEATS]\n");
    return 2;
  }
  core::SetConsoleProgram(false);
  const std::string main_dir = argv[1];
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string prog = std::filesystem::temp_directory_path() / "collection_open_bench_prog";
  std::filesystem::create_directories(prog);
  core::TStringList conn;
  conn.Add("KEX=localhost:1");
  int64_t bytes = 0;
  const double read_ms = Median(reps, [&] { bytes = ReadAll(main_dir); });
  std::printf("{\"mode\":\"read_all\",\"bytes\":%lld,\"ms\":%.1f}\n", static_cast<long long>(bytes),
              read_ms);
  for (const bool mem : {false, true}) {
    core::TStringList ini;
    ini.Add(std::string("LoadToMemory=") + (mem ? "TRUE" : "FALSE"));
    int64_t docs = 0;
    const double ms = Median(reps, [&] {
      collection::TManyNearSearcher ns("", ini, conn, 100, main_dir, prog);
      docs = ns.DocCount();
    });
    std::printf("{\"mode\":\"construct%s\",\"docs\":%lld,\"ms\":%.1f,\"ratio_to_read\":%.3f}\n",
                mem ? "_load_to_memory" : "", static_cast<long long>(docs), ms, ms / read_ms);
  }
  return 0;
}
