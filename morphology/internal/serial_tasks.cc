/*
 * Passes tasks from the owner's thread to a worker through one queue under a mutex. Add fills the
 * queue, Run empties it from the front with the lock released during each task, and one condition
 * variable signals changes both ways.
 */
#include "morphology/internal/serial_tasks.h"

#include <utility>

namespace morphology::internal {

// Capacity 0 becomes 1, since Add would otherwise wait forever. The thread is the last member, so
// Run starts with the others built.
SerialTasks::SerialTasks(size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), thread_([this] { Run(); }) {}

SerialTasks::~SerialTasks() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SerialTasks::Add(std::function<void()> task) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.size() < capacity_; });
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

void SerialTasks::Wait() {
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void SerialTasks::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
    // An empty queue here means stopping_ is set, so tasks still queued run before the thread
    // ends.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    changed_.notify_all();
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    // Destroys the task and its captures before running_ falls, so they are gone when Wait
    // returns.
    task = nullptr;
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace morphology::internal
