// A sort of one vector cut into parts that are sorted on threads of their
// own and merged back pairwise, also on threads: the name and id sorts of
// the steps after the first pass (80,000 features of the road, 20-30 ms on
// one thread) stood alone on the critical path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <iterator>
#include <system_error>
#include <vector>

namespace builder::internal {

// Sorts [first, last) by less, in at most parts parts of min_part elements
// or more. Stable (as std::stable_sort) when stable is set; otherwise
// elements that tie come in any order, as with std::sort. A thread that
// cannot be started leaves its work to the calling thread; the first
// exception in part order is raised once every thread has ended.
template <class It, class Less>
void ParallelSort(It first, It last, Less less, size_t parts, bool stable, size_t min_part = 8192) {
  const size_t n = static_cast<size_t>(std::distance(first, last));
  parts = std::clamp<size_t>(std::min(parts, n / std::max<size_t>(min_part, 1)), 1, 64);
  auto sort_part = [&less, stable](It a, It b) {
    if (stable)
      std::stable_sort(a, b, less);
    else
      std::sort(a, b, less);
  };
  if (parts == 1) {
    sort_part(first, last);
    return;
  }
  std::vector<It> bounds;
  for (size_t i = 0; i <= parts; ++i)
    bounds.push_back(first + static_cast<std::ptrdiff_t>(n * i / parts));
  // Runs the calls [0, count) of fn, all but the first on threads of their
  // own; their exceptions come out in call order once all are done (a
  // future of std::async waits for its thread when it goes).
  auto run_all = [](size_t count, const auto& fn) {
    std::vector<std::future<void>> done;
    done.reserve(count);
    std::exception_ptr first_error;
    for (size_t k = 1; k < count; ++k) {
      try {
        done.push_back(std::async(std::launch::async, fn, k));
      } catch (const std::system_error&) {
        std::promise<void> here;
        try {
          fn(k);
          here.set_value();
        } catch (...) {
          here.set_exception(std::current_exception());
        }
        done.push_back(here.get_future());
      }
    }
    try {
      fn(0);
    } catch (...) {
      first_error = std::current_exception();
    }
    for (std::future<void>& f : done) {
      try {
        f.get();
      } catch (...) {
        if (!first_error) first_error = std::current_exception();
      }
    }
    if (first_error) std::rethrow_exception(first_error);
  };
  run_all(parts, [&](size_t k) { sort_part(bounds[k], bounds[k + 1]); });
  // Neighbouring parts merge in turn, the earlier one first, so that ties
  // keep their order.
  for (size_t width = 1; width < parts; width *= 2) {
    const size_t pairs = (parts + 2 * width - 1) / (2 * width);
    run_all(pairs, [&](size_t k) {
      const size_t lo = 2 * width * k, mid = lo + width;
      if (mid >= parts) return;
      const size_t hi = std::min(parts, mid + width);
      std::inplace_merge(bounds[lo], bounds[mid], bounds[hi], less);
    });
  }
}

}  // namespace builder::internal
