// Timing of the plain benchmark programs: the median or the best of repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace bench {

// Seconds on the steady clock, for intervals.
inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The median time of reps runs of f, in milliseconds.
template <class F>
double Median(int reps, F f) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    t.push_back(Ms(std::chrono::steady_clock::now() - t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The shortest time of reps runs of f, in milliseconds: on a shared machine
// the other processes only ever add time.
template <class F>
double Best(int reps, F f) {
  double best = 0;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = Ms(std::chrono::steady_clock::now() - t0);
    if (i == 0 || t < best) best = t;
  }
  return best;
}

// The least CPU time of the process over reps runs of f, in milliseconds:
// how peers timed by their CPU time (time.process_time) are met on a
// loaded machine, where the wall clock also counts the time others run.
template <class F>
double BestCpu(int reps, F f) {
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  double best = 0;
  for (int i = 0; i < reps; ++i) {
    const double t0 = now();
    f();
    const double t = now() - t0;
    if (i == 0 || t < best) best = t;
  }
  return best;
}

}  // namespace bench
