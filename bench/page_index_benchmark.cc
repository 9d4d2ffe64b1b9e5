// Index folder lookups over 1 million features and 1 million documents:
// opening the feature and document page indexes through their ".spg"
// directories against scanning every page, and warm random FindFeatInfo and
// document-field lookups (FindDoc + LoadFromStream + a field) per second,
// against a bare binary search over the same keys in memory, in the same run;
// FindFeatInfo also with a page cache far smaller than the folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/stream.h"
#include "index/doc_data_fields.h"
#include "index/doc_data_format.h"
#include "index/doc_index.h"
#include "index/feat_index.h"
#include "index/pack_int.h"
#include "index/page_format.h"

namespace {

// With 256 records to a page, the documents fill 3,907 pages, the last one holding 64. The
// features are paged apart by type, 500,000 each, so each type ends in a page of 32 and the total
// is 3,908.
constexpr int32_t kFeats = 1'000'000;
constexpr int32_t kDocs = 1'000'000;
constexpr int32_t kPerPage = 256;
constexpr int32_t kZones = 1;

// Keys of the records written to disk, in file order: element i of a vector is the key of record
// i. Both vectors are strictly increasing, which the binary search over feat_ids relies on.
struct Folder {
  std::string dir;
  std::vector<int32_t> feat_ids;  // type 10 for the first half, 30 for the rest
  std::vector<idx::TDocId> doc_ids;
};

// Writes one page as its record count followed by the body. The count travels outside the body, so
// it must equal the number of records encoded there.
void PutPage(core::TStream& f, int32_t count, const std::string& body) {
  idx::WritePackInt2Stream(f, count);
  core::TMemoryStream page(body);
  idx::SavePageWithCompress(page, -1, f, true);
}

// Builds the files once, on the first call, and hands the same object to later callers. Each
// benchmark calls it before its timed loop, so the building is never measured.
Folder& GetFolder() {
  static Folder folder = [] {
    Folder fo;
    fo.dir = (std::filesystem::path(VOSTREL_BINARY_DIR) / "bench_data" / "page_index").string();
    std::filesystem::create_directories(fo.dir);
    // The fixed seed gives the same ids in every run, which keeps runs comparable.
    std::mt19937_64 rng(7);
    int32_t id = 0;
    // Steps of 1 to 5 leave gaps but no duplicates, and the last id is at most 5,000,000, well
    // inside int32_t.
    for (int32_t i = 0; i < kFeats; ++i)
      fo.feat_ids.push_back(id += 1 + static_cast<int32_t>(rng() % 5));
    idx::TDocId doc = 0;
    for (int32_t i = 0; i < kDocs; ++i)
      fo.doc_ids.push_back(doc += 1 + static_cast<int64_t>(rng() % 9));
    {
      // The enclosing block ends the stream's life before CreateIndexSpgFile is called on the
      // folder.
      core::TFileStream f(fo.dir + "/idx_feats.dat", core::fmCreate);
      f.WriteString(idx::EncodeFeatsHeader({.Count = kFeats, .ZoneCount = kZones}));
      // Running offset that advances by 40 for each feature. A page keeps the value at its first
      // record, so the page starting at feature 256 gets 10,240.
      int64_t pos = 0;
      for (int32_t start = 0; start < kFeats;) {
        // A new type always starts a new page.
        const int32_t type = start < kFeats / 2 ? 10 : 30;
        idx::TFeatPage page{type, start, pos, {}};
        // The page is cut at the type boundary: start 499,968 would reach 500,224 but stops at
        // 500,000, giving 32 records, and the next page begins there with type 30.
        const int32_t end = std::min(start + kPerPage, type == 10 ? kFeats / 2 : kFeats);
        for (int32_t i = start; i < end; ++i) {
          std::string name(1, 'f');
          name += std::to_string(i);  // appended: gcc 12 warns falsely on "..." + std::string
          page.Records.push_back(
              {fo.feat_ids[static_cast<size_t>(i)], name, {idx::TFeatPLF{pos, 40, 3}}});
          pos += 40;
        }
        PutPage(f, static_cast<int32_t>(page.Records.size()), idx::EncodeFeatPageBody(page));
        start = end;
      }
    }
    {
      // Both files are written in step, because each document record in idx_docs.dat stores the
      // offset and length of its data in idx_docs_str.dat.
      core::TFileStream str(fo.dir + "/idx_docs_str.dat", core::fmCreate);
      core::TFileStream f(fo.dir + "/idx_docs.dat", core::fmCreate);
      f.WriteString(idx::EncodeDocsHeader({.Count = kDocs, .ZoneCount = kZones}));
      for (int32_t start = 0; start < kDocs; start += kPerPage) {
        idx::TDocPage page{start, str.Position(), {}};
        for (int32_t i = start; i < std::min(start + kPerPage, kDocs); ++i) {
          std::string title = "title of ";
          title += std::to_string(i);  // appended: gcc 12 warns falsely on "..." + std::string
          // The title is stored under number 1, the same number that BM_GetDocDataFieldsRandom
          // passes to SetMainFieldNum before it asks for the title.
          const std::string rec = idx::EncodeDocDataRecord(
              false, "", "", {{idx::kDocFields, 0, idx::EncodeDataFields({{1, title}}), -1}});
          // The position must be taken before rec is written below, since it marks where the
          // record's data begins.
          page.Records.push_back({{fo.doc_ids[static_cast<size_t>(i)], str.Position(),
                                   static_cast<int64_t>(rec.size()), i},
                                  {idx::TDocPLF{0, 0, 0, 0}}});
          str.WriteString(rec);
        }
        PutPage(f, static_cast<int32_t>(page.Records.size()), idx::EncodeDocPageBody(page));
      }
    }
    // Runs last, when both .dat files are complete. The benchmarks open the resulting .spg files.
    idx::CreateIndexSpgFile(fo.dir, "");
    return fo;
  }();
  return folder;
}

// Given the .dat path alone. The index is built and destroyed in each iteration, so the time
// covers both.
void BM_OpenFeatsScan(benchmark::State& state) {
  Folder& fo = GetFolder();
  for (auto _ : state) idx::TFeatIndex fi(fo.dir + "/idx_feats.dat", false);
}
void BM_OpenFeatsSpg(benchmark::State& state) {
  Folder& fo = GetFolder();
  for (auto _ : state)
    idx::TFeatIndex fi(fo.dir + "/idx_feats.spg", fo.dir + "/idx_feats.dat", false);
}
void BM_OpenDocsScan(benchmark::State& state) {
  Folder& fo = GetFolder();
  for (auto _ : state) idx::TDocIndex di(fo.dir + "/idx_docs.dat", false);
}
void BM_OpenDocsSpg(benchmark::State& state) {
  Folder& fo = GetFolder();
  for (auto _ : state) idx::TDocIndex di(fo.dir + "/idx_docs.spg", fo.dir + "/idx_docs.dat", false);
}
// The names and units matter to RatioReporter: it looks times up by name and divides them, so both
// sides of a ratio need the same unit.
BENCHMARK(BM_OpenFeatsScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFeatsSpg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocsScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocsSpg)->Unit(benchmark::kMillisecond);

// Random look-ups in a warm reader (every page met once before timing).
// The argument is the page cache budget in MiB: 32 holds every page of the
// folder, 1 about a twentieth of them.
void BM_FindFeatInfoRandom(benchmark::State& state) {
  Folder& fo = GetFolder();
  idx::TFeatIndex fi(fo.dir + "/idx_feats.spg", fo.dir + "/idx_feats.dat", false);
  fi.SetPageCacheBytes(static_cast<size_t>(state.range(0)) << 20);
  // Must repeat the split used in GetFolder, or the lookups would ask for the wrong type.
  auto type_of = [](size_t i) { return i < kFeats / 2 ? 10 : 30; };
  // A stride of 128 is half a page, so each full page is touched at least once before timing.
  for (size_t i = 0; i < kFeats; i += kPerPage / 2) {
    idx::TFeatInfo info;
    benchmark::DoNotOptimize(fi.FindFeatInfo(type_of(i), fo.feat_ids[i], info));
  }
  // BM_BareBinarySearch uses the same seed and modulus, so both benchmarks look up the same
  // sequence of keys.
  std::mt19937 rng(1);
  int64_t found = 0;
  for (auto _ : state) {
    const auto i = rng() % kFeats;
    idx::TFeatInfo info;
    found += fi.FindFeatInfo(type_of(i), fo.feat_ids[i], info);
  }
  // Each key drawn exists in the folder, so every iteration must add one. A smaller sum means
  // failed lookups, whose speed would be meaningless.
  if (found != state.iterations()) state.SkipWithError("feature not found");
  state.SetItemsProcessed(state.iterations());
  state.counters["cache_MiB"] = static_cast<double>(fi.PageCacheBytes()) / (1 << 20);
}
BENCHMARK(BM_FindFeatInfoRandom)->Arg(32)->Arg(1);

// FindDoc selects the record, CurrentDoc then gives its offset and length, and LoadFromStream
// reads that stretch of the string file. The order matters, as CurrentDoc refers to the document
// found last.
void BM_GetDocDataFieldsRandom(benchmark::State& state) {
  Folder& fo = GetFolder();
  idx::TDocIndex di(fo.dir + "/idx_docs.spg", fo.dir + "/idx_docs.dat", false);
  core::TFileStream str(fo.dir + "/idx_docs_str.dat", core::fmOpenRead | core::fmShareDenyWrite);
  idx::TDocDataFields fields(kZones, false, false, nullptr);
  fields.SetMainFieldNum(1, 0, 0, 0, 0, 0);
  for (size_t i = 0; i < kDocs; i += kPerPage / 2)
    benchmark::DoNotOptimize(di.FindDoc(fo.doc_ids[i]));
  std::mt19937 rng(2);
  size_t bytes = 0;
  for (auto _ : state) {
    const idx::TDocId id = fo.doc_ids[rng() % kDocs];
    if (!di.FindDoc(id)) state.SkipWithError("document not found");
    const idx::TDoc2& d = di.CurrentDoc();
    fields.LoadFromStream(str, d.DocFilePos, id, false, static_cast<int32_t>(d.FileDataLen));
    // Summing the title sizes gives the loaded field a use, so the work can't be optimised away.
    bytes += fields.GetTitleStr(0).size();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
  state.counters["cache_MiB"] = static_cast<double>(di.PageCacheBytes()) / (1 << 20);
}
BENCHMARK(BM_GetDocDataFieldsRandom);

// The bare loop: a binary search over all feature keys held in memory.
void BM_BareBinarySearch(benchmark::State& state) {
  Folder& fo = GetFolder();
  std::mt19937 rng(1);
  int64_t found = 0;
  for (auto _ : state) {
    const int32_t key = fo.feat_ids[rng() % kFeats];
    found += std::binary_search(fo.feat_ids.begin(), fo.feat_ids.end(), key);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareBinarySearch);

// Collects times and rates by benchmark name while the runs are reported, then prints the
// comparisons once all have finished.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      // The counter exists just for benchmarks that call SetItemsProcessed, so the four opening
      // benchmarks leave no entry in rates_.
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A benchmark left out by a filter reads as 0 here, so a ratio that uses it comes out as 0,
    // inf or nan.
    auto ratio = [&](const char* a, const char* b) { return times_[a] / times_[b]; };
    std::printf("\nopen idx_feats: scan / .spg = %.1fx; open idx_docs: scan / .spg = %.1fx\n",
                ratio("BM_OpenFeatsScan", "BM_OpenFeatsSpg"),
                ratio("BM_OpenDocsScan", "BM_OpenDocsSpg"));
    // Rates are inverted against times: 10 million bare searches per second against 2 million
    // lookups prints 5.0x, meaning the lookup is five times slower.
    const double bare = rates_["BM_BareBinarySearch"];
    const double feats = rates_["BM_FindFeatInfoRandom/32"],
                 small = rates_["BM_FindFeatInfoRandom/1"];
    std::printf(
        "FindFeatInfo: %.0f /s (bare search / this = %.1fx); with a 1 MiB page cache %.0f /s "
        "(%.1fx)\n",
        feats, bare / feats, small, bare / small);
    std::printf("document fields: %.0f /s (%.1fx)\n", rates_["BM_GetDocDataFieldsRandom"],
                bare / rates_["BM_GetDocDataFieldsRandom"]);
  }

 private:
  std::map<std::string, double> times_, rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
