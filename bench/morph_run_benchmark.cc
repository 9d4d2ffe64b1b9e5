// End-to-end throughput of the morphology library: every document of the
// benchmark corpus (scripts/make_corpus.sh, build/corpus) through
// _ProcessMorph of the real morph.so over the real dictionaries
// (scripts/build_dictionaries.sh, build/dicts), in Russian words per second
// of CPU time, with the peak memory of the run. In the same run the Russian
// words of the corpus, one per line, go through two peers: "hunspell -s"
// with the Russian dictionary (stemming every word) and apertium's "lt-proc"
// with the Russian analyser of the rus-ukr pair. Ratios are printed against
// both. Targets: 500,000 words/s on one core and 3x hunspell. Last, the
// Pelgor tool runs over the same documents as files (PLM and sentence table
// written beside each), and its words/s is set against morph.so's (target:
// at least half).
//
// With --memory it measures instead the peak memory of single large texts:
// 10 MB of the corpus's Russian text with no sentence end (dots, question
// and exclamation marks and line breaks replaced), and the adversarial
// "<b " repeated over a few megabytes, in bytes of peak resident memory per
// input byte and seconds of CPU time (which must grow linearly).
//
//   morph_run_benchmark [--memory] [corpus folder] [dictionary folder]
// (defaults: VOSTREL_CORPUS or build/corpus, VOSTREL_DICTS or build/dicts)
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/cp1251.h"
#include "core/morph_api.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::CpuSeconds;
using bench::Setting;

constexpr int kPasses = 3;

bool IsRussianLetter(unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; }

long MaxRssKb() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

long CurrentRssKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident memory since the last ResetPeakRss, from /proc.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One large text through _ProcessMorph on a fresh engine: the growth of
// the peak resident memory over what was resident before, per input byte.
void MeasureOne(const char* name, const std::string& text, void* lib, const std::string& dicts) {
  auto open = reinterpret_cast<core::OpenMorphFn>(dlsym(lib, core::kOpenMorphName));
  auto process = reinterpret_cast<core::ProcessMorphFn>(dlsym(lib, core::kProcessMorphName));
  auto close = reinterpret_cast<core::CloseMorphFn>(dlsym(lib, core::kCloseMorphName));
  void* handle = open(dicts.c_str());
  if (handle == nullptr) return;
  ResetPeakRss();
  const long before = StatusKb("VmRSS:");
  const double cpuStart = CpuSeconds();
  char* plm = nullptr;
  char* sts = nullptr;
  int32_t plmLength = 0, stsLength = 0;
  process(handle, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
          &stsLength);
  const double cpu = CpuSeconds() - cpuStart;
  const long peak = StatusKb("VmHWM:");
  close(handle);
  std::printf(
      "%-34s %6.1f MB in, PLM %7.1f MB: %6.2f s CPU, peak +%5ld MB, %6.1f bytes per input byte\n",
      name, static_cast<double>(text.size()) / 1e6, static_cast<double>(plmLength) / 1e6, cpu,
      (peak - before) / 1024,
      static_cast<double>(peak - before) * 1024 / static_cast<double>(text.size()));
}

int MeasureMemory(const std::vector<std::string>& documents, void* lib, const std::string& dicts) {
  std::string russian;
  for (size_t i = 0; russian.size() < 10'000'000; i = (i + 1) % documents.size()) {
    russian += documents[i];
    russian += ' ';
  }
  russian.resize(10'000'000);
  std::string sentenceless = russian;
  for (char& c : sentenceless) {
    if (c == '.' || c == '!' || c == '?') c = ',';
    if (c == '\n' || c == '\r') c = ' ';
  }
  MeasureOne("Russian text without a sentence end", sentenceless, lib, dicts);
  MeasureOne("the same text as it is", russian, lib, dicts);
  for (size_t megabytes : {1, 2, 4}) {
    std::string tags;
    while (tags.size() < megabytes * 1'000'000) tags += "<b ";
    const std::string name = "\"<b \" x " + std::to_string(megabytes) + " MB";
    MeasureOne(name.c_str(), tags, lib, dicts);
  }
  return 0;
}

struct PeerRun {
  bool ran = false;
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

// Runs argv with stdin from input and stdout to /dev/null; the child's CPU
// time and peak memory come from wait4.
PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& input) {
  PeerRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return run;
  }
  run.ran = true;
  run.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  run.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc > 1 && std::string(argv[1]) == "--memory";
  if (memory) {
    --argc;
    ++argv;
  }
  const std::string source = VOSTREL_SOURCE_DIR;
  const fs::path corpus = argc > 1 ? argv[1] : Setting("VOSTREL_CORPUS", source + "/build/corpus");
  const std::string dicts = argc > 2 ? argv[2] : Setting("VOSTREL_DICTS", source + "/build/dicts");
  if (!fs::is_directory(corpus) || !fs::exists(dicts + "/ru/big.bin")) {
    std::fprintf(stderr, "need the corpus (%s) and the dictionaries (%s)\n", corpus.c_str(),
                 dicts.c_str());
    return 2;
  }

  const std::vector<std::string> documents = bench::LoadCorpus(corpus);
  if (memory) {
    void* lib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    return MeasureMemory(documents, lib, dicts);
  }
  uint64_t bytes = 0, words = 0;
  const std::string wordList = (fs::temp_directory_path() / "morph_run_words.txt").string();
  {
    std::ofstream out(wordList, std::ios::binary);
    for (const std::string& d : documents) {
      bytes += d.size();
      for (size_t i = 0; i < d.size();) {
        if (!IsRussianLetter(static_cast<unsigned char>(d[i]))) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < d.size() && IsRussianLetter(static_cast<unsigned char>(d[j]))) ++j;
        out << core::AnsiToUtf8(std::string_view(d).substr(i, j - i)) << '\n';
        ++words;
        i = j;
      }
    }
  }

  void* lib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<core::OpenMorphFn>(dlsym(lib, core::kOpenMorphName));
  auto process = reinterpret_cast<core::ProcessMorphFn>(dlsym(lib, core::kProcessMorphName));
  auto close = reinterpret_cast<core::CloseMorphFn>(dlsym(lib, core::kCloseMorphName));
  const long rssBefore = CurrentRssKb();
  void* handle = open(dicts.c_str());
  if (handle == nullptr) return 1;
  const long rssOpen = CurrentRssKb();

  // The machine may be shared: the best of a few passes (and of a few peer
  // runs below) is the figure least disturbed by other work.
  uint64_t plmBytes = 0;
  double cpu = 1e300, wall = 1e300;
  for (int pass = 0; pass < kPasses; ++pass) {
    plmBytes = 0;
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (const std::string& d : documents) {
      char* plm = nullptr;
      char* sts = nullptr;
      int32_t plmLength = 0, stsLength = 0;
      process(handle, d.data(), static_cast<int32_t>(d.size()), &plm, &plmLength, &sts, &stsLength);
      plmBytes += static_cast<uint64_t>(plmLength);
    }
    cpu = std::min(cpu, CpuSeconds() - cpuStart);
    wall = std::min(
        wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  }
  const long peak = MaxRssKb();
  close(handle);

  const double morphRate = static_cast<double>(words) / cpu;
  std::printf("corpus: %zu documents, %.1f MB, %llu Russian words\n", documents.size(),
              static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(words));
  std::printf("morph.so: %.2f s CPU (%.2f s wall), %.0f words/s, %.2f MB/s, PLM %.1f MB\n", cpu,
              wall, morphRate, static_cast<double>(bytes) / 1e6 / cpu,
              static_cast<double>(plmBytes) / 1e6);
  std::printf("memory: dictionaries %ld MB, peak of the process %ld MB\n",
              (rssOpen - rssBefore) / 1024, peak / 1024);

  struct Peer {
    const char* name;
    std::vector<std::string> argv;
  } peers[] = {
      {"hunspell -s", {"hunspell", "-s", "-d", "ru_RU", "-i", "UTF-8"}},
      {"lt-proc", {"lt-proc", "-a", "/usr/share/apertium/apertium-rus-ukr/rus-ukr.automorf.bin"}},
  };
  for (const Peer& peer : peers) {
    PeerRun run;
    for (int pass = 0; pass < kPasses; ++pass) {
      const PeerRun one = RunPeer(peer.argv, wordList);
      if (one.ran && (!run.ran || one.cpuSeconds < run.cpuSeconds)) run = one;
    }
    if (!run.ran) {
      std::printf("%s: not available (install hunspell-ru, apertium-rus-ukr)\n", peer.name);
      continue;
    }
    const double rate = static_cast<double>(words) / run.cpuSeconds;
    std::printf("%s: %.2f s CPU, %.0f words/s; morph.so is %.2fx\n", peer.name, run.cpuSeconds,
                rate, morphRate / rate);
  }
  std::printf("targets: 500000 words/s (%s), 3x hunspell\n",
              morphRate >= 500000 ? "met" : "missed");
  fs::remove(wordList);

#ifdef PELGOR_TOOL
  // The Pelgor tool end to end over the same documents, each a file of its
  // own with its PLM and sentence table written beside it; the dictionary
  // load of the tool is measured apart, on one empty file.
  const fs::path toolDir = fs::temp_directory_path() / "morph_run_tool";
  fs::remove_all(toolDir);
  fs::create_directories(toolDir / "docs");
  {
    std::ofstream list(toolDir / "all.lst", std::ios::binary);
    for (size_t i = 0; i < documents.size(); ++i) {
      const fs::path doc = toolDir / "docs" / (std::to_string(i) + ".txt");
      std::ofstream(doc, std::ios::binary) << documents[i];
      list << doc.string() << "\n";
    }
    std::ofstream(toolDir / "empty.txt", std::ios::binary);
    std::ofstream(toolDir / "empty.lst", std::ios::binary)
        << (toolDir / "empty.txt").string() << "\n";
  }
  auto toolRun = [&](const char* listName) {
    PeerRun best;
    for (int pass = 0; pass < kPasses; ++pass) {
      // Each pass writes its results afresh, as a first run over a corpus
      // does: replacing the files of the pass before would add the kernel's
      // freeing of them to the tool's time.
      for (const fs::directory_entry& e : fs::directory_iterator(toolDir / "docs")) {
        if (e.path().extension() != ".txt") fs::remove(e.path());
      }
      fs::remove(toolDir / "empty.plm");
      fs::remove(toolDir / "empty.sts");
      const PeerRun one =
          RunPeer({PELGOR_TOOL, "-v", dicts, "--input-file-list", (toolDir / listName).string()},
                  "/dev/null");
      if (one.ran && (!best.ran || one.cpuSeconds < best.cpuSeconds)) {
        best.cpuSeconds = one.cpuSeconds;
      }
      if (one.ran && (!best.ran || one.wallSeconds < best.wallSeconds)) {
        best.wallSeconds = one.wallSeconds;
      }
      best.ran = best.ran || one.ran;
    }
    return best;
  };
  const PeerRun load = toolRun("empty.lst");
  const PeerRun all = toolRun("all.lst");
  if (load.ran && all.ran && all.cpuSeconds > load.cpuSeconds) {
    const double toolRate = static_cast<double>(words) / (all.cpuSeconds - load.cpuSeconds);
    std::printf(
        "Pelgor tool: %.2f s CPU (%.2f s of it loading), %.0f words/s after loading, %.0f words/s "
        "in all; %.2f of morph.so (target 0.5)\n",
        all.cpuSeconds, load.cpuSeconds, toolRate, static_cast<double>(words) / all.cpuSeconds,
        toolRate / morphRate);
    // The tool writes its files on a second thread while it analyses, which
    // shortens its run but not its CPU time: the time a user waits is
    // compared too, against morph.so's wall time in this run.
    if (all.wallSeconds > load.wallSeconds) {
      const double wallRate = static_cast<double>(words) / (all.wallSeconds - load.wallSeconds);
      const double morphWallRate = static_cast<double>(words) / wall;
      std::printf(
          "Pelgor tool: %.2f s wall (%.2f s of it loading), %.0f words/s after loading; %.2f of "
          "morph.so's %.0f words/s by wall time\n",
          all.wallSeconds, load.wallSeconds, wallRate, wallRate / morphWallRate, morphWallRate);
    }
  } else {
    std::printf("Pelgor tool: did not run\n");
  }
  fs::remove_all(toolDir);
#endif
  return 0;
}
