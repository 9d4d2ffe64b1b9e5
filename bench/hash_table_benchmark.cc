// THashTable against std::unordered_map on the same words: the words of the
// Russian fortunes (CP1251, with a two-byte feature-type prefix, as the
// index builder stores them), added once each and then looked up in text
// order. Each benchmark reports its rate and, measured in the same run, the
// ratio of its time to the unordered_map doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cp1251.h"
#include "core/hash_table.h"

namespace {

// The list is built once, on the first call, and shared by every benchmark. Each benchmark makes
// that call in its empty() check before any clock starts, so reading and converting the files
// never enters a measurement. A missing folder gives an empty list.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    const std::filesystem::path root = "/usr/share/games/fortunes/ru";
    std::vector<std::string> files;
    if (std::filesystem::exists(root))
      for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().extension() == ".u8") files.push_back(e.path().string());
    // Directory iteration has no specified order; sorting fixes the word order, and with it the
    // ids, between runs.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string text = core::Utf8ToAnsi(ss.str());
      std::string word;
      for (char c : text) {
        if (core::IsLetterCp1251(static_cast<unsigned char>(c))) {
          word.push_back(c);
        } else if (!word.empty()) {
          // The explicit length 2 keeps the zero byte; without it the literal would end after
          // 0x0A. A three-letter word is thus stored as five bytes.
          out.push_back(std::string("\x0A\x00", 2) + core::AnsiLowerCaseN(word));
          word.clear();
        }
      }
    }
    return out;
  }();
  return words;
}

// The builder's pattern: look up, add when new; returns distinct names.
int64_t FillTable(core::THashTable& t) {
  // Ids start at 1 and advance only for a new word: for a, b, a, c they are a=1, b=2, c=3.
  int32_t next = 0;
  for (const std::string& w : Words())
    if (t.FindItem(w) < 0) t.AddItem(w, ++next, -1);
  return t.Count();
}

int64_t FillMap(std::unordered_map<std::string, int32_t>& m) {
  int32_t next = 0;
  // Here ++next runs for duplicates too, though try_emplace keeps the first value: a, b, a, c
  // gives c=4. Only the map's size is used, so the gaps don't matter.
  for (const std::string& w : Words()) m.try_emplace(w, ++next);
  return static_cast<int64_t>(m.size());
}

// Times one pass over the words. The map m is filled before the clock starts, so lookups run
// against a complete map; a fill is timed on a second, new map.
double MapSeconds(bool lookups_only) {
  std::unordered_map<std::string, int32_t> m(1 << 16);
  FillMap(m);
  const auto start = std::chrono::steady_clock::now();
  int64_t found = 0;
  if (lookups_only) {
    for (const std::string& w : Words()) found += m.count(w);
  } else {
    std::unordered_map<std::string, int32_t> fresh(1 << 16);
    found = FillMap(fresh);
  }
  benchmark::DoNotOptimize(found);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HashTableFill(benchmark::State& state) {
  if (Words().empty()) return state.SkipWithError("fortunes-ru is not installed");
  double ours = 0;
  for (auto _ : state) {
    // The clock starts before the constructor, so setting up the table counts, as building the
    // fresh map does in MapSeconds.
    const auto start = std::chrono::steady_clock::now();
    core::THashTable t(1 << 16, 1 << 18, "");
    benchmark::DoNotOptimize(FillTable(t));
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Words().size()));
  // Mean seconds per pass over one map pass: 10 iterations totalling 0.5 s against 0.04 s give
  // 0.05 / 0.04 = 1.25, and above 1 the table is slower.
  state.counters["ratio_vs_unordered_map"] =
      ours / static_cast<double>(state.iterations()) / MapSeconds(false);
}

void BM_HashTableFillWithSpill(benchmark::State& state) {
  if (Words().empty()) return state.SkipWithError("fortunes-ru is not installed");
  // Each iteration passes this same path to a new table, after the previous table has been
  // destroyed.
  const std::string spill =
      (std::filesystem::temp_directory_path() / "vostrel_bench_spill.tmp").string();
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A quarter of the names in memory, the rest in the spill file.
    core::THashTable t(1 << 16, 1 << 13, spill);
    benchmark::DoNotOptimize(FillTable(t));
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Words().size()));
  state.counters["ratio_vs_unordered_map"] =
      ours / static_cast<double>(state.iterations()) / MapSeconds(false);
}

void BM_HashTableLookup(benchmark::State& state) {
  if (Words().empty()) return state.SkipWithError("fortunes-ru is not installed");
  core::THashTable t(1 << 16, 1 << 18, "");
  FillTable(t);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int64_t found = 0;
    // The comparison binds before +=, so each hit adds 1. FillTable has seen the same words, so
    // this measures hits, not misses.
    for (const std::string& w : Words()) found += t.FindItem(w) >= 0;
    benchmark::DoNotOptimize(found);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Placed after ours is updated, so it stays out of the ratio, but the library's own timer
    // covers the whole loop body and includes it.
    t.GetAddedLemCountAndClear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Words().size()));
  state.counters["ratio_vs_unordered_map"] =
      ours / static_cast<double>(state.iterations()) / MapSeconds(true);
}

// The unit only changes how times are printed, not the counters.
BENCHMARK(BM_HashTableFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableFillWithSpill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
