// Views throughput, each figure beside its peer measured in the same run:
// ClearTag2 and THLPos::Highlight (through CreateHLSpanHTMLPart) in MB/s
// against memcpy of the same bytes, on real pages repeated to 4 MB and on
// "<b " repeated to 1, 4 and 16 MB (must stay linear);
// GetDocSnippet per document against reading the document's stored text;
// completion of a feature name against FindItemsByMask alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "index/doc_data_fields.h"
#include "index/feat_find_index.h"
#include "index/testing/test_index_writer.h"
#include "views/completion.h"
#include "views/doc_text.h"
#include "views/hl_pos.h"
#include "views/snippet.h"

namespace {

namespace fs = std::filesystem;

// Directory order is unspecified, so the paths are sorted before the cut and the first n are the
// same files on every run. A folder with fewer than n files gives all of them.
std::vector<std::string> Pages(size_t n) {
  std::vector<std::string> out;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/debian-faq"))
    out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  if (out.size() > n) out.resize(n);
  return out;
}

// Appends whole units until size is reached, then cuts the excess, so the result is exactly size
// bytes: Repeat("<b ", 4) gives "<b <". The unit must not be empty, since the loop ends only
// because s grows.
std::string Repeat(const std::string& unit, size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

std::string PagesText(size_t size) {
  std::string unit;
  // The repeated unit is up to 100 whole pages joined end to end, so a cut through markup can come
  // only at the very end of the text.
  for (const std::string& p : Pages(100)) unit += core::testing::ReadFile(p);
  return Repeat(unit, size);
}

void BM_Memcpy(benchmark::State& st) {
  const std::string in = PagesText(static_cast<size_t>(st.range(0)));
  // Filled before timing, so the loop measures copying and not the first touch of fresh memory.
  std::string out(in.size(), ' ');
  for (auto _ : st) {
    std::memcpy(out.data(), in.data(), in.size());
    // Nobody reads the copy, so without this the compiler could drop the memcpy.
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_ClearTag2Pages(benchmark::State& st) {
  const std::string in = PagesText(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(views::ClearTag2(in, true));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_ClearTag2OpenTags(benchmark::State& st) {
  // The text has no '>' at all. A search for the tag end from each '<' would run to the end of the
  // text, and MB/s would then fall about four times from 1 MB to 4 MB; linear work keeps it level.
  const std::string in = Repeat("<b ", static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(views::ClearTag2(in, true));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_HighlightPages(benchmark::State& st) {
  const std::string in = PagesText(static_cast<size_t>(st.range(0)));
  views::THLPos hl;
  hl.SetReplaceHtmlSym(true);
  // Marks of fixed width every 50 positions, wherever they fall in the markup: 1 to 6, 51 to 56
  // and so on, 83886 of them in 4 MB. They are added once, outside the timed loop.
  for (int32_t b = 1; b + 5 < static_cast<int32_t>(in.size()); b += 50)
    hl.Append(b, b + 5, "t", "c", false, false);
  for (auto _ : st) benchmark::DoNotOptimize(hl.Highlight(in, 1, views::THLPos::kWholeText, true));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_HighlightOpenTags(benchmark::State& st) {
  const std::string in = Repeat("<b ", static_cast<size_t>(st.range(0)));
  views::THLPos hl;
  hl.SetReplaceHtmlSym(true);
  // One mark near the start is enough, so the time depends on the length of the text and not on
  // the number of marks.
  hl.Append(1, 3, "t", "c", false, false);
  for (auto _ : st) benchmark::DoNotOptimize(hl.Highlight(in, 1, views::THLPos::kWholeText, true));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// A collection over 20 sample pages with stored texts and the feature
// finder of the main folder.
struct Fixture {
  // Declared before ns, so it is destroyed after it: the searcher goes before the folder it was
  // opened on.
  core::testing::TempDir tmp;
  std::unique_ptr<collection::TManyNearSearcher> ns;
  idx::test_support::TTestIndexRecord rec;
  Fixture() {
    const std::string main = tmp / "main", prog = tmp / "prog";
    fs::create_directories(prog + "/BROMMEL");
    // Must be set before WriteTestIndex, which takes rec; the text and snippet benchmarks rely on
    // the stored texts.
    rec.StoreText = true;
    idx::test_support::WriteTestIndex(main + "/IDX_0", Pages(20), rec);
    fs::create_directories(main + "/FEATS/g1");
    fs::copy_file(main + "/IDX_0/idx_feat_srt.dat", main + "/FEATS/g1/feat_idx_name.dat");
    fs::copy_file(main + "/IDX_0/idx_feat_srt.spg", main + "/FEATS/g1/feat_idx_name.spg");
    tmp.Write("main/FEATS/index.txt", "LAST=g1\n");
    core::TStringList ini, conn;
    // Created last, when the index, the feature files and index.txt are already in the folders
    // passed to it.
    ns = std::make_unique<collection::TManyNearSearcher>(prog + "/Vostrel.ini", ini, conn, 100,
                                                         main, prog);
  }
};

// Built on the first call and kept until exit. The benchmarks call it before their loops, so
// building the index is not timed.
Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_ReadStoredText(benchmark::State& st) {
  Fixture& f = Shared();
  int64_t doc = 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(f.ns->GetDocDataFields(doc)->GetDocText(0));
    // Cycles through documents 1 to 20, the number of pages the fixture indexes: 1 gives 2, and 20
    // gives 1 again.
    doc = doc % 20 + 1;
  }
}

void BM_Snippet(benchmark::State& st) {
  Fixture& f = Shared();
  core::TStringList req;
  req.Add("30_5=x");
  req.Add("30_9=y");
  int64_t doc = 1;
  for (auto _ : st) {
    // Walks the documents in the same order as BM_ReadStoredText, so the two times per call
    // compare directly.
    benchmark::DoNotOptimize(views::GetDocSnippet(*f.ns, doc, 0, 40, 1, &req, 300));
    doc = doc % 20 + 1;
  }
}

void BM_FindItemsByMask(benchmark::State& st) {
  Fixture& f = Shared();
  for (auto _ : st) {
    // The lists are created anew in each pass, so results do not pile up between calls; their
    // construction is part of the measured time.
    core::TIntegerList ids, fts;
    core::TInt64List cnt;
    core::TStringList names;
    names.SetSorted(true);
    int32_t founded = 0, full = -1;
    f.ns->FeatFindIndex->FindItemsByMask(30, 0, "20*", 0, ids, fts, cnt, names, founded, full, 10);
    benchmark::DoNotOptimize(names.Count());
  }
}

void BM_Completion(benchmark::State& st) {
  Fixture& f = Shared();
  core::TStringList p;
  p.Add("ft_name=SLF");
  p.Add("feat_mask=20");
  for (auto _ : st) benchmark::DoNotOptimize(views::GetReqCompliteCode(*f.ns, p, nullptr));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(4 << 20);
BENCHMARK(BM_ClearTag2Pages)->Arg(4 << 20);
BENCHMARK(BM_ClearTag2OpenTags)->Arg(1 << 20)->Arg(4 << 20);
BENCHMARK(BM_HighlightPages)->Arg(4 << 20);
// Each size is four times the one before, so linear work shows about the same MB/s at all three.
BENCHMARK(BM_HighlightOpenTags)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20);
BENCHMARK(BM_ReadStoredText);
BENCHMARK(BM_Snippet);
BENCHMARK(BM_FindItemsByMask);
BENCHMARK(BM_Completion);
BENCHMARK_MAIN();
