// TDocTopNFilter against std::partial_sort (on a copy of the whole stream)
// and a bounded std::priority_queue (min-heap of the kept ranks), on 10^6
// random ranks, N = 100 and 1,000. Prints each time and the ratio to the
// filter; the three results are checked to agree.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "core/typed_list.h"
#include "query/doc_top_n.h"

// Runs three top-N selections over one rank array and times each as a median of seven runs. The
// fixed seed gives every run of the program the same ranks. Each selection leaves its ranks in its
// own vector, highest first, and the timings for an N are printed only once the three vectors
// match.
int main() {
  constexpr int kDocs = 1'000'000;
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> dist(0, 1);
  std::vector<double> ranks(kDocs);
  for (double& r : ranks) r = dist(gen);
  for (const int n : {100, 1000}) {
    std::vector<float> a, b, c;
    const double t_filter = bench::Median(7, [&] {
      query::TDocTopNFilter f(n);
      for (int i = 0; i < kDocs; ++i) f.AddDoc(i + 1, ranks[i]);
      core::TDocIdList ids;
      core::TSingleList rs;
      f.GetResultDocs(ids, rs);
      // The lambda runs seven times, so without clearing, a would hold 7 * n ranks.
      a.clear();
      for (int32_t i = 0; i < rs.Count(); ++i) a.push_back(rs[i]);
    });
    const double t_partial = bench::Median(7, [&] {
      // Rebuilt in every run because partial_sort reorders it; the copy is part of the measured
      // time.
      std::vector<std::pair<double, int64_t>> all(kDocs);
      for (int i = 0; i < kDocs; ++i) all[i] = {ranks[i], i + 1};
      std::partial_sort(all.begin(), all.begin() + n, all.end(), std::greater<>());
      b.clear();
      for (int i = 0; i < n; ++i) b.push_back(static_cast<float>(all[i].first));
    });
    const double t_heap = bench::Median(7, [&] {
      // std::greater puts the smallest kept rank on top, the one to evict. With n = 2 and ranks
      // 0.3, 0.9, 0.5, the last replaces 0.3.
      std::priority_queue<std::pair<double, int64_t>, std::vector<std::pair<double, int64_t>>,
                          std::greater<>>
          q;
      for (int i = 0; i < kDocs; ++i) {
        if (static_cast<int>(q.size()) < n) {
          q.emplace(ranks[i], i + 1);
        } else if (ranks[i] >= q.top().first) {
          q.pop();
          q.emplace(ranks[i], i + 1);
        }
      }
      c.clear();
      for (; !q.empty(); q.pop()) c.push_back(static_cast<float>(q.top().first));
      // The heap pops in ascending order, 0.5 then 0.9, so c is reversed to match a and b.
      std::reverse(c.begin(), c.end());
    });
    // Compares ranks as floats, not ids, so a different choice among equal ranks passes.
    if (a != b || a != c) {
      std::printf("results differ for N = %d\n", n);
      return 1;
    }
    std::printf(
        "N = %4d, 10^6 ranks: TDocTopNFilter %.2f ms, partial_sort %.2f ms (x%.2f), "
        "priority_queue %.2f ms (x%.2f)\n",
        n, t_filter, t_partial, t_partial / t_filter, t_heap, t_heap / t_filter);
  }
  return 0;
}
