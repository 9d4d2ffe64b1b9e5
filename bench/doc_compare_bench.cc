// Document comparison throughput, each figure beside its peer in the same
// run: NormalizeDocText and SetDocFeatSpan (normalised text, lemma spans
// through the shift table) over one document of the sample pages repeated
// to 1 MB with 10^4 spans and to 10 MB with 10^5 spans (the 10x case must
// take about ten times as long), against memcpy of the same bytes and
// against reading the stored text alone (GetDocText without spans).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "analytics/doc_compare.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/feat_id.h"
#include "index/testing/test_index_writer.h"
#include "views/doc_text.h"

namespace {

namespace fs = std::filesystem;

std::string PagesText(size_t size) {
  std::vector<std::string> pages;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/debian-faq"))
    pages.push_back(e.path().string());
  std::sort(pages.begin(), pages.end());
  std::string unit;
  for (const std::string& p : pages) unit += core::testing::ReadFile(p);
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

// One collection per size: document 1 is the text of that size.
struct Doc {
  core::testing::TempDir dir;
  std::unique_ptr<collection::TManyNearSearcher> ns;
  analytics::TDocSpanLists spans;
  size_t bytes = 0;
  int64_t span_count = 0;
};

Doc& DocOf(size_t mb) {
  static std::map<size_t, std::unique_ptr<Doc>> docs;
  std::unique_ptr<Doc>& d = docs[mb];
  if (d) return *d;
  d = std::make_unique<Doc>();
  const std::string text = PagesText(mb << 20);
  d->bytes = text.size();
  idx::test_support::TTestIndexRecord rec;
  rec.FeatType = 10;
  rec.FeatTypeName = "LEM";
  rec.StoreText = true;
  rec.StoreShifts = true;
  idx::test_support::WriteTestIndex(d->dir / "main/IDX_0", {d->dir.Write("src/doc.html", text)},
                                    rec);
  fs::create_directories(d->dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  d->ns = std::make_unique<collection::TManyNearSearcher>(d->dir / "prog/Vostrel.ini", ini, conn,
                                                          100, d->dir / "main", d->dir / "prog");
  // Features in number order until 10^4 spans per MB.
  const int64_t want = static_cast<int64_t>(mb) * 10000;
  for (const auto& [id, occ] : rec.Occurrences) {
    if (d->span_count >= want) break;
    d->spans.FeatIds.push_back(idx::Feat2Int64(10, id));
    d->spans.FeatClass.push_back("lem clust-feat-eq");
    d->spans.FeatInfo.push_back("Znak: =; Lem: " + std::to_string(id));
    d->span_count += static_cast<int64_t>(occ.size());
  }
  return *d;
}

void BM_Memcpy(benchmark::State& st) {
  const std::string in = PagesText(static_cast<size_t>(st.range(0)) << 20);
  std::string out(in.size(), ' ');
  for (auto _ : st) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_NormalizeDocText(benchmark::State& st) {
  const std::string in = PagesText(static_cast<size_t>(st.range(0)) << 20);
  for (auto _ : st) benchmark::DoNotOptimize(analytics::NormalizeDocText(in));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_ReadStoredText(benchmark::State& st) {
  Doc& d = DocOf(static_cast<size_t>(st.range(0)));
  for (auto _ : st)
    benchmark::DoNotOptimize(
        views::GetDocText(*d.ns, 1, 0, -1, -1, -1, "", nullptr, false, true, false, ""));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(d.bytes));
}

void BM_SetDocFeatSpan(benchmark::State& st) {
  Doc& d = DocOf(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(analytics::SetDocFeatSpan(*d.ns, 1, 0, d.spans, true));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(d.bytes));
  st.counters["spans"] = static_cast<double>(d.span_count);
}

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(10);
BENCHMARK(BM_NormalizeDocText)->Arg(1)->Arg(10);
BENCHMARK(BM_ReadStoredText)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDocFeatSpan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
