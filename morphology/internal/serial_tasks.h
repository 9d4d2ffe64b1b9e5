// SerialTasks: runs tasks on one thread of its own, one at a time and in
// the order they were added, so that work handed over keeps the order it
// would have had run in place (its messages included). At most a bounded
// number of tasks wait: Add blocks while the queue is full, which bounds the
// memory held by results not yet written. The first exception a task throws
// is kept, the tasks after it still run, and Wait rethrows it. Add and Wait
// are called from one thread (the owner's); the destructor waits for every
// task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace morphology::internal {

class SerialTasks {
 public:
  explicit SerialTasks(size_t capacity);
  SerialTasks(const SerialTasks&) = delete;
  SerialTasks& operator=(const SerialTasks&) = delete;
  ~SerialTasks();

  void Add(std::function<void()> task);
  // Returns when every task added so far has run; everything they wrote is
  // then visible to the caller. Rethrows the first exception of a task.
  void Wait();

 private:
  void Run();

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;  // GUARDED_BY(mutex_)
  bool running_ = false;                     // GUARDED_BY(mutex_): a task is out of the queue
  bool stopping_ = false;                    // GUARDED_BY(mutex_)
  std::exception_ptr failure_;               // GUARDED_BY(mutex_)
  std::thread thread_;
};

}  // namespace morphology::internal
