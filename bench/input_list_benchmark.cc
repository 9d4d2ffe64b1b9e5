// The index builder's list step (step 2000) over a list of 10 million lines
// "id TAB path TAB path": lines per second against awk's duplicate filter on
// the ids and against `cat > /dev/null` of the same file, each the best of
// three runs, and the resident memory the list step adds.
//
//   input_list_benchmark [LINES]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "builder/manager.h"
#include "builder/step_log.h"

extern char** environ;

namespace {

void RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
    waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&fa);
}

long MaxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 10000000;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("input_list_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string list = dir + "/list.txt";
  {
    std::ofstream out(list, std::ios::binary);
    std::string buf;
    for (long i = 0; i < lines; ++i) {
      // Every hundredth id repeats an earlier one, as lists that were
      // concatenated do.
      const long id = i % 100 == 99 ? i / 2 : i + 1;
      buf += std::to_string(id) + "\t/data/arc" + std::to_string(i / 1000) + "pre.zip/doc" +
             std::to_string(i) + ".pre\t/data/doc" + std::to_string(i) + ".cif\n";
      if (buf.size() > (1 << 20)) {
        out << buf;
        buf.clear();
      }
    }
    out << buf;
  }
  const long rss_before = MaxRssKb();
  const int fd = open((dir + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
  builder::TStepLog log(fd);
  const double ours = bench::BestOfThreeSeconds([&] {
    ftruncate(fd, 0);
    core::TStringList sl;
    builder::TManagerIndex m(sl);
    m.FTempFolder = dir;
    m.FProcessFile = &log;
    m.FInFile = list;
    m.FInFileFields = "doc_id,plm_file,cif_file";
    m.FInFileDelimiter = "\t";
    // The step's console line would land in the figures.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    m.PrepareDirFileList();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
  });
  const long rss_after = MaxRssKb();
  const double awk = bench::BestOfThreeSeconds([&] { RunTool({"awk", "-F\t", "!s[$1]++", list}); });
  const double cat = bench::BestOfThreeSeconds([&] { RunTool({"cat", list}); });
  std::fprintf(stderr,
               "lines %ld: list step %.2f s (%.0f lines/s), awk dedup %.2f s (ratio %.2f), cat "
               "%.2f s (ratio %.2f); "
               "resident memory added %ld KiB (%.1f bytes per line)\n",
               lines, ours, lines / ours, awk, ours / awk, cat, ours / cat, rss_after - rss_before,
               1024.0 * (rss_after - rss_before) / lines);
  close(fd);
  std::filesystem::remove_all(dir);
  return 0;
}
