// Calls spread over a few threads, for work that is mostly the kernel's:
// deleting the large temporary files of a step frees their cached pages,
// about a millisecond for every few megabytes, on the thread that asks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <vector>

namespace builder::internal {

// fn(i) for every i in [0, n), on up to `threads` threads, the calling one
// among them; returns when all are done. The first exception thrown is
// raised once every call has ended.
template <class TFn>
void ParallelFor(size_t n, size_t threads, const TFn& fn) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
  };
  std::vector<std::future<void>> helpers;
  const size_t extra = std::min(threads, n) > 1 ? std::min(threads, n) - 1 : 0;
  for (size_t t = 0; t < extra; ++t) helpers.push_back(std::async(std::launch::async, work));
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& h : helpers) {
    try {
      h.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace builder::internal
