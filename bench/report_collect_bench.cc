// The cluster collector of the cluster report (clusters by a value index,
// the best documents of each) over N found documents in clusters of three,
// keeping the 100 best clusters with three documents each, against draining
// the same stream and value index alone and against Xapian's
// set_collapse_key on the same data (bench/report_collect_peer.py):
// Each line ends with a digest of the answer (clusters, weights, counts,
// members), to compare two builds by.
//   report_collect_bench [REPEATS]
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "core/stream.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "search/tests/test_stream.h"
#include "search/top_docs.h"

namespace {

constexpr int kPer = 3, kKeep = 3, kTop = 100;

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

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The last run gives documents ranks of three values, equal in pairs, so
  // that members of equal weight tie (no peer: Xapian's weights differ).
  const struct {
    int n;
    bool tied;
  } runs[] = {{100000, false}, {1000000, false}, {1000000, true}};
  for (const auto [n, tied] : runs) {
    std::vector<search::testing::TestDoc> docs;
    std::string file;
    for (int64_t i = 1; i <= n; ++i) {
      docs.push_back({i, {{1}}, tied ? (1 + (i / 2) % 3) / 4.0 : (1 + (i * 7919) % 97) / 100.0});
      file += idx::EncodeDopSingleRecord('L', i, {0, (i - 1) / kPer, 0});
    }
    search::testing::TTestStream stream("t", docs);
    core::TMemoryStream ms;
    ms.WriteString(file);
    auto values = [&] {
      ms.Seek(0, core::TSeekOrigin::soBeginning);
      std::vector<std::unique_ptr<idx::TDopIndReader>> readers;
      readers.push_back(std::make_unique<idx::TDopIndReader>(&ms, "L", nullptr));
      return std::make_unique<idx::TDopIndReaderUnion>(std::move(readers), false);
    };
    int32_t clusters = 0;
    uint64_t digest = 0;
    const double ours = bench::Median(reps, [&] {
      stream.First();
      auto v = values();
      int32_t full = 0, full_clust = 0;
      search::TTopDocs top(0, 64, nullptr, nullptr, v.get(), nullptr, nullptr, &stream, kTop, kKeep,
                           false, full, full_clust, -1.0, 1);
      clusters = top.GetCount();
      digest = Digest(top);
    });
    const double bare = bench::Median(reps, [&] {
      stream.First();
      auto v = values();
      int64_t sum = 0;
      for (; !stream.Eof(); stream.Next(0)) {
        const int64_t id = stream.GetCurrDoc()->DocId;
        while (!v->Eof() && v->CurrentDoc() < id) v->Next(id);
        if (!v->Eof() && v->CurrentDoc() == id) sum += v->CurrValueI64();
      }
      if (sum < 0) std::abort();
    });
    const auto peer = tied ? std::map<std::string, double>{} : Peer(n);
    const double xap = peer.count("seconds") ? peer.at("seconds") * 1000 : NAN;
    std::printf(
        "%8d hits%s: collector %8.1f ms (%d clusters), bare drain %7.1f ms (ratio %.2f), "
        "Xapian collapse %8.1f ms (%g clusters; ours/Xapian %.2f), %5.0f ns a hit, "
        "digest %016llx\n",
        n, tied ? " (tied)" : "", ours, clusters, bare, ours / bare, xap,
        peer.count("clusters") ? peer.at("clusters") : NAN, ours / xap, ours * 1e6 / n,
        static_cast<unsigned long long>(digest));
  }
  return 0;
}
