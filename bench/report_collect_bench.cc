// The cluster collector of the cluster report (clusters by a value index,
// the best documents of each) over N found documents in clusters of three,
// keeping the 100 best clusters with three documents each, on the road the
// server takes: a written index folder of N documents that all hold the word
// "all" (its stored rank varies by document), a value index of cluster ids,
// the query run over the collection's indexes as the cluster report runs it
// (reports::ExecOverIndexes) and the collector fed from that stream and the
// collection's value and feature readers. Beside it: draining the same
// stream and value index alone (record by record, and a run of hits and
// their values at a time, as the collectors read), the value-cluster form (clusters ordered by
// their best document) over the same stream, and Xapian's set_collapse_key
// on the same data (bench/report_collect_peer.py).
// Each line ends with a digest of the answer (clusters, weights, counts,
// members), to compare two builds by.
//   report_collect_bench [REPEATS [DATA_DIR [PART]]]
// DATA_DIR keeps the written folders for the next run (default: a
// temporary folder, removed at the end). PART, for a profiler, runs one
// part alone at 10^6 hits: "collector", "best" (the value-cluster form),
// "drain" or "runs" (the drain a run of hits at a time).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/testing/test_index_writer.h"
#include "reports/report_request.h"
#include "search/top_docs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPer = 3, kKeep = 3, kTop = 100;
constexpr int32_t kClustType = 64;

std::map<std::string, double> Peer(int n) {
  std::map<std::string, double> out;
  const std::string cmd = "/usr/bin/python3 '" + std::string(VOSTREL_SOURCE_DIR) +
                          "/bench/report_collect_peer.py' " + std::to_string(n) + " " +
                          std::to_string(kPer) + " " + std::to_string(kKeep) + " " +
                          std::to_string(kTop);
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char name[64];
  double v = 0;
  while (std::fscanf(pipe, "%63s %lf", name, &v) == 2) out[name] = v;
  pclose(pipe);
  return out;
}

// FNV-1a over every kept cluster (id, weight bits, count) and member (id,
// weight bits, window): equal digests, equal answers.
uint64_t Digest(search::TTopDocs& top) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int b = 0; b < 8; ++b) {
      h ^= (v >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (top.First(); !top.Eof(); top.Next(0)) {
    const search::TDocInfo& r = *top.GetCurrDoc();
    mix(static_cast<uint64_t>(r.DocId));
    mix(std::bit_cast<uint64_t>(r.RankRes));
    mix(static_cast<uint64_t>(r.MinWindow));
    for (int32_t m = 0; m < top.GetGetDocForClustCount(); ++m) {
      const search::TDocInfo d = top.GetGetDocForClust(m);
      mix(static_cast<uint64_t>(d.DocId));
      mix(std::bit_cast<uint64_t>(d.RankRes));
      mix(static_cast<uint64_t>(d.MinWinPos));
    }
  }
  return h;
}

// The stored rank of "all" in document d: what the peer gives as its WDF,
// or three values equal in pairs (members of equal weight tie).
uint8_t RankOf(int64_t d, bool tied) {
  return static_cast<uint8_t>(tied ? 1 + (d / 2) % 3 : 1 + (d * 7919) % 97);
}

// A collection of one index folder of n documents under dir (written unless
// a finished one is there): document d holds "all" and a few words of its
// own, and its cluster id, (d - 1) / kPer, in the value index of type
// kClustType.
void WriteCollection(const fs::path& dir, int n, bool tied) {
  if (fs::exists(dir / "done")) return;
  fs::remove_all(dir);
  const fs::path folder = dir / "main/IDX_0";
  idx::test_support::TTestIndexRecord rec;
  rec.DocRankOf = [tied](const std::string& w, idx::TDocId d) {
    return w == "all" ? RankOf(d, tied) : uint8_t{50};
  };
  const double t0 = bench::NowSeconds();
  idx::test_support::WriteTestIndex(
      folder.string(), static_cast<size_t>(n),
      [](size_t d) { return "docs/d" + std::to_string(d + 1) + ".txt"; },
      [](size_t d) { return "w" + std::to_string(d % 1000) + " all w" + std::to_string(d % 7); },
      rec);
  std::string values;
  for (int64_t d = 1; d <= n; ++d)
    values += idx::EncodeDopSingleRecord('L', d, {0, (d - 1) / kPer, 0});
  std::ofstream(folder / idx::DopIndFileName(kClustType), std::ios::binary) << values;
  {
    std::ifstream in(folder / "idx_descr.txt");
    std::string descr(std::istreambuf_iterator<char>(in), {});
    std::ofstream(folder / "idx_descr.txt", std::ios::binary)
        << descr << "FEAT_TYPE=" << kClustType << ",CLU,L,\n";
  }
  fs::create_directories(dir / "sq");
  fs::create_directories(dir / "prog");
  std::ofstream(dir / "done") << "all=" << rec.Ids.at("all") << "\n";
  std::fprintf(stderr, "index of %d documents written in %.1f s\n", n, bench::NowSeconds() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::optional<core::testing::TempDir> temp;
  fs::path data;
  if (argc > 2) {
    data = argv[2];
  } else {
    temp.emplace();
    data = temp->path();
  }
  // The last run gives documents ranks of three values, equal in pairs, so
  // that members of equal weight tie (no peer: Xapian's weights differ).
  const struct {
    int n;
    bool tied;
  } runs[] = {{100000, false}, {1000000, false}, {1000000, true}};
  const std::string part = argc > 3 ? argv[3] : "";
  auto runs_part = [&part](const char* name, int n, bool tied) {
    return part.empty() || (part == name && n == 1000000 && !tied);
  };
  for (const auto [n, tied] : runs) {
    if (!part.empty() && (n != 1000000 || tied)) continue;
    const fs::path dir = data / (std::to_string(n) + (tied ? "-tied" : ""));
    WriteCollection(dir, n, tied);
    std::string all;
    std::ifstream(dir / "done") >> all;
    const std::string query = "$30_" + all.substr(all.find('=') + 1);
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (dir / "sq").string());
    conn.Add("KEX=localhost:1");
    collection::TManyNearSearcher ns((dir / "prog/Vostrel.ini").string(), ini, conn, 100,
                                     (dir / "main").string(), (dir / "prog").string());
    auto found = [&] { return reports::ExecOverIndexes(ns, query, true, ""); };
    int32_t clusters = 0, full_docs = 0;
    uint64_t digest = 0;
    const double ours = !runs_part("collector", n, tied) ? NAN : bench::Median(reps, [&] {
      auto stream = found();
      auto fr = ns.GetFullFeatReaderUnion(kClustType, -1);
      auto v = ns.GetDocDopIndReader(kClustType, true);
      int32_t full_clust = 0;
      search::TTopDocs top(0, static_cast<uint16_t>(kClustType), fr.get(), nullptr, v.get(),
                           nullptr, nullptr, stream.get(), kTop, kKeep, false, full_docs,
                           full_clust, -1.0, 1);
      clusters = top.GetCount();
      digest = Digest(top);
    });
    int32_t by_best_count = 0, by_best_clusters = 0;
    uint64_t by_best_digest = 0;
    const double by_best = !runs_part("best", n, tied) ? NAN : bench::Median(reps, [&] {
      auto stream = found();
      auto v = ns.GetDocDopIndReader(kClustType, true);
      int32_t full = 0;
      search::TTopDocs top(v.get(), stream.get(), kTop, kKeep, full, by_best_clusters, -1.0);
      by_best_count = top.GetCount();
      by_best_digest = Digest(top);
    });
    int64_t drained = 0;
    const double bare = !runs_part("drain", n, tied) ? NAN : bench::Median(reps, [&] {
      auto stream = found();
      // As the collector asks: no record's first occurrence is read.
      stream->DeferOccurrences();
      auto v = ns.GetDocDopIndReader(kClustType, true);
      int64_t sum = 0;
      drained = 0;
      for (; !stream->Eof(); stream->Next(0)) {
        const int64_t id = stream->GetCurrDoc()->DocId;
        while (!v->Eof() && v->CurrentDoc() < id) v->Next(id);
        if (!v->Eof() && v->CurrentDoc() == id) sum += v->CurrValueI64();
        ++drained;
      }
      if (sum < 0) std::abort();
    });
    // The same read a run at a time, as the collectors now read it.
    int64_t drained_runs = 0;
    const double bare_runs = !runs_part("runs", n, tied) ? NAN : bench::Median(reps, [&] {
      auto stream = found();
      stream->DeferOccurrences();
      auto v = ns.GetDocDopIndReader(kClustType, true);
      auto hits = std::make_unique<search::THitBatch>();
      auto values = std::make_unique<idx::TDopLookup>();
      int64_t sum = 0;
      drained_runs = 0;
      for (stream->NextHits(*hits); hits->N > 0; stream->NextHits(*hits)) {
        v->Lookup(hits->DocId, hits->N, idx::TDopIndReaderUnion::TStep::kAfterFound, *values);
        for (int32_t i = 0; i < hits->N; ++i)
          if (values->On[i]) sum += values->I64[i];
        drained_runs += hits->N;
      }
      if (sum < 0) std::abort();
    });
    const auto peer = tied || !part.empty() ? std::map<std::string, double>{} : Peer(n);
    const double xap = peer.count("seconds") ? peer.at("seconds") * 1000 : NAN;
    std::printf(
        "%8d hits%s: collector %8.1f ms (%d clusters), bare drain %7.1f ms (ratio %.2f), "
        "Xapian collapse %8.1f ms (%g clusters; ours/Xapian %.2f), %5.0f ns a hit, "
        "digest %016llx\n",
        n, tied ? " (tied)" : "", ours, clusters, bare, ours / bare, xap,
        peer.count("clusters") ? peer.at("clusters") : NAN, ours / xap, ours * 1e6 / n,
        static_cast<unsigned long long>(digest));
    std::printf(
        "%8d hits%s: clusters by their best document %8.1f ms (%d clusters of %d), digest "
        "%016llx; %d found, %lld drained\n",
        n, tied ? " (tied)" : "", by_best, by_best_count, by_best_clusters,
        static_cast<unsigned long long>(by_best_digest), full_docs,
        static_cast<long long>(drained));
    std::printf("%8d hits%s: bare drain by runs %7.1f ms (%lld drained; collector / it %.2f)\n", n,
                tied ? " (tied)" : "", bare_runs, static_cast<long long>(drained_runs),
                ours / bare_runs);
  }
  return 0;
}
