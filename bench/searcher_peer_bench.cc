// Times the searcher on the peer benchmark's query sets, in the same form as
// the Xapian harness (../shared/bench/xapian_bench.cc), so that the two
// engines compare line by line.
//
//   searcher_peer_bench index INDEX_DIR FILES_DIR
//       writes the index folder from every FILES_DIR/*.txt in name order (ids
//       1..N, the test index writer's words and positions); prints docs/s.
//   searcher_peer_bench INDEX_DIR QUERY_DIR SET[,SET...]
//
// Each line of QUERY_DIR/SET.txt ("TERM a", "AND2 a b", "AND3 a b c",
// "OR3 a b c", "PHRASE2 a b", "NEAR8 a b", "ANDNOT a b"; UTF-8 words) becomes
// an operator text: the term, AND(...), OR(...), PHRASE(...),
// POS_WINDOW(8, AND(...)), MINUS(...). A query's time covers what Xapian's
// "exact" mode does with the same line: the words looked up in the folder's
// name dictionary (Xapian looks its terms up in its own), Exec (parsing and
// building the tree) and the top 10 with the exact full count. In a folder written by the index
// builder (its description says "PROGRAM=Pembrik") names are upper-cased, as the builder stores
// them. One untimed pass warms up; its counts are checked against QUERY_DIR/SET.counts (Xapian's
// exact counts) when present. Prints one JSON line with the open time, index size and peak memory,
// then one per set: n, seconds, qps, p50_us, p99_us, mean_us, sum_count and the share of queries
// whose count agrees with Xapian's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/operator_text.h"
#include "core/cp1251.h"
#include "core/stream.h"
#include "index/feat_find_index.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace {

struct TQuery {
  std::string op;
  std::vector<std::string> words;  // UTF-8, as the set gives them
};

// One query line from its words to the exact count: the words resolved to
// feature ids, the operator text executed, the top 10 taken.
int32_t RunOne(search::TNearSearcher& s, idx::TFeatFindIndex& names, bool upper, const TQuery& q) {
  std::vector<std::string> terms;
  terms.reserve(q.words.size());
  for (const std::string& w : q.words) {
    const std::string name = core::Utf8ToAnsi(w);
    const int32_t id = names.FindFeat(upper ? core::AnsiUpperCaseN(name) : name, 30);
    terms.push_back("$30_" + std::to_string(id < 0 ? 0 : id));
  }
  auto r = s.Exec(bench::OperatorText(q.op, terms), "", false, false, false, false, false, false, 0,
                  0, 0, 0, 0, nullptr, false);
  int32_t full = 0;
  if (r) search::TTopDocs top(r.get(), 10, 0.0, full, nullptr, nullptr);
  return full;
}

int Index(const std::string& out, const std::string& files_dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(files_dir))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  const double t0 = bench::NowSeconds();
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(out, files, rec);
  const double sec = bench::NowSeconds() - t0;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf(
      "{\"engine\": \"vostrel\", \"docs\": %zu, \"seconds\": %.1f, \"docs_per_s\": %.0f, "
      "\"peak_rss_mb\": %.1f}\n",
      files.size(), sec, static_cast<double>(files.size()) / sec, ru.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "index") return Index(argv[2], argv[3]);
  if (argc != 4) {
    std::fputs("Usage: searcher_peer_bench INDEX_DIR QUERY_DIR SET[,SET...]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1], qdir = argv[2];
  const double t0 = bench::NowSeconds();
  search::TNearSearcher s(dir, "", false);
  const double open_s = bench::NowSeconds() - t0;
  idx::TFeatFindIndex names(dir + "/idx_feat_srt.spg", dir + "/idx_feat_srt.dat", "", false);
  const bool upper = s.DescrSL.Values("PROGRAM") == "Pembrik";
  std::printf("{\"engine\": \"vostrel\", \"docs\": %d, \"open_ms\": %.1f, \"index_bytes\": %lld}\n",
              s.GetDocCount(), open_s * 1000, static_cast<long long>(idx::GetFileDirSize(dir)));

  std::stringstream sets(argv[3]);
  for (std::string set; std::getline(sets, set, ',');) {
    std::ifstream in(qdir + "/" + set + ".txt");
    if (!in) {
      std::fprintf(stderr, "no query set %s\n", set.c_str());
      return 1;
    }
    std::vector<TQuery> texts;
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      TQuery q;
      if (!(ls >> q.op)) continue;
      for (std::string w; ls >> w;) q.words.push_back(w);
      texts.push_back(std::move(q));
    }
    std::vector<long long> xapian_counts;
    std::ifstream cin_counts(qdir + "/" + set + ".counts");
    for (long long c; cin_counts >> c;) xapian_counts.push_back(c);

    size_t agree = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const int32_t c = RunOne(s, names, upper, texts[i]);
      if (i < xapian_counts.size() && xapian_counts[i] == c) ++agree;
    }
    std::vector<double> lat;
    unsigned long long sum = 0;
    const double w0 = bench::NowSeconds();
    for (const auto& t : texts) {
      const double a = bench::NowSeconds();
      sum += static_cast<unsigned long long>(RunOne(s, names, upper, t));
      lat.push_back((bench::NowSeconds() - a) * 1e6);
    }
    const double wall = bench::NowSeconds() - w0;
    double tot = 0;
    for (double x : lat) tot += x;
    std::sort(lat.begin(), lat.end());
    const size_t n = lat.size();
    const double p50 = lat[(n - 1) / 2];
    const double p99 = lat[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
    std::printf(
        "{\"engine\": \"vostrel\", \"set\": \"%s\", \"mode\": \"exact\", \"n\": %zu, \"seconds\": "
        "%.4f, "
        "\"qps\": %.1f, \"p50_us\": %.1f, \"p99_us\": %.1f, \"mean_us\": %.1f, \"sum_count\": "
        "%llu, "
        "\"counts_agree_with_xapian\": %.3f}\n",
        set.c_str(), n, wall, n / (tot / 1e6), p50, p99, tot / n, sum,
        xapian_counts.empty() ? -1.0 : static_cast<double>(agree) / static_cast<double>(n));
    std::fflush(stdout);
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("{\"engine\": \"vostrel\", \"peak_rss_mb\": %.1f}\n", ru.ru_maxrss / 1024.0);
  return 0;
}
