// The index union against the copy ceiling. Two halves of the benchmark
// corpus (UNION_CORPUS, default build/corpus; its files repeated in path
// order until each half holds UNION_DOCS documents, default 50,000; the
// sample when there is no corpus) are
// written by the test index writer with shared feature numbers, then:
// - cp: copying the halves' "idx_docs.dat" and "idx_docs_data.dat" (the
//   least any document union must do) and copying every input file;
// - the whole union with the stored data copied unchanged (same layouts)
//   and re-coded (the halves' stored-data fields in different orders);
// - the value-index rebuild of one half (a type of kind "MS" without its
//   file) against a sequential read of its "idx_docs_data.dat".
// Wall-clock seconds, best of three, documents per second and peak RSS.
// xapian-compact and Sphinx's "indexer --merge" are timed on the same
// halves by scripts only where installed; this program prints the ratios
// when their times are given (XAPIAN_COMPACT_S, SPHINX_MERGE_S).
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/best_of.h"
#include "builder/union_idx.h"
#include "core/buff_file_stream.h"
#include "core/console.h"
#include "core/string_list.h"
#include "index/testing/test_index_writer.h"

namespace {

namespace fs = std::filesystem;
namespace ts = idx::test_support;

double PeakRssMb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

int64_t Bytes(const std::string& dir) {
  int64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) n += static_cast<int64_t>(e.file_size());
  return n;
}

void Report(const char* what, double s, int64_t docs) {
  std::printf("%-44s %8.3f s  %10.0f docs/s  peak RSS %7.1f MB\n", what, s,
              static_cast<double>(docs) / s, PeakRssMb());
}

void Union(const std::string& a, const std::string& b, const std::string& r) {
  core::TStringList ini;
  builder::TUnionIdx u(ini);
  u.RenameDir = false;
  u.AddFolder(a, 0);
  u.AddFolder(b, 0);
  u.UnionIndex(r);
}

}  // namespace

int main() {
  core::SetConsoleProgram(false);  // no protocol lines in the figures
  std::string corpus =
      bench::Setting("UNION_CORPUS", std::string(VOSTREL_BINARY_DIR) + "/../corpus");
  if (!fs::is_directory(corpus)) corpus = std::string(VOSTREL_SOURCE_DIR) + "/data/sample";
  const auto half = static_cast<size_t>(std::stoll(bench::Setting("UNION_DOCS", "50000")));
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && e.path().filename() != "STAMP") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "no corpus in %s\n", corpus.c_str());
    return 1;
  }
  std::vector<std::string> fa, fb;
  for (size_t k = 0; k < 2 * half; ++k) (k < half ? fa : fb).push_back(paths[k % paths.size()]);

  const std::string work = bench::Setting("UNION_WORK", fs::temp_directory_path() / "union_bench");
  fs::remove_all(work);
  const std::string a = work + "/A", b = work + "/B", b2 = work + "/B2";
  ts::TTestIndexRecord rec;
  ts::WriteTestIndex(a, fa, rec);
  rec.FirstDocId = static_cast<idx::TDocId>(half) + 1;
  ts::TTestIndexRecord rec2 = rec;
  ts::WriteTestIndex(b, fb, rec);
  // The same half with its stored-data fields in another order: re-coded.
  rec2.DataFields = {"TITLE", "AUTHOR"};
  ts::WriteTestIndex(b2, fb, rec2);
  const auto docs = static_cast<int64_t>(2 * half);
  std::printf("%zu + %zu documents, inputs %.1f MB\n", half, half,
              static_cast<double>(Bytes(a) + Bytes(b)) / 1e6);

  const double cp_docs = bench::BestOfThreeSeconds([&] {
    fs::remove_all(work + "/cp");
    fs::create_directories(work + "/cp");
    for (const std::string& d : {a, b})
      for (const char* f : {"idx_docs.dat", "idx_docs_data.dat", "idx_docs_str.dat"})
        fs::copy_file(d + "/" + f, work + "/cp/" + fs::path(d).filename().string() + f);
  });
  Report("cp idx_docs + stored data + feature lists", cp_docs, docs);
  const double cp_all = bench::BestOfThreeSeconds([&] {
    fs::remove_all(work + "/cp");
    fs::create_directories(work + "/cp/A");
    fs::create_directories(work + "/cp/B");
    fs::copy(a, work + "/cp/A");
    fs::copy(b, work + "/cp/B");
  });
  Report("cp of every input file", cp_all, docs);
  const double fast = bench::BestOfThreeSeconds([&] { Union(a, b, work + "/R1"); });
  Report("union, stored data copied", fast, docs);
  const double slow = bench::BestOfThreeSeconds([&] { Union(a, b2, work + "/R2"); });
  Report("union, stored data re-coded", slow, docs);
  for (const char* peer : {"XAPIAN_COMPACT_S", "SPHINX_MERGE_S"}) {
    const std::string s = bench::Setting(peer, "");
    if (!s.empty()) std::printf("ratio to %s (%s s): %.2f\n", peer, s.c_str(), fast / std::stod(s));
  }

  // The value-index rebuild of one half against reading its lists once.
  const double read = bench::BestOfThreeSeconds([&] {
    core::TBuffFileStream in(a + "/idx_docs_data.dat", core::fmOpenRead, 4 << 20);
    std::string buf(4 << 20, '\0');
    while (in.Read(buf.data(), static_cast<int32_t>(buf.size())) > 0) {
    }
  });
  Report("sequential read of idx_docs_data.dat", read, static_cast<int64_t>(half));
  const double rebuild = bench::BestOfThreeSeconds([&] {
    fs::remove(a + "/idx_docs_ft_30.dat");
    core::TStringList ini;
    builder::TUnionIdx u(ini);
    u.AddFolder(a, 0);
    u.LoadDescriptions();
    u.UnionZones();
    u.UnionFeatTypes();
    u.CheckAndCreateNeededDopFeatType(0, {{"MS", 30}});
  });
  Report("value-index rebuild (MS, every word)", rebuild, static_cast<int64_t>(half));
  fs::remove_all(work);
  return 0;
}
