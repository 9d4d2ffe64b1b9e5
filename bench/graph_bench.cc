// The graphs against their peers and bare loops, on a generated collection
// (default 100,000 documents): every document holds the word "all", each of
// 100 frequent words with chance 0.1 and ten of 3,000 rare words; a value
// index gives each document one of 50 sources.
//   graph_bench [DOCS] [REPEATS] [graph]
// ("graph" stops after the first two lines.)
// Prints, one line each:
// - the feature graph of the 101 frequent words over every document (both
//   passes and the GEXF) against SciPy's sparse X.T @ X over the same
//   incidence (bench/graph_peer.py), and against a bare walk of the same
//   readers; the pair counts of both sides must agree; and the same graph
//   with its first pass over every document's feature list;
// - the peak memory a 2,000-node graph adds, against nodes x nodes x 4 bytes,
//   and its time with the first pass from the postings and from the lists;
// - the sources-by-rubric table against a bare walk of the same feature lists.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/feature_graph.h"
#include "analytics/santim_report.h"
#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Median;

constexpr int kFrequent = 100, kRare = 3000, kSources = 50, kSrcType = 31;

void Report(const char* what, double ours, const char* peer_name, double peer) {
  std::printf("%-44s %10.1f ms  %-10s %10.1f ms  ratio %6.2f\n", what, ours, peer_name, peer,
              peer > 0 ? ours / peer : 0.0);
}

// The output of a child process (no shell).
std::string RunCapture(const std::vector<std::string>& args, const std::string& out_file) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  std::string out;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out_file);
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  posix_spawn_file_actions_destroy(&fa);
  return out;
}

core::TStringList Lines(const std::vector<std::string>& lines) {
  core::TStringList sl;
  for (const std::string& l : lines) sl.Add(l);
  return sl;
}

double PeerValue(const std::string& out, const std::string& key) {
  const size_t at = out.find(key + " ");
  return at == std::string::npos ? -1 : std::stod(out.substr(at + key.size() + 1));
}

// Peak resident memory since the last reset, in KiB (Linux).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
int64_t StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  return -1;
}

int64_t EdgeSum(const std::string& gexf) {
  int64_t sum = 0;
  for (size_t at = 0; (at = gexf.find("<edge label=\"", at)) != std::string::npos; ++at)
    sum += std::stoll(gexf.substr(at + 13));
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int docs = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool graph_only = argc > 3 && std::string(argv[3]) == "graph";
  core::testing::TempDir dir;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> coin(0, 1);
  std::uniform_int_distribution<int> rare(0, kRare - 1);
  std::vector<std::string> files;
  std::vector<std::vector<int>> frequent_of(docs);
  fs::create_directories(dir / "docs");
  for (int d = 0; d < docs; ++d) {
    std::string text = "all";
    for (int w = 0; w < kFrequent; ++w)
      if (coin(rng) < 0.1) {
        text += " f" + std::to_string(w);
        frequent_of[d].push_back(w);
      }
    for (int k = 0; k < 10; ++k) text += " r" + std::to_string(rare(rng));
    char name[32];
    std::snprintf(name, sizeof name, "docs/d%07d.txt", d);
    files.push_back(dir.Write(name, text + ".\n"));
  }
  idx::test_support::TTestIndexRecord rec;
  rec.DocRankOf = [](const std::string& w, idx::TDocId d) {
    return static_cast<uint8_t>((std::hash<std::string>{}(w) + 13 * d) % 101);
  };
  const double t_write = bench::NowSeconds();
  idx::test_support::WriteTestIndex(dir / "main/IDX_0", files, rec);
  std::fprintf(stderr, "index of %d documents written in %.1f s\n", docs,
               bench::NowSeconds() - t_write);
  auto id_of = [&](const std::string& w) { return rec.Ids.at(w); };
  // The sources: features 1 to 50 of a type of their own, named "s<k>",
  // given by its value index alone.
  std::string src;
  for (int d = 0; d < docs; ++d) {
    idx::TDopValue v;
    v.I = 1 + d % kSources;
    v.Rank = 1;
    src += idx::EncodeDopSingleRecord('S', d + 1, v);
  }
  dir.Write("main/IDX_0/" + idx::DopIndFileName(kSrcType), src);
  {
    std::ifstream in(dir / "main/IDX_0/idx_descr.txt");
    std::string descr(std::istreambuf_iterator<char>(in), {});
    dir.Write("main/IDX_0/idx_descr.txt", descr + "FEAT_TYPE=31,SRC,S,\n");
  }
  fs::create_directories(dir / "main/FEATS/g1");
  {
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : rec.Ids) upper[core::AnsiUpperCaseN(w)] = id;
    idx::TFeatNameFileWriter names(dir / "main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
    for (const auto& [w, id] : upper)
      names.Add(static_cast<uint16_t>(idx::test_support::kTestWordFeatType), id, w);
    std::map<std::string, int32_t> sources;
    for (int k = 1; k <= kSources; ++k) sources["S" + std::to_string(k)] = k;
    for (const auto& [name, k] : sources) names.Add(static_cast<uint16_t>(kSrcType), k, name);
    names.Finish(dir / "main/FEATS/g1/feat_idx_name.spg");
  }
  dir.Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
  fs::create_directories(dir / "sq");
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + (dir / "sq"));
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");
  const std::string qid =
      analytics::GetExecQueryId(ns, "$30_" + std::to_string(id_of("all")), false, {});

  // The incidence of the 101 frequent words for the peer: "all" is node 100.
  {
    std::vector<int32_t> rows, cols;
    for (int d = 0; d < docs; ++d) {
      for (int w : frequent_of[d]) {
        rows.push_back(d);
        cols.push_back(w);
      }
      rows.push_back(d);
      cols.push_back(kFrequent);
    }
    std::ofstream(dir / "x.rows", std::ios::binary)
        .write(reinterpret_cast<const char*>(rows.data()), rows.size() * 4);
    std::ofstream(dir / "x.cols", std::ios::binary)
        .write(reinterpret_cast<const char*>(cols.data()), cols.size() * 4);
  }
  const std::string peer =
      RunCapture({"/usr/bin/python3", std::string(VOSTREL_SOURCE_DIR) + "/bench/graph_peer.py",
                  dir / "x", std::to_string(docs), std::to_string(kFrequent + 1)},
                 dir / "peer.out");

  auto graph = [&](int32_t nodes) {
    return analytics::ExecGraph(ns, qid,
                                Lines({"use_query=" + qid, "ft_chk_0=1", "ft_name_0=SLF",
                                       "ft_max_cnt_0=0", "v_count_limit=" + std::to_string(nodes)}),
                                nullptr);
  };
  std::string gexf;
  const double t_graph = Median(reps, [&] { gexf = graph(kFrequent + 1); });
  const int64_t pairs = EdgeSum(gexf);
  // The bare walk: the saved query and the readers of the same nodes.
  std::vector<int32_t> node_ids = {id_of("all")};
  for (int w = 0; w < kFrequent; ++w) node_ids.push_back(id_of("f" + std::to_string(w)));
  int64_t seen = 0;
  const double t_bare = Median(reps, [&] {
    std::vector<std::unique_ptr<search::TNearSearchRes>> rd;
    for (int32_t id : node_ids) rd.push_back(ns.GetFeatReaderUnion(30, id, 0, false));
    seen = 0;
    for (auto sq = collection::GetSaveQueryReader(ns, qid, nullptr); !sq->Eof(); sq->Next(0)) {
      const int64_t doc = sq->CurrDocId();
      for (auto& r : rd) {
        r->SkipTo(doc);
        if (!r->Eof() && r->CurrDocId() == doc) {
          ++seen;
          r->Next(0);
        }
      }
    }
  });
  // The same graph with the first pass over every document's feature list
  // (what collections of several indexes still do): the two must agree.
  analytics::TEST_SetGraphFromPostings(false);
  std::string by_lists;
  const double t_lists = Median(reps, [&] { by_lists = graph(kFrequent + 1); });
  const double cpu_lists = bench::BestCpu(reps, [&] { by_lists = graph(kFrequent + 1); });
  analytics::TEST_SetGraphFromPostings(true);
  // CPU time, as the peer is timed: on a loaded machine the wall clock
  // also counts the time other processes run.
  const double cpu_graph = bench::BestCpu(reps, [&] { gexf = graph(kFrequent + 1); });
  const double t_peer = PeerValue(peer, "seconds") * 1000;
  std::printf("documents %d, graph pairs %lld, SciPy pairs %.0f, reader hits %lld\n", docs,
              static_cast<long long>(pairs), PeerValue(peer, "pairs"),
              static_cast<long long>(seen));
  Report("feature graph, 101 nodes (two passes)", t_graph, "SciPy", t_peer);
  Report("feature graph, 101 nodes (two passes)", t_graph, "bare walk", t_bare);
  Report("feature graph, 101 nodes (feature lists)", t_lists, "SciPy", t_peer);
  Report("feature graph, 101 nodes, CPU time (best)", cpu_graph, "SciPy", t_peer);
  Report("feature graph, feature lists, CPU time (best)", cpu_lists, "SciPy", t_peer);
  if (by_lists != gexf) std::printf("GRAPHS DIFFER: the feature lists' and the postings'\n");
  if (graph_only) return 0;

  // Peak memory of a 2,000-node graph.
  ResetPeak();
  const int64_t base = StatusKb("VmRSS");
  std::string big;
  const double t_big = Median(1, [&] { big = graph(2000); });
  const int64_t peak = StatusKb("VmHWM") - base;
  const size_t drawn = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = big.find("<node id=", at)) != std::string::npos; ++at) ++n;
    return n;
  }();
  size_t big_edges = 0;
  for (size_t at = 0; (at = big.find("<edge ", at)) != std::string::npos; ++at) ++big_edges;
  std::printf(
      "graph of %zu nodes, %zu edges: %.1f ms, peak added %lld KiB (the answer %zu KiB), "
      "nodes^2 x 4 = %lld KiB\n",
      drawn, big_edges, t_big, static_cast<long long>(peak), big.size() / 1024,
      static_cast<long long>(drawn * drawn * 4 / 1024));
  // The same graph side by side, its first pass from the postings and from
  // every document's feature list: the two must agree.
  const double t_big_postings = Median(reps, [&] { big = graph(2000); });
  analytics::TEST_SetGraphFromPostings(false);
  std::string big_lists;
  const double t_big_lists = Median(reps, [&] { big_lists = graph(2000); });
  analytics::TEST_SetGraphFromPostings(true);
  Report("feature graph, 2,000 nodes (postings)", t_big_postings, "feature lists", t_big_lists);
  if (big_lists != big) std::printf("GRAPHS DIFFER: the 2,000-node graph's two first passes\n");
  // The same number of readers walked bare: what the readers alone hold.
  ResetPeak();
  const int64_t base2 = StatusKb("VmRSS");
  const double t_readers = Median(1, [&] {
    std::vector<std::unique_ptr<search::TNearSearchRes>> rd;
    for (const auto& [w, id] : rec.Ids)
      if (rd.size() < drawn) rd.push_back(ns.GetFeatReaderUnion(30, id, 0, false));
    for (auto sq = collection::GetSaveQueryReader(ns, qid, nullptr); !sq->Eof(); sq->Next(0))
      for (auto& r : rd) {
        r->SkipTo(sq->CurrDocId());
        if (!r->Eof() && r->CurrDocId() == sq->CurrDocId()) r->Next(0);
      }
  });
  std::printf("bare walk of %zu readers: %.1f ms, peak added %lld KiB\n", drawn, t_readers,
              static_cast<long long>(StatusKb("VmHWM") - base2));

  // The sources-by-rubric table against a bare walk of the feature lists.
  std::string srcs, rubrs;
  for (int s = 1; s <= kSources; ++s) srcs += "s" + std::to_string(s) + "\n";
  for (int w = 0; w < kFrequent; ++w) rubrs += "f" + std::to_string(w) + "\n";
  const core::TStringList sp =
      Lines({"use_query=" + qid, "santim_report_src_ft=31", "santim_report_rubr_ft=30",
             "santim_report_src_data=" + srcs, "santim_report_rubr_data=" + rubrs});
  std::string table;
  const double t_santim = Median(reps, [&] { table = analytics::ExecSantimReport(ns, sp); });
  int64_t sum = 0;
  const double t_walk = Median(reps, [&] {
    sum = 0;
    for (auto sq = collection::GetSaveQueryReader(ns, qid, nullptr); !sq->Eof(); sq->Next(0))
      for (auto fs = ns.GetDocSearchRes(sq->CurrDocId(), 0, true); fs && !fs->Eof(); fs->Next())
        sum += fs->CurrFeat().RankTFIDF;
  });
  std::printf("table %zu bytes, rank sum %lld\n", table.size(), static_cast<long long>(sum));
  Report("sources-by-rubric table (one pass)", t_santim, "bare walk", t_walk);
  return 0;
}
