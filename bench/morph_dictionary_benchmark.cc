// Russian dictionaries of the morphology library: load time and resident
// memory of a full dictionary folder, and findRu look-ups per second on one
// core against a bare loop over the same words (hash of each word).
//
//   MORPH_VOCS=<dictionary folder> build/bench/bench/morph_dictionary_benchmark
//
// The folder defaults to <build>/vocs. Words are sampled from the folder's
// ru/big.bin itself (every key of its text form, up to 300000), and the
// same list is run capitalised and with unknown endings to reach the
// suffix, prefix and guessing paths. Targets: load < 1 s, RSS < 150 MB,
// >= 2M look-ups/s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "morphology/vocabulary_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<std::string> SampleWords(const morphology::CDirectAcyclicGraph& big) {
  const std::string dump =
      (std::filesystem::temp_directory_path() / "morph_bench_keys.txt").string();
  big.saveToTextFile(dump);
  std::vector<std::string> words;
  std::ifstream in(dump, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line) && words.size() < 300000) {
    const std::string key = line.substr(0, line.find(' '));
    if (key != last && !key.empty()) words.push_back(key);
    last = key;
  }
  std::filesystem::remove(dump);
  return words;
}

template <typename F>
double PerSecond(const std::vector<std::string>& words, F&& f) {
  size_t sink = 0, done = 0;
  const auto start = Clock::now();
  do {
    for (const std::string& w : words) sink += f(w);
    done += words.size();
  } while (Seconds(Clock::now() - start) < 1.0);
  const double rate = done / Seconds(Clock::now() - start);
  if (sink == 42) std::puts("");  // keep the work
  return rate;
}

}  // namespace

int main() {
  const char* env = std::getenv("MORPH_VOCS");
  const std::string folder = env != nullptr ? env : std::string(VOSTREL_BINARY_DIR) + "/vocs";
  if (!std::filesystem::exists(folder + "/ru/big.bin")) {
    std::cerr << "no dictionary folder at " << folder << " (set MORPH_VOCS)\n";
    return 1;
  }
  const long rssBefore = ResidentKb();
  morphology::CVocabularyManager vm;
  const auto start = Clock::now();
  vm.loadVocs(folder);
  const double load = Seconds(Clock::now() - start);
  const long rss = ResidentKb();
  std::cout << "load: " << load << " s, resident: " << rss / 1024 << " MB (+"
            << (rss - rssBefore) / 1024
            << " MB for the dictionaries), ru/big.bin nodes: " << vm.ruBig.NodeCount() << "\n";

  const std::vector<std::string> words = SampleWords(vm.ruBig);
  std::vector<std::string> unknown;
  for (const std::string& w : words) unknown.push_back(w + "\xDB\xD9");  // +ЫЩ
  std::cout << "words: " << words.size() << "\n";

  const double bare =
      PerSecond(words, [](const std::string& w) { return std::hash<std::string>()(w); });
  const double known =
      PerSecond(words, [&](const std::string& w) { return vm.findRu(w, false, false).size(); });
  const double capital =
      PerSecond(words, [&](const std::string& w) { return vm.findRu(w, false, true).size(); });
  const double guessed =
      PerSecond(unknown, [&](const std::string& w) { return vm.findRu(w, false, false).size(); });
  auto report = [&](const char* name, double rate) {
    std::cout << name << ": " << rate / 1e6 << " M/s; bare loop " << bare / 1e6
              << " M/s; bare/findRu = " << bare / rate << "\n";
  };
  report("findRu known", known);
  report("findRu capitalised", capital);
  report("findRu unknown (prefixes, guessing)", guessed);
  return 0;
}
