// Decoding speed of posting lists: 10 million entries with Zipf-distributed
// document-id gaps and 1..8 positions each, written to real files in the
// three packings, read back through TBuffFileStream and TStreamReader with a
// 64 KiB and a 4 MiB cache. The figure is entries + occurrences per second
// and its ratio to a bare LEB128 decode loop over the same packing-2 bytes
// in memory, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/stream.h"
#include "index/stream_reader.h"

namespace {

constexpr int64_t kEntries = 10'000'000;
// Passed to both the writer and the reader, which must agree on which fields an entry holds.
constexpr bool kRank = true, kPos = true;

// The arrays run in parallel: entry i owns the next pos_counts[i] elements of positions. No start
// offsets are kept, so positions can only be walked from the front with a running index.
struct Corpus {
  std::vector<int64_t> doc_ids;
  std::vector<uint8_t> pos_counts;
  std::vector<int32_t> positions;  // all occurrences, entry after entry
  int64_t items = 0;               // entries + occurrences
  std::string files[3];
  int64_t lens[3] = {};
  std::string pack2_bytes;
};

// Zipf(s) over 1..n by inverse transform on the cumulative table.
class Zipf {
 public:
  // Dividing by the total makes the last element exactly 1. With n = 2 and s = 1 the sums 1 and
  // 1.5 become 0.667 and 1.
  Zipf(int n, double s) : cdf_(static_cast<size_t>(n)) {
    double sum = 0;
    for (int k = 1; k <= n; ++k) cdf_[static_cast<size_t>(k - 1)] = (sum += 1.0 / std::pow(k, s));
    for (double& c : cdf_) c /= sum;
  }
  // Takes the first table element not below u. As the last one is 1, a match always exists and the
  // result stays within 1..n; in the two-element table above, u = 0.7 gives 2.
  int operator()(std::mt19937_64& rng) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return static_cast<int>(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin()) + 1;
  }

 private:
  std::vector<double> cdf_;
};

Corpus& GetCorpus() {
  // The first benchmark to ask pays for generating the data and writing the files, before its
  // timed loop starts; later calls return the same object.
  static Corpus c = [] {
    Corpus c;
    // The fixed seed repeats the same corpus on each run of the same build, so rates stay
    // comparable.
    std::mt19937_64 rng(42);
    Zipf gaps(1 << 16, 1.1), counts(8, 1.5), pos_gaps(1000, 1.0);
    c.doc_ids.reserve(kEntries);
    c.pos_counts.reserve(kEntries);
    int64_t doc = 0;
    for (int64_t i = 0; i < kEntries; ++i) {
      // A gap is at least 1, so document ids strictly increase.
      doc += gaps(rng);
      c.doc_ids.push_back(doc);
      const int n = counts(rng);
      c.pos_counts.push_back(static_cast<uint8_t>(n));
      // Positions restart for each entry. Eight gaps of at most 1000 keep them within 8000.
      int32_t pos = 0;
      for (int k = 0; k < n; ++k) c.positions.push_back(pos += pos_gaps(rng));
    }
    c.items = kEntries + static_cast<int64_t>(c.positions.size());
    const std::filesystem::path dir = std::filesystem::path(VOSTREL_BINARY_DIR) / "bench_data";
    std::filesystem::create_directories(dir);
    for (int pack = 0; pack <= 2; ++pack) {
      c.files[pack] = (dir / ("postings_pack" + std::to_string(pack) + ".dat")).string();
      core::TFileStream f(c.files[pack], core::fmCreate);
      idx::TStreamReader w(idx::TDataAction::daWrite, &f, 0, 0, static_cast<uint8_t>(pack), 0,
                           4 << 20);
      // Runs on across entries and restarts for each packing, so all three files hold the same
      // postings.
      size_t p = 0;
      for (int64_t i = 0; i < kEntries; ++i) {
        const int n = c.pos_counts[static_cast<size_t>(i)];
        w.WriteDocFeatInfo2({c.doc_ids[static_cast<size_t>(i)], 50, n}, kRank, kPos);
        for (int k = 0; k < n; ++k) w.WriteFeatDocSent2({c.positions[p++], 1, 1}, false, false);
      }
      w.Close();
      // Read after Close and later handed to the reader as the end of its data. Packing 1 takes it
      // from the file stream, the other two from the writer.
      c.lens[pack] = pack == 1 ? f.Position() : w.FPosition();
    }
    core::TMemoryStream m;
    m.LoadFromFile(c.files[2]);
    c.pack2_bytes = m.Data();
    std::printf("corpus: %lld entries, %lld items; bytes pack0 %lld, pack1 %lld, pack2 %lld\n",
                static_cast<long long>(kEntries), static_cast<long long>(c.items),
                static_cast<long long>(c.lens[0]), static_cast<long long>(c.lens[1]),
                static_cast<long long>(c.lens[2]));
    return c;
  }();
  return c;
}

void BM_DecodePostings(benchmark::State& state) {
  Corpus& c = GetCorpus();
  const int pack = static_cast<int>(state.range(0));
  const auto cache = static_cast<uint32_t>(state.range(1));
  int64_t sum = 0;
  for (auto _ : state) {
    // File and reader are opened anew in each iteration, so every pass starts with an empty reader
    // cache and its filling is part of the time.
    core::TBuffFileStream f(c.files[pack], core::fmOpenRead | core::fmShareDenyWrite, 1 << 20);
    idx::TStreamReader r(idx::TDataAction::daRead, &f, 0, c.lens[pack], static_cast<uint8_t>(pack),
                         0, cache);
    for (int64_t i = 0; i < kEntries; ++i) {
      const idx::TDocFeatInfo2 e = r.ReadDocFeatInfo2(kRank, kPos);
      sum += e.DocId;
      // Exactly PosCnt positions must be consumed here, or the next entry would be read from the
      // middle of this one.
      for (int32_t k = 0; k < e.PosCnt; ++k) sum += r.ReadDocPosSentLen(false, false).Pos;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * c.items);
}
// Three packings times two cache sizes give six runs of three full passes each.
BENCHMARK(BM_DecodePostings)
    ->ArgsProduct({{0, 1, 2}, {64 << 10, 4 << 20}})
    ->ArgNames({"pack", "cache"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The bare loop: the same packing-2 layout decoded straight from memory.
void BM_BareLeb128(benchmark::State& state) {
  Corpus& c = GetCorpus();
  const auto* begin = reinterpret_cast<const unsigned char*>(c.pack2_bytes.data());
  int64_t sum = 0;
  for (auto _ : state) {
    const unsigned char* p = begin;
    // Low seven bits come first, and a set high bit means another byte follows: AC 02 gives 44 +
    // (2 << 7) = 300.
    auto varint = [&p] {
      uint64_t v = 0;
      for (int shift = 0;; shift += 7) {
        const uint64_t b = *p++;
        v |= (b & 0x7f) << shift;
        if (b < 0x80) return v;
      }
    };
    int64_t doc = 0;
    for (int64_t i = 0; i < kEntries; ++i) {
      // An entry is the document gap, the position count, one plain byte, then the position gaps.
      // The loop ends by entry count, not by buffer size.
      doc += static_cast<int64_t>(varint());
      const auto n = static_cast<int32_t>(varint());
      sum += *p++ + doc;
      int32_t pos = 0;
      // The right-hand assignment runs first, so sum receives absolute positions: gaps 3 and 4 add
      // 3 and 7.
      for (int32_t k = 0; k < n; ++k) sum += pos += static_cast<int32_t>(varint());
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * c.items);
}
BENCHMARK(BM_BareLeb128)->Unit(benchmark::kMillisecond)->Iterations(3);

// Collects items/s per run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only records the rates, then forwards the runs so the usual console table still appears.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Ratios wait until here because the bare loop is registered last. If a filter leaves it out,
  // bare stays 0 and no ratios are printed. A ratio above 1 means the reader is slower: 400
  // against 100 M items/s prints 4.00x.
  void Finalize() override {
    ConsoleReporter::Finalize();
    double bare = 0;
    for (auto& [name, rate] : rates_)
      if (name.find("BareLeb128") != std::string::npos) bare = rate;
    if (bare <= 0) return;
    std::printf("\nbare LEB128 loop: %.1f M items/s\n", bare / 1e6);
    for (auto& [name, rate] : rates_)
      if (name.find("DecodePostings") != std::string::npos)
        std::printf("%-45s %7.1f M items/s   bare/this = %.2fx\n", name.c_str(), rate / 1e6,
                    bare / rate);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that RatioReporter can be passed in.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
