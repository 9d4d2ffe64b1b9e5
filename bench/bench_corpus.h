// What the corpus-driven benchmark programs share: their settings, the
// benchmark corpus (scripts/make_corpus.sh) read whole in path order, and a
// CPU clock. Header-only; nothing here is thread-safe beyond what the
// standard calls are.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The environment variable's value, or fallback when it is unset or empty.
inline std::string Setting(const char* env, const std::string& fallback) {
  const char* v = std::getenv(env);
  return v != nullptr && *v != 0 ? v : fallback;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every document of the corpus folder (its STAMP file aside), in path order
// so that runs compare.
inline std::vector<std::string> LoadCorpus(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
    if (e.is_regular_file() && e.path().filename() != "STAMP") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents;
  documents.reserve(paths.size());
  for (const auto& p : paths) documents.push_back(ReadFile(p));
  return documents;
}

// CPU time of the process, in seconds.
inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The least CPU time of three runs of f.
template <typename F>
double BestOfThreeCpu(F&& f) {
  double best = 1e300;
  for (int pass = 0; pass < 3; ++pass) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

}  // namespace bench
