// The feature-order run of one sort chunk of the index builder, written
// from the chunk in document order: through the order of indexes that
// FeatOrderOfDocOrder gives (the records stay where they are), against the
// records moved into that order first, one swap each, and written straight.
// One chunk as the builder cuts it with the default SortBuff (838,860
// records), documents of 225 words, each word a lemma and a form record,
// ids drawn Zipf-like from 80,000; best of three each, into memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "bench/best_of.h"
#include "builder/srt_unit.h"
#include "core/stream.h"
#include "index/common.h"

int main() {
  constexpr int kRecords = 838860, kWordsPerDoc = 225, kIds = 80000;
  std::mt19937 rng(90);
  std::vector<double> cdf(kIds);
  double sum = 0;
  for (int i = 0; i < kIds; ++i) cdf[static_cast<size_t>(i)] = sum += 1.0 / (i + 1);
  auto zipf = [&] {
    const double u = std::uniform_real_distribution<double>(0, sum)(rng);
    return static_cast<int32_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin()) + 1;
  };
  std::vector<idx::TFeatPosInfo> chunk;
  for (int i = 0; static_cast<int>(chunk.size()) < kRecords; ++i) {
    const int64_t doc = 1 + i / kWordsPerDoc;
    const int32_t pos = i % kWordsPerDoc + 1, id = zipf();
    chunk.push_back({10, id, doc, pos, pos / 12, 1, 99});
    chunk.push_back({30, id + kIds, doc, pos, pos / 12, 1, 99});
  }
  chunk.resize(kRecords);
  const int32_t cnt = kRecords;
  builder::SortFeatSentInfo2(cnt, chunk);
  std::string through_bytes, moved_bytes;
  const double through = bench::BestOfThreeSeconds([&] {
    auto a = chunk;
    const std::vector<uint32_t> order = builder::FeatOrderOfDocOrder(cnt, a);
    core::TMemoryStream out;
    idx::SaveArrayFeatPosInfo(a, cnt, out, false, 8 << 20, order);
    through_bytes.assign(out.Memory(), static_cast<size_t>(out.Size()));
  });
  const double moved = bench::BestOfThreeSeconds([&] {
    auto a = chunk;
    const std::vector<uint32_t> order = builder::FeatOrderOfDocOrder(cnt, a);
    std::vector<uint32_t> dest(order.size());
    for (size_t k = 0; k < order.size(); ++k) dest[order[k]] = static_cast<uint32_t>(k);
    for (size_t i = 0; i < dest.size(); ++i)
      while (dest[i] != i) {
        const uint32_t j = dest[i];
        std::swap(a[i], a[j]);
        std::swap(dest[i], dest[j]);
      }
    core::TMemoryStream out;
    idx::SaveArrayFeatPosInfo(a, cnt, out, false, 8 << 20);
    moved_bytes.assign(out.Memory(), static_cast<size_t>(out.Size()));
  });
  std::printf(
      "feature-order run of %d records: through the order %.1f ms, records moved %.1f ms "
      "(%.2fx), same bytes %s\n",
      cnt, through * 1e3, moved * 1e3, moved / through,
      through_bytes == moved_bytes ? "yes" : "NO");
  return through_bytes == moved_bytes ? 0 : 1;
}
