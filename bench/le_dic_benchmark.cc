// The dictionaries' string table (hash_unit::THashTable) against
// std::unordered_map and the core THashTable on the same words: every lemma
// of the Russian lexicon's (form, lemma) pairs in file order, looked up and
// added when new, then looked up again. And TLEDic::AddLemEntry over real
// entry texts (person and place names, thesaurus phrases), in entries per
// second against the bare cost of cutting the same texts into upper-cased
// words.
//
// Inputs: VOSTREL_DICTS (or build/dicts) for lexicon_pairs.txt;
// VOSTREL_DICT_LISTS (or build/dict_lists, written by
// dictionaries/tools/make_real_lists.py) for the entry lists, falling back
// to the small lists of dictionaries/testdata.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/dict_lists.h"
#include "core/cp1251.h"
#include "core/hash_table.h"
#include "dictionaries/hash_unit.h"
#include "dictionaries/le_dic.h"

namespace {

const std::vector<std::string>& Lemmas() {
  static const std::vector<std::string> lemmas = [] {
    std::vector<std::string> out;
    std::ifstream in(
        bench::Setting("VOSTREL_DICTS", std::string(VOSTREL_SOURCE_DIR) + "/build/dicts") +
        "/lexicon_pairs.txt");
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos && line.size() - tab - 1 <= 255)
        out.push_back(line.substr(tab + 1));
    }
    return out;
  }();
  return lemmas;
}

const std::vector<std::string>& EntryTexts() { return bench::DictEntryTexts(); }

template <class Table>
int64_t Fill(Table& t) {
  int32_t next = 0;
  for (const std::string& w : Lemmas())
    if (t.FindItem(w) < 0) t.AddItem(w, next++, -1);
  return t.Count();
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MapFillSeconds() {
  const auto start = std::chrono::steady_clock::now();
  std::unordered_map<std::string, int32_t> m(1 << 16);
  int32_t next = 0;
  for (const std::string& w : Lemmas()) m.try_emplace(w, next++);
  benchmark::DoNotOptimize(m.size());
  return Seconds(start);
}

double CoreFillSeconds() {
  const auto start = std::chrono::steady_clock::now();
  core::THashTable t(1 << 18, 16384, "");
  benchmark::DoNotOptimize(Fill(t));
  return Seconds(start);
}

void BM_HashUnitFill(benchmark::State& state) {
  if (Lemmas().empty()) return state.SkipWithError("no lexicon_pairs.txt (set VOSTREL_DICTS)");
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The dictionary's own sizes: 16,384 nodes in memory, grown by half.
    dictionaries::hash_unit::THashTable t(1 << 18, 16384, "");
    benchmark::DoNotOptimize(Fill(t));
    ours += Seconds(start);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Lemmas().size()));
  const double per = ours / static_cast<double>(state.iterations());
  state.counters["ratio_vs_unordered_map"] = per / MapFillSeconds();
  state.counters["ratio_vs_core_table"] = per / CoreFillSeconds();
}

void BM_HashUnitLookup(benchmark::State& state) {
  if (Lemmas().empty()) return state.SkipWithError("no lexicon_pairs.txt (set VOSTREL_DICTS)");
  dictionaries::hash_unit::THashTable t(1 << 18, 16384, "");
  Fill(t);
  std::unordered_map<std::string, int32_t> m(1 << 16);
  for (const std::string& w : Lemmas()) m.try_emplace(w, 0);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (const std::string& w : Lemmas()) found += t.FindItem(w) >= 0;
    benchmark::DoNotOptimize(found);
    ours += Seconds(start);
    start = std::chrono::steady_clock::now();
    for (const std::string& w : Lemmas()) found += m.count(w);
    benchmark::DoNotOptimize(found);
    peer += Seconds(start);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Lemmas().size()));
  state.counters["ratio_vs_unordered_map"] = ours / peer;
}

void BM_AddLemEntry(benchmark::State& state) {
  if (EntryTexts().empty()) return state.SkipWithError("no entry lists");
  double ours = 0, floor = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    dictionaries::TLEDic d(1 << 20);
    for (const std::string& text : EntryTexts()) d.AddLemEntry(text, text, 0, true, 0);
    benchmark::DoNotOptimize(d.RowCount());
    ours += Seconds(start);
    // The floor: the same texts only upper-cased and cut at blanks.
    start = std::chrono::steady_clock::now();
    size_t words = 0;
    for (const std::string& text : EntryTexts()) {
      const std::string up = core::AnsiUpperCaseN(text);
      for (size_t i = 0, j; i <= up.size(); i = j + 1) {
        j = up.find(' ', i);
        if (j == std::string::npos) j = up.size();
        words += std::string(up, i, j - i).size() > 0;
      }
    }
    benchmark::DoNotOptimize(words);
    floor += Seconds(start);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EntryTexts().size()));
  state.counters["entries"] = static_cast<double>(EntryTexts().size());
  state.counters["ratio_vs_cutting_only"] = ours / floor;
}

BENCHMARK(BM_HashUnitFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashUnitLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddLemEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
