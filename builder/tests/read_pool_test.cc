#include "builder/internal/read_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace builder::internal {
namespace {

using std::chrono::microseconds;

// Jobs queued one at a time and in bursts, while the threads sleep, while
// a woken thread has not run yet and while they are busy: every job runs
// once and in time, on no more threads than the pool has. A wake that got
// lost leaves a job waiting until the pool goes, which the deadline sees.
TEST(ReadPool, EveryJobRunsInTime) {
  struct Case {
    const char* name;
    size_t threads;
    int rounds;
    int burst;     // jobs queued at once each round; 0: 1 to 12 by turns
    int pause_us;  // between rounds, times the round's turn of 0 to 3
    int job_us;    // a job's work, times the job's turn of 0 to 2
  } cases[] = {
      {"a thread of its own", 1, 200, 1, 100, 20},
      {"single jobs onto sleeping threads", 4, 300, 1, 150, 20},
      {"bursts onto sleeping threads", 8, 120, 0, 300, 20},
      {"bursts onto busy threads", 3, 120, 0, 20, 200},
      {"bursts larger than the pool", 2, 60, 12, 0, 50},
      {"quick jobs, no pause", 17, 400, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> ran(static_cast<size_t>(c.rounds) * 12);
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    std::vector<std::future<int>> done;
    {
      TReadPool pool(c.threads);
      int n = 0;
      for (int r = 0; r < c.rounds; ++r) {
        const int burst = c.burst > 0 ? c.burst : 1 + r % 12;
        for (int k = 0; k < burst; ++k, ++n)
          done.push_back(pool.Run([&, n] {
            {
              std::lock_guard<std::mutex> lock(ids_mutex);
              ids.insert(std::this_thread::get_id());
            }
            if (c.job_us > 0) std::this_thread::sleep_for(microseconds(c.job_us * (n % 3)));
            ++ran[static_cast<size_t>(n)];
            return n;
          }));
        if (c.pause_us > 0) std::this_thread::sleep_for(microseconds(c.pause_us * (r % 4)));
      }
      // Before the pool goes: its going wakes every thread.
      for (size_t i = 0; i < done.size(); ++i) {
        ASSERT_EQ(done[i].wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "job " << i << " of " << done.size();
        EXPECT_EQ(done[i].get(), static_cast<int>(i));
      }
    }
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(ran[i], 1) << "job " << i;
    EXPECT_LE(ids.size(), c.threads);
  }
}

// A burst queued onto sleeping threads wakes as many as it has jobs: the
// jobs of a burst wait for each other, so that a thread not woken leaves
// them waiting until the deadline.
TEST(ReadPool, ABurstWakesAThreadAJob) {
  constexpr int kBurst = 8;
  TReadPool pool(kBurst);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> arrived{0};
    std::vector<std::future<bool>> met;
    for (int k = 0; k < kBurst; ++k)
      met.push_back(pool.Run([&arrived] {
        ++arrived;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (arrived < kBurst && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(microseconds(50));
        return arrived == kBurst;
      }));
    for (std::future<bool>& m : met) ASSERT_TRUE(m.get());
    // The threads go back to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(ReadPool, JobsQueuedBeforeThePoolGoesRunAndFailuresReachTheirFutures) {
  std::atomic<int> ran{0};
  std::vector<std::future<void>> done;
  {
    TReadPool pool(2);
    for (int i = 0; i < 40; ++i)
      done.push_back(pool.Run([&ran, i] {
        std::this_thread::sleep_for(microseconds(200));
        ++ran;
        if (i % 10 == 9) throw std::runtime_error("job " + std::to_string(i));
      }));
  }
  EXPECT_EQ(ran, 40);
  for (int i = 0; i < 40; ++i) {
    if (i % 10 == 9)
      EXPECT_THROW(done[static_cast<size_t>(i)].get(), std::runtime_error) << i;
    else
      EXPECT_NO_THROW(done[static_cast<size_t>(i)].get()) << i;
  }
}

}  // namespace
}  // namespace builder::internal
