// MakeDocClusterization's own work (the request lines, the answer read
// back) as a share of the clusterizator.so call it hands them to, for
// growing numbers of sample texts:
//   report_clust_bench [REPEATS]
// The own work is timed with a callback that replays the library's answer.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "reports/doc_clusterization.h"

namespace {

namespace fs = std::filesystem;

// Builds n one-line samples from the two sample folders. When n exceeds the number of files the
// walk starts over, so with 150 files text 150 repeats text 0. At least one file must exist, since
// the index is taken modulo their count.
std::vector<std::string> Texts(size_t n) {
  std::vector<std::string> files;
  for (const char* folder : {"fortunes", "manpages"})
    for (const auto& e :
         fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + folder))
      files.push_back(e.path().string());
  // Directory iteration has no set order; sorting gives each run the same texts in the same order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (size_t i = 0; out.size() < n; ++i) {
    std::string t =
        idx::test_support::DecodeTestText(core::testing::ReadFile(files[i % files.size()]));
    // Line breaks, tabs and markup signs become spaces one for one, so a text keeps its length and
    // stays on a single line.
    for (char& c : t)
      if (c == '\n' || c == '\r' || c == '\t' || c == '<' || c == '>' || c == '&') c = ' ';
    out.push_back(t.substr(0, 600));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 from atoi and is raised to one repeat.
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  void* so = dlopen(CLUSTERIZATOR_SO, RTLD_NOW | RTLD_LOCAL);
  if (so == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(so, "_OpenClusterizator"));
  auto build = reinterpret_cast<const char* (*)(void*, uint32_t*, const char*, uint32_t)>(
      dlsym(so, "_BuildFirstClusters"));
  auto clear = reinterpret_cast<void (*)(void*)>(dlsym(so, "_ClearBuffer"));
  auto close = reinterpret_cast<void (*)(void*)>(dlsym(so, "_CloseClusterizator"));
  core::testing::TempDir dir;
  const std::string data = CLUSTERIZER_DATA_DIR;
  const std::string conf =
      dir.Write("config.ini", "[main]\nN=3\nOffset=0\nClusterThreshold=0.25\nStopWords=" + data +
                                  "/StopWords.txt\nStopSymbols=" + data + "/StopSymbols.txt\n");
  void* h = open(conf.c_str());
  idx::test_support::TTestIndexRecord rec;
  // The collection object only lends its settings (masks, debug).
  idx::test_support::WriteTestIndex(
      dir / "main/IDX_0",
      {std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes/2001.08-002.txt"}, rec);
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");

  for (size_t n : {100u, 200u, 400u}) {
    core::TStringList txt, group;
    for (const std::string& t : Texts(n)) {
      txt.Add(t);
      group.Add("g");
    }
    std::string request, answer;
    // The request as MakeDocClusterization writes it, and the library's answer.
    auto capture = [&](const core::TStringList& in, core::TStringList* out, int32_t) {
      // Kept so that the timed library call below gets exactly the bytes sent here.
      request = in.Text();
      uint32_t len = 0;
      const char* r = build(h, &len, request.c_str(), static_cast<uint32_t>(request.size()));
      // Copied by length before the buffer is cleared, so the answer no longer depends on the
      // library's memory.
      answer.assign(r, len);
      clear(h);
      out->SetText(answer);
      return 0;
    };
    core::TStringList info;
    core::TIntegerList main;
    core::TSingleList wt;
    // One untimed run fills request and answer, which both measurements below rely on.
    reports::MakeDocClusterization(ns, "q", capture, txt, {}, group, info, {}, main, wt, 2, false,
                                   0);
    // Clearing is timed with the build, as capture also pairs the two calls.
    const double call = bench::Median(reps, [&] {
      uint32_t len = 0;
      (void)build(h, &len, request.c_str(), static_cast<uint32_t>(request.size()));
      clear(h);
    });
    // Ignores the request, but MakeDocClusterization has still built it by then, so that cost
    // stays in the own time, as does splitting the answer into lines here.
    auto replay = [&](const core::TStringList&, core::TStringList* out, int32_t) {
      out->SetText(answer);
      return 0;
    };
    const double own = bench::Median(reps, [&] {
      reports::MakeDocClusterization(ns, "q", replay, txt, {}, group, info, {}, main, wt, 2, false,
                                     0);
    });
    core::TStringList lines;
    lines.SetText(answer);
    // The share is relative to the library call, not to the sum: 2 ms own against 50 ms gives 4%.
    // Over 4,000 answer lines those 2 ms are 500 ns a line; an empty answer counts as one line to
    // avoid dividing by zero.
    std::printf(
        "%4zu texts, answer %6d lines: own work %8.3f ms, library call %9.3f ms, share %5.2f%%, "
        "%6.0f ns a line\n",
        n, lines.Count(), own, call, call > 0 ? own * 100 / call : 0.0,
        own * 1e6 / std::max(1, lines.Count()));
  }
  // The handle goes first, because close points into the library that dlclose may unload.
  close(h);
  dlclose(so);
  return 0;
}
