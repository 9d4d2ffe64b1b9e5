// A pool of threads that run jobs in the order they come, for the first
// pass's read-ahead and the list writers' ordered jobs; used from one
// thread.
#pragma once

#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace builder::internal {

// Threads that run the read-ahead blocks, kept for the whole pass and
// started as blocks come, up to one a block in flight, so that no block
// waits for a thread. A thread a block (2,300 on the road) cost the
// recording thread a sixth of its samples: creating the threads, and the
// TLB shootdowns their stacks' mappings sent to every processor of the
// process.
//
// Idle threads wait on a semaphore, and a thread woken wakes the next one
// while jobs are left for it, so that the recording thread wakes one
// thread at most for the jobs it queues at once. Waiting on a condition
// variable, the recording thread slept in its signal 1.2 ms at a time
// (0.13 s of the pass on the road): once every thread signalled before had
// been woken, the next signal waited for them to run, and a change of
// archive brings a dozen blocks at once. Each wake costs its caller about
// 30 us on the virtual machine of the road (0.03-0.07 s of the recording
// thread a pass, a post a block).
class TReadPool {
 public:
  // At least one thread, or no job would ever run.
  explicit TReadPool(size_t threads) : threads_(threads > 0 ? threads : 1) {
    if (sem_init(&wake_, 0, 0) != 0) throw std::system_error(errno, std::generic_category());
  }
  ~TReadPool() {
    size_t sleeping = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      sleeping = sleeping_ - woken_;
      woken_ = sleeping_;
    }
    for (size_t i = 0; i < sleeping; ++i) sem_post(&wake_);
    for (std::thread& t : running_) t.join();
    sem_destroy(&wake_);
  }
  TReadPool(const TReadPool&) = delete;
  TReadPool& operator=(const TReadPool&) = delete;

  // Jobs run in the order they come; one queued before the pool goes
  // still runs.
  template <typename TJob>
  auto Run(TJob job) -> std::future<decltype(job())> {
    auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
    auto done = task->get_future();
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back([task] { (*task)(); });
      // A thread started or woken already takes this job or wakes the
      // next thread.
      if (running_.size() < threads_) {
        try {
          running_.emplace_back([this] { Serve(); });
        } catch (...) {
          // No future is handed out for the job: a thread must not run it
          // after its caller has let go of what it reads.
          queue_.pop_back();
          throw;
        }
      } else if (woken_ == 0 && sleeping_ > 0) {
        wake = true;
        ++woken_;
      }
    }
    if (wake) sem_post(&wake_);
    return done;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (!queue_.empty()) {
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        // The jobs left have a woken thread each or get the next one.
        const bool wake = queue_.size() > woken_ && sleeping_ > woken_;
        if (wake) ++woken_;
        lock.unlock();
        if (wake) sem_post(&wake_);
        task();
        task = nullptr;
        lock.lock();
        continue;
      }
      if (stop_) return;
      ++sleeping_;
      lock.unlock();
      while (sem_wait(&wake_) != 0 && errno == EINTR) {
        // Interrupted by a signal: wait again.
      }
      lock.lock();
      --sleeping_;
      --woken_;
    }
  }

  const size_t threads_;
  sem_t wake_;  // a post a thread woken
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_, as below
  size_t sleeping_ = 0, woken_ = 0;          // threads waiting on wake_, and posts they have
  bool stop_ = false;
  std::vector<std::thread> running_;
};

}  // namespace builder::internal
