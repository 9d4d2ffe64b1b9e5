// Entry matching over real PLM text: the sample documents (data/sample, or
// VOSTREL_CORPUS) run once through the morphology engine with the
// dictionaries of VOSTREL_DICTS (or build/dicts), then matched against
// about 100,000 real entries (every text of the lists) (bench/dict_lists.h).
//
// BM_ProcPLM reports PLM tokens per second and its ratio to the floor: one
// GetLemIndex per lemma variant of every lemma token, which every matching
// has to pay. BM_ProcPLMLists matches 1, 2 and 4 lists of 25,000 entries
// each; its time per list should stay flat (cost linear in the number of
// lists). BM_DeleteIncludedByParts thins 1,000 and 10,000 text entries (the
// operation is quadratic by design).
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/dict_lists.h"
#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "morphology/morph.h"

namespace {

const std::vector<std::unique_ptr<core::TPLMFile>>& Plms() {
  static const std::vector<std::unique_ptr<core::TPLMFile>> plms = [] {
    std::vector<std::unique_ptr<core::TPLMFile>> out;
    const std::string dicts =
        bench::Setting("VOSTREL_DICTS", std::string(VOSTREL_SOURCE_DIR) + "/build/dicts");
    if (!std::filesystem::exists(dicts + "/ru/big.bin")) return out;
    morphology::CMorph engine;
    engine.LoadVocs(dicts);
    const auto docs = bench::LoadCorpus(
        bench::Setting("VOSTREL_CORPUS", std::string(VOSTREL_SOURCE_DIR) + "/data/sample"));
    for (const std::string& doc : docs) {
      std::string plm, sts;
      engine.ProcessText(doc, plm, &sts);
      core::TStringList lines;
      lines.SetText(plm);
      out.push_back(std::make_unique<core::TPLMFile>(lines, 5));
    }
    return out;
  }();
  return plms;
}

int64_t Tokens() {
  int64_t n = 0;
  for (const auto& p : Plms()) n += p->Count();
  return n;
}

// Entries from texts [from, from + count) of the list taken in a fixed
// scattered order, so that every block has the same mix of names and
// phrases.
std::unique_ptr<dictionaries::TLEDic> Dictionary(size_t from, size_t count) {
  auto d = std::make_unique<dictionaries::TLEDic>(1 << 20);
  d->SetCheckWithForm(true);
  const auto& texts = bench::DictEntryTexts();
  const size_t n = texts.size();
  for (size_t i = from; i < std::min(n, from + count); ++i) {
    const std::string& t = texts[(i * 7919) % n];
    d->AddLemEntry(t, t, 0, false, 0);
  }
  return d;
}

// The floor: one lemma look-up per lemma variant of every lemma token.
double FloorSeconds(dictionaries::TLEDic& d) {
  const double start = bench::CpuSeconds();
  int64_t found = 0;
  for (const auto& p : Plms()) {
    for (int32_t i = 0; i < p->Count(); ++i) {
      if (!p->GetPropIsLemma(i)) continue;
      const int32_t n = std::min<int32_t>(p->GetPlmStrs(i)->LemCountVar, p->Count() - i);
      for (int32_t j = 0; j < n; ++j)
        found += d.GetLemIndex(core::AnsiUpperCaseN(p->GetPlmStrs(i + j)->LemmaStr)) >= 0;
    }
  }
  benchmark::DoNotOptimize(found);
  return bench::CpuSeconds() - start;
}

void BM_ProcPLM(benchmark::State& state) {
  if (Plms().empty()) return state.SkipWithError("no dictionaries (set VOSTREL_DICTS)");
  auto d = Dictionary(0, bench::DictEntryTexts().size());
  double ours = 0, floor = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const double start = bench::CpuSeconds();
    for (const auto& p : Plms()) {
      dictionaries::TLERes res;
      d->ProcPLM(*p, res);
      hits += res.Count();
    }
    ours += bench::CpuSeconds() - start;
    floor += FloorSeconds(*d);
  }
  state.SetItemsProcessed(state.iterations() * Tokens());
  state.counters["entries"] = static_cast<double>(d->RowCount());
  state.counters["hits_per_pass"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.counters["ratio_vs_lemma_lookups"] = ours / floor;
}

void BM_ProcPLMLists(benchmark::State& state) {
  if (Plms().empty()) return state.SkipWithError("no dictionaries (set VOSTREL_DICTS)");
  std::vector<std::unique_ptr<dictionaries::TLEDic>> lists;
  for (int64_t i = 0; i < state.range(0); ++i)
    lists.push_back(Dictionary(static_cast<size_t>(i) * 25000, 25000));
  double total = 0;
  for (auto _ : state) {
    const double start = bench::CpuSeconds();
    for (const auto& p : Plms()) {
      for (auto& d : lists) {
        dictionaries::TLERes res;
        d->ProcPLM(*p, res);
        benchmark::DoNotOptimize(res.Count());
      }
    }
    total += bench::CpuSeconds() - start;
  }
  state.SetItemsProcessed(state.iterations() * Tokens());
  state.counters["ms_per_list"] =
      total * 1000 / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}

void BM_DeleteIncludedByParts(benchmark::State& state) {
  if (Plms().empty()) return state.SkipWithError("no dictionaries (set VOSTREL_DICTS)");
  // The longest document; entries on its lemma tokens, named after real
  // entry texts, so some contain the words of others.
  const core::TPLMFile* p = Plms().front().get();
  for (const auto& q : Plms())
    if (q->Count() > p->Count()) p = q.get();
  std::vector<int32_t> tokens;
  for (int32_t i = 0; i < p->Count(); ++i)
    if (p->GetPropIsLemma(i)) tokens.push_back(i);
  const auto& texts = bench::DictEntryTexts();
  for (auto _ : state) {
    state.PauseTiming();
    dictionaries::TTextEntryList l;
    for (int64_t k = 0; k < state.range(0); ++k) {
      const int32_t rec =
          tokens[static_cast<size_t>(k) * tokens.size() / static_cast<size_t>(state.range(0))];
      const core::TPLMStr& r = *p->GetPlmStrs(rec);
      l.Add(r.Pos, r.Pos + r.FLen - 1, "", texts[static_cast<size_t>(k * 7919) % texts.size()], 0,
            -1, rec, rec, "", -1, "", 1, 1);
    }
    state.ResumeTiming();
    l.DeleteIncludedByPartsTEInSent(*p);
    state.counters["left"] = l.Count();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ProcPLM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcPLMLists)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteIncludedByParts)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
