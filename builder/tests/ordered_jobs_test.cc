#include "builder/internal/ordered_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/testing/temp_dir.h"

namespace builder::internal {
namespace {

struct TJob {
  int Number = 0;
  std::string Bytes;
  TChainLink Place;
  int64_t At = -1;
  void Clear() {
    Bytes.clear();
    At = -1;
  }
};

// Jobs of uneven sizes, the later ones quicker, write their bytes where the
// chain puts them: the file is the jobs' bytes one after the other, and each
// job's offset is the one the filling thread counts when it lays them out.
// A job that fails passes its failure to every later one (none waits for
// ever), and the first failure in job order is the one raised; a write
// that fails raises what the buffered file stream raised for these files.
TEST(OrderedJobs, WorkersWriteWhereTheChainSays) {
  struct Case {
    const char* name;
    int jobs;
    int fail_at;       // -1: none
    bool write_fails;  // fail_at fails in its write, after it passed its end on
  } cases[] = {{"all well", 40, -1, false},
               {"the first fails", 12, 0, false},
               {"one in the middle", 30, 9, false},
               {"a write fails", 30, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::testing::TempDir dir;
    const std::string path = dir / "out.dat";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    TOffsetChain chain(5);
    std::string want(5, '\0');
    int64_t laid_out = 5;
    std::vector<int64_t> offsets;
    auto run = [&](TJob& job) {
      try {
        // Later jobs finish their work first.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * ((job.Number * 7) % 5)));
        const bool fails = job.Number == c.fail_at;
        if (fails && !c.write_fails) throw std::runtime_error("job " + std::to_string(job.Number));
        job.At = TOffsetChain::Take(&job.Place, static_cast<int64_t>(job.Bytes.size()));
        WriteAt(fails ? read_only : fd, job.Bytes.data(), job.Bytes.size(), job.At);
      } catch (...) {
        TOffsetChain::Fail(&job.Place);
        throw;
      }
    };
    auto finish = [&](TJob& job) {
      EXPECT_EQ(job.At, laid_out) << "job " << job.Number;
      offsets.push_back(job.At);
      laid_out += static_cast<int64_t>(job.Bytes.size());
    };
    std::string error;
    try {
      TOrderedJobs<TJob> jobs(3, run, finish);
      for (int k = 0; k < c.jobs; ++k) {
        TJob& job = jobs.Filling();
        job.Number = k;
        job.Bytes.assign(static_cast<size_t>(1 + (k * 37) % 300), static_cast<char>('a' + k % 26));
        want += job.Bytes;
        chain.Attach(&job.Place);
        jobs.Submit();
      }
      jobs.FinishAll();
    } catch (const std::exception& e) {
      error = e.what();
    }
    ::close(fd);
    ::close(read_only);
    if (c.fail_at < 0) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(offsets.size(), static_cast<size_t>(c.jobs));
      EXPECT_TRUE(core::testing::ReadFile(path) == want);
    } else {
      EXPECT_EQ(error, c.write_fails ? "Write Buffer error!" : "job " + std::to_string(c.fail_at));
      EXPECT_EQ(offsets.size(), static_cast<size_t>(c.fail_at));
    }
  }
}

// The jobs run on threads kept for the object's life, one a job in flight
// at most, each job once; jobs still queued when the filling thread gives
// up (an error of its own) run before the object is gone.
TEST(OrderedJobs, KeptThreadsRunEveryJobOnce) {
  struct TCase {
    size_t workers;
    int jobs;
    int abandon_after;  // -1: all finished
  } cases[] = {{3, 200, -1}, {0, 20, -1}, {5, 60, 17}, {1, 9, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.jobs) + " jobs");
    // Threads are counted by a mark of their own, not by id: the ids of
    // threads that have ended are given again.
    const int this_case = static_cast<int>(&c - cases);
    std::atomic<size_t> threads{0};
    std::atomic<bool> on_caller{false};
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex m;
    std::vector<int> runs(static_cast<size_t>(c.jobs), 0);
    std::atomic<int> running{0}, most{0}, finished{0};
    auto run = [&](TJob& job) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50 * (job.Number % 4)));
      thread_local int seen_in = -1;
      if (seen_in != this_case) {
        seen_in = this_case;
        ++threads;
      }
      if (std::this_thread::get_id() == caller) on_caller = true;
      {
        std::lock_guard<std::mutex> lock(m);
        ++runs[static_cast<size_t>(job.Number)];
      }
      --running;
    };
    auto finish = [&](TJob&) { ++finished; };
    const int submitted = c.abandon_after < 0 ? c.jobs : c.abandon_after;
    try {
      TOrderedJobs<TJob> jobs(c.workers, run, finish);
      for (int k = 0; k < submitted; ++k) {
        jobs.Filling().Number = k;
        jobs.Submit();
      }
      if (c.abandon_after >= 0) throw std::runtime_error("the filling thread gives up");
      jobs.FinishAll();
    } catch (const std::runtime_error&) {
    }
    for (int k = 0; k < c.jobs; ++k)
      EXPECT_EQ(runs[static_cast<size_t>(k)], k < submitted ? 1 : 0) << k;
    EXPECT_LE(threads.load(), c.workers + 1);
    EXPECT_LE(most.load(), static_cast<int>(c.workers) + 1);
    EXPECT_FALSE(on_caller.load());
    if (c.abandon_after < 0) {
      EXPECT_EQ(finished.load(), c.jobs);
    }
  }
}

}  // namespace
}  // namespace builder::internal
