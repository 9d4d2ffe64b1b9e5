// Result streams of single-index search: the top-N collector, the union of
// index streams, posting streams and operator nodes. Each figure is printed
// beside a bare loop over the same input measured in the same run
// (BM_BareLoop_*), so the ratio is what counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "index/descr_file.h"
#include "index/feat_index.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "search/exec_or.h"
#include "search/feat_docs.h"
#include "search/feat_docs_union.h"
#include "search/top_docs.h"

namespace {

namespace fs = std::filesystem;
using search::TCalcParam;
using search::TExec_OR;
using search::TExecType;
using search::TNearSearchRes;
using search::TNearSearchResArr;

// Documents offset, offset + step, … with a pseudo-random rank and
// `positions` positions each (every `gap` words). Nothing divides at run
// time: a division's latency would land in whatever consumes the stream and
// be charged to it.
class TGenStream final : public TNearSearchRes {
 public:
  TGenStream(int64_t count, int64_t step, int64_t offset, int32_t positions = 1, int32_t gap = 3)
      : count_(count),
        step_(step),
        offset_(offset),
        positions_(positions),
        gap_(gap),
        phase_(static_cast<int32_t>(offset % gap)) {
    First();
  }
  void First() override {
    i_ = -1;
    rank_index_ = 1000 - kRankStep;
    Next(0);
  }
  void Next(int32_t) override {
    ++i_;
    if (i_ >= count_) return;
    // (i * 2654435761) mod 1000, stepped: 2654435761 mod 1000 = 761.
    rank_index_ += kRankStep;
    if (rank_index_ >= 1000) rank_index_ -= 1000;
    FCurrDoc.DocId = offset_ + i_ * step_;
    FCurrDoc.RankRes = FCurrDoc.RankSrt = FCurrDoc.RankTFIDF = Ranks()[rank_index_];
    FCurrDoc.PosCnt = positions_;
    FCurrDoc.FeatsFound = 1;
    FCurrPosCnt = positions_;
    FCurrPosNumber = 0;
    NextPos();
  }
  bool Eof() override { return i_ >= count_; }
  bool NextPos() override {
    ++FCurrPosNumber;
    FCurrPos = FCurrPosNumber * gap_ + phase_;
    FCurrSent = FCurrPos / 20 + 1;
    FCurrLen = 1;
    return FCurrPosNumber <= FCurrPosCnt;
  }
  std::string Describe() const override { return "gen"; }

 private:
  static constexpr int32_t kRankStep = 761;
  static const std::vector<double>& Ranks() {
    static const std::vector<double> r = [] {
      std::vector<double> v(1000);
      for (int k = 0; k < 1000; ++k) v[k] = static_cast<double>(k) / 1000;
      return v;
    }();
    return r;
  }

  int64_t count_, step_, offset_;
  int32_t positions_, gap_, phase_;
  int64_t i_ = -1;
  int32_t rank_index_ = 0;
};

// The bare loops walk their streams through the stream interface, as every
// consumer in the library does: a loop over the concrete generator would be
// inlined and hoisted into something no consumer can match.
[[gnu::noinline]] double DrainRanks(TNearSearchRes& s) {
  double sum = 0;
  for (; !s.Eof(); s.Next(0)) sum += s.GetCurrDoc()->RankRes;
  return sum;
}

[[gnu::noinline]] int64_t DrainIds(TNearSearchRes& s) {
  int64_t sum = 0;
  for (; !s.Eof(); s.Next(0)) sum += s.GetCurrDoc()->DocId;
  return sum;
}

[[gnu::noinline]] int64_t WalkPositions(TNearSearchRes& a, TNearSearchRes& b) {
  int64_t sum = 0;
  for (; !a.Eof(); a.Next(0), b.Next(0)) {
    for (; a.HasPos(); a.NextPos()) sum += a.CurrPos();
    for (; b.HasPos(); b.NextPos()) sum += b.CurrPos();
  }
  return sum;
}

void BM_BareLoop_Drain(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    TGenStream s(n, 1, 1);
    benchmark::DoNotOptimize(DrainRanks(s));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BareLoop_Drain)->Arg(10000000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TopDocs(benchmark::State& state) {
  const int32_t top = static_cast<int32_t>(state.range(0));
  const int64_t n = state.range(1);
  for (auto _ : state) {
    TGenStream s(n, 1, 1);
    int32_t full = 0;
    search::TTopDocs t(&s, top, 0, full, nullptr, nullptr);
    benchmark::DoNotOptimize(t.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TopDocs)
    ->Args({10, 10000000})
    ->Args({100, 10000000})
    ->Args({0, 1000000})
    ->Unit(benchmark::kMillisecond);

void BM_BareLoop_EightInputs(benchmark::State& state) {
  const int64_t per = 500000;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TGenStream>> in;
    for (int k = 0; k < 8; ++k) in.push_back(std::make_unique<TGenStream>(per, 8, k));
    int64_t sum = 0;
    for (auto& s : in) sum += DrainIds(*s);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * per * 8);
}
BENCHMARK(BM_BareLoop_EightInputs)->Unit(benchmark::kMillisecond);

void BM_UnionOfEight(benchmark::State& state) {
  const int64_t per = 500000;
  for (auto _ : state) {
    TNearSearchResArr in;
    for (int k = 0; k < 8; ++k) in.push_back(std::make_unique<TGenStream>(per, 8, k));
    search::TFeatDocsUnion u(std::move(in), 8, nullptr);
    int64_t sum = 0;
    for (; !u.Eof(); u.Next(0)) sum += u.GetCurrDoc()->DocId;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * per * 8);
}
BENCHMARK(BM_UnionOfEight)->Unit(benchmark::kMillisecond);

// Positions through GetPosArray and GetMinWindow: two operands of 200
// positions each on every document.
void BM_BareLoop_Positions(benchmark::State& state) {
  const int64_t docs = 20000;
  for (auto _ : state) {
    TGenStream a(docs, 1, 1, 200, 3), b(docs, 1, 2, 200, 3);
    benchmark::DoNotOptimize(WalkPositions(a, b));
  }
  state.SetItemsProcessed(state.iterations() * docs * 400);
}
BENCHMARK(BM_BareLoop_Positions)->Unit(benchmark::kMillisecond);

void BM_AndPositionsMinWindow(benchmark::State& state) {
  const int64_t docs = 20000;
  TCalcParam cp;
  cp.CalcNear = true;
  cp.TFIDFAlpha = 1;
  cp.NearAlpha = 0.5;
  for (auto _ : state) {
    TNearSearchResArr in;
    in.push_back(std::make_unique<TGenStream>(docs, 1, 1, 200, 3));
    in.push_back(std::make_unique<TGenStream>(docs, 1, 2, 200, 3));
    TExec_OR node(0, std::move(in), TExecType::etAnd, 0, cp, 0, 0, false);
    double sum = 0;
    for (; !node.Eof(); node.Next(0)) sum += node.GetCurrDoc()->RankRes;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * docs * 400);
}
BENCHMARK(BM_AndPositionsMinWindow)->Unit(benchmark::kMillisecond);

// A real folder written from every sample document.
struct Folder {
  std::string dir;
  std::vector<int32_t> frequent;  // word ids, most frequent first
  int32_t ftconf = 0, pack = 0, version = 0;
  std::unique_ptr<core::TFileStream> postings;
  std::unique_ptr<idx::TFeatIndex> feats;
};

Folder& Sample() {
  static Folder* f = [] {
    auto* f = new Folder;
    std::vector<std::string> files;
    for (const auto& e :
         fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
      if (e.is_regular_file() && e.path().filename() != "NOTICE")
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    f->dir = std::string(VOSTREL_BINARY_DIR) + "/bench_search_streams_ix/";
    idx::test_support::TTestIndexRecord rec;
    idx::test_support::WriteTestIndex(f->dir, files, rec);
    std::vector<std::pair<size_t, int32_t>> by_df;
    for (const auto& [id, occ] : rec.Occurrences) {
      std::set<int64_t> docs;
      for (const auto& o : occ) docs.insert(o.DocId);
      by_df.push_back({docs.size(), id});
    }
    std::sort(by_df.rbegin(), by_df.rend());
    for (size_t k = 0; k < 10 && k < by_df.size(); ++k) f->frequent.push_back(by_df[k].second);
    idx::TDescrFile d(f->dir);
    f->ftconf = (d.Has_Feat_Rank ? 1 : 0) | (d.Has_Feat_Pos ? 2 : 0) | (d.Has_Feat_Sent ? 4 : 0) |
                (d.Has_Feat_Len ? 8 : 0);
    f->pack = d.IndexPack();
    f->version = d.Version();
    f->postings = std::make_unique<core::TFileStream>(f->dir + "idx_feat_docs.dat",
                                                      core::fmOpenRead | core::fmShareDenyWrite);
    f->feats = std::make_unique<idx::TFeatIndex>(f->dir + "idx_feats.dat", false);
    return f;
  }();
  return *f;
}

// The feature record and posting locator of word id in the sample folder.
std::pair<idx::TFeatInfo, idx::TFeatPLF> Locate(int32_t id) {
  Folder& f = Sample();
  idx::TFeatInfo fi;
  f.feats->FindFeatInfo(30, id, fi);
  return {fi, f.feats->LastFindPLFs()[0]};
}

std::unique_ptr<search::TFeatDocs> Posting(const std::pair<idx::TFeatInfo, idx::TFeatPLF>& at) {
  Folder& f = Sample();
  return std::make_unique<search::TFeatDocs>(at.first, at.second, 0, f.ftconf, false, 0, f.pack,
                                             f.version, false, f.postings.get(), nullptr, nullptr,
                                             false, 0, 0, false);
}

// The five most frequent words: their postings hold many occurrences per
// document, which a walk that never asks for positions passes over.
const std::vector<std::pair<idx::TFeatInfo, idx::TFeatPLF>>& FrequentPostings() {
  static const auto* v = [] {
    auto* v = new std::vector<std::pair<idx::TFeatInfo, idx::TFeatPLF>>;
    for (size_t k = 0; k < 5; ++k) v->push_back(Locate(Sample().frequent[k]));
    return v;
  }();
  return *v;
}

// Peer: the same sections decoded entry by entry with every occurrence,
// straight through the posting reader.
void BM_BareLoop_PostingDecode(benchmark::State& state) {
  Folder& f = Sample();
  const bool sent = f.ftconf & 4, len = f.ftconf & 8;
  const auto& postings = FrequentPostings();
  int64_t docs = 0, bytes = 0;
  for (auto _ : state) {
    for (const auto& [fi, plf] : postings) {
      idx::TStreamReader r(idx::TDataAction::daRead, f.postings.get(), plf.DocFirstPos, plf.Len,
                           static_cast<uint8_t>(f.pack), f.version, search::TFeatDocs::kCacheSize);
      int64_t sum = 0;
      for (int32_t k = 0; k < plf.DocCount; ++k) {
        const idx::TDocFeatInfo2 e = r.ReadDocFeatInfo2(f.ftconf & 1, f.ftconf & 2);
        for (int32_t p = 0; p < e.PosCnt; ++p) sum += r.ReadDocPosSentLen(sent, len).Pos;
        sum += e.DocId;
      }
      benchmark::DoNotOptimize(sum);
      docs += plf.DocCount;
      bytes += plf.Len;
    }
  }
  state.SetItemsProcessed(docs);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BareLoop_PostingDecode)->Unit(benchmark::kMicrosecond);

void BM_FeatDocsNextWithoutPositions(benchmark::State& state) {
  const auto& postings = FrequentPostings();  // the folder is written before timing
  int64_t docs = 0, bytes = 0;
  for (auto _ : state) {
    for (const auto& at : postings) {
      auto s = Posting(at);
      for (; !s->Eof(); s->Next(0)) ++docs;
      bytes += at.second.Len;
    }
  }
  state.SetItemsProcessed(docs);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FeatDocsNextWithoutPositions)->Unit(benchmark::kMicrosecond);

// Items are the documents the node yields; in_docs counts the operands'
// documents it walked (a phrase of the most frequent words yields none).
void BM_Operator(benchmark::State& state) {
  const auto& postings = FrequentPostings();
  const auto kind = static_cast<TExecType>(state.range(0));
  const int32_t operands = static_cast<int32_t>(state.range(1));
  const int32_t window = static_cast<int32_t>(state.range(2));
  int64_t docs = 0, in_docs = 0;
  for (auto _ : state) {
    TNearSearchResArr in;
    for (int32_t k = 0; k < operands; ++k) {
      in.push_back(Posting(postings[static_cast<size_t>(k)]));
      in_docs += postings[static_cast<size_t>(k)].second.DocCount;
    }
    TExec_OR node(kind == TExecType::etAnd ? 0 : 1, std::move(in), kind, 0, TCalcParam{}, window, 0,
                  false);
    for (; !node.Eof(); node.Next(0)) ++docs;
  }
  state.SetItemsProcessed(docs);
  state.counters["in_docs"] =
      benchmark::Counter(static_cast<double>(in_docs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Operator)
    ->ArgNames({"kind", "operands", "window"})
    ->Args({static_cast<int>(TExecType::etAnd), 2, 0})
    ->Args({static_cast<int>(TExecType::etAnd), 3, 0})
    ->Args({static_cast<int>(TExecType::etSoftOr), 3, 0})
    ->Args({static_cast<int>(TExecType::etPhrase), 2, 0})
    ->Args({static_cast<int>(TExecType::etAnd), 2, 8})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
