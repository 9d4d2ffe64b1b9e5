// Jobs filled on the calling thread, run on worker threads and finished on
// the calling thread in the order they were submitted: the writers of the
// postings and of the document lists encode on workers while they merge the
// next job, and lay out the encoded bytes in turn, so the files are those
// of one thread doing it all. At most workers + 1 jobs are held; finished
// jobs are cleared (TJob::Clear) and filled again, their memory touched
// already. A job that failed raises its exception when it is finished; the
// destructor waits for the jobs in flight. Used from one thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace builder::internal {

// The list of one item of a job (a feature, a document) in one zone: its
// records in the job, and where the worker put its encoded bytes.
struct TJobList {
  size_t Item;  // the item's place in the job
  int32_t Zone;
  size_t Begin, End;
  int64_t At = 0, Len = 0;
  int32_t Count = 0;  // documents of a feature, features of a document
};

template <class TJob>
class TOrderedJobs {
 public:
  using TFn = std::function<void(TJob&)>;

  // run is called on a worker thread, finish on the calling one; both must
  // outlive the object.
  TOrderedJobs(size_t workers, TFn run, TFn finish)
      : workers_(workers), run_(std::move(run)), finish_(std::move(finish)) {
    filling_ = std::make_unique<TJob>();
  }
  ~TOrderedJobs() {
    for (auto& j : inflight_)
      if (j.second.valid()) j.second.wait();
  }
  TOrderedJobs(const TOrderedJobs&) = delete;
  TOrderedJobs& operator=(const TOrderedJobs&) = delete;

  // The job being filled.
  TJob& Filling() { return *filling_; }
  // Runs the filled job; with workers + 1 in flight, the oldest is finished
  // first.
  void Submit() {
    if (inflight_.size() > workers_) FinishOldest();
    TJob* job = filling_.get();
    inflight_.emplace_back(std::move(filling_),
                           std::async(std::launch::async, [this, job] { run_(*job); }));
    if (spare_.empty()) {
      filling_ = std::make_unique<TJob>();
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // Finishes every job submitted.
  void FinishAll() {
    while (!inflight_.empty()) FinishOldest();
  }

 private:
  void FinishOldest() {
    std::pair<std::unique_ptr<TJob>, std::future<void>> oldest = std::move(inflight_.front());
    inflight_.pop_front();
    oldest.second.get();
    finish_(*oldest.first);
    oldest.first->Clear();
    spare_.push_back(std::move(oldest.first));
  }

  const size_t workers_;
  const TFn run_, finish_;
  std::unique_ptr<TJob> filling_;
  std::deque<std::pair<std::unique_ptr<TJob>, std::future<void>>> inflight_;
  std::vector<std::unique_ptr<TJob>> spare_;
};

}  // namespace builder::internal
