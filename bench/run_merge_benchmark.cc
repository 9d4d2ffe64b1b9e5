// The k-way merge of the index builder's run files against
// std::priority_queue over the same records (16 runs of 1,000,000
// occurrence records each), and the in-memory chunk sort against std::sort
// of a copy, best of three each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <queue>
#include <random>

#include "bench/best_of.h"
#include "builder/srt_unit.h"
#include "core/stream.h"
#include "index/common.h"

// Seeded random records feed two timings: a sort of one unsorted run, then a merge of all the runs
// once each is sorted in place. The order matters, since sorting the runs first would hand the
// sort timings ordered input. The merge reads its runs from files in a temporary folder, while its
// rival walks the same vectors in memory, and both count the records they yield for the report on
// stderr.
int main() {
  constexpr int kRuns = 16, kPerRun = 1000000;
  std::mt19937 rng(3);
  std::vector<std::vector<idx::TFeatPosInfo>> runs(kRuns);
  for (auto& r : runs) {
    for (int i = 0; i < kPerRun; ++i)
      r.push_back(idx::TFeatPosInfo{
          static_cast<uint16_t>(10 + rng() % 3 * 10), static_cast<int32_t>(rng() % 200000),
          static_cast<int64_t>(rng() % 100000), static_cast<int32_t>(rng() % 5000),
          static_cast<int32_t>(rng() % 300), 1, 50});
  }
  // The copy is made inside the timer here and for std::sort alike, so the ratio compares copy
  // plus sort.
  const double ours_sort = bench::BestOfThreeSeconds([&] {
    auto copy = runs[0];
    builder::SortFeatPosInfo2(static_cast<int32_t>(copy.size()), copy);
  });
  const double std_sort = bench::BestOfThreeSeconds([&] {
    auto copy = runs[0];
    std::sort(copy.begin(), copy.end(), [](const idx::TFeatPosInfo& a, const idx::TFeatPosInfo& b) {
      return builder::FeatPosLess(a, b, builder::TSrtType::stFeatDocPos);
    });
  });
  for (auto& r : runs) builder::SortFeatPosInfo2(static_cast<int32_t>(r.size()), r);
  const std::string dir =
      std::filesystem::temp_directory_path() / ("run_merge_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Each stream leaves scope before the next opens, and the writing stays outside the merge timer.
  auto write_runs = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < kRuns; ++i) {
      names.push_back(dir + "/run" + std::to_string(i));
      core::TFileStream f(names.back(), core::fmCreate);
      idx::SaveArrayFeatPosInfo(runs[static_cast<size_t>(i)], kPerRun, f, false, 64 << 20);
    }
    return names;
  };
  int64_t n1 = 0, n2 = 0;
  double merge = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    const std::vector<std::string> names = write_runs();
    const auto t0 = std::chrono::steady_clock::now();
    // units owns the readers and ptrs only borrows them; both are declared before m so that they
    // outlive it. Opening the files is timed, destroying the readers is not.
    std::vector<std::unique_ptr<builder::TSrtUnit>> units;
    std::vector<builder::TSrtUnit*> ptrs;
    for (const std::string& n : names) {
      units.push_back(std::make_unique<builder::TSrtUnit>(n, false));
      ptrs.push_back(units.back().get());
    }
    builder::TFeatInfoSearch m(ptrs, builder::TSrtType::stFeatDocPos);
    n1 = 0;
    for (; !m.Eof(); m.Next()) ++n1;
    merge = std::min(merge,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double pq = bench::BestOfThreeSeconds([&] {
    using Item = std::pair<idx::TFeatPosInfo, int>;
    // The arguments are swapped because priority_queue keeps its greatest item on top: reversed,
    // the top is the smallest record.
    auto cmp = [](const Item& a, const Item& b) {
      return builder::FeatPosLess(b.first, a.first, builder::TSrtType::stFeatDocPos);
    };
    std::priority_queue<Item, std::vector<Item>, decltype(cmp)> q(cmp);
    std::vector<size_t> at(kRuns, 0);
    for (int i = 0; i < kRuns; ++i) q.push({runs[static_cast<size_t>(i)][0], i});
    n2 = 0;
    while (!q.empty()) {
      // The run number is copied out first, as pop() ends the life of the item top() refers to.
      const int r = q.top().second;
      q.pop();
      ++n2;
      // Record 0 was queued at the start, so the index advances before use: 999999 is the last one
      // pushed, and at 1000000 the run drops out.
      if (++at[static_cast<size_t>(r)] < static_cast<size_t>(kPerRun))
        q.push({runs[static_cast<size_t>(r)][at[static_cast<size_t>(r)]], r});
    }
  });
  std::fprintf(
      stderr,
      "sort of %d records: ours %.3f s, std::sort %.3f s (ratio %.2f); merge of %d runs (%lld "
      "records) "
      "from files %.3f s, std::priority_queue in memory %.3f s (ratio %.2f, %lld records)\n",
      kPerRun, ours_sort, std_sort, ours_sort / std_sort, kRuns, static_cast<long long>(n1), merge,
      pq, merge / pq, static_cast<long long>(n2));
  std::filesystem::remove_all(dir);
  return 0;
}
