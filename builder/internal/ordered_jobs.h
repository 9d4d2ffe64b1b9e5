// Jobs filled on the calling thread, run on worker threads and finished on
// the calling thread in the order they were submitted: the writers of the
// postings and of the document lists encode on workers while they merge the
// next job, and lay out the encoded bytes in turn, so the files are those
// of one thread doing it all. At most workers + 1 jobs are held; finished
// jobs are cleared (TJob::Clear) and filled again, their memory touched
// already. A job that failed raises its exception when it is finished; the
// destructor waits for the jobs in flight. Used from one thread.
//
// The workers are the threads of a TReadPool kept for the object's life,
// started as jobs come (one a job in flight at most): a thread a job (270
// of them for the 20,000-document road's two writers) cost the filling
// thread their creation and every processor the shootdowns of their
// stacks' mappings.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/internal/read_pool.h"
#include "core/errors.h"

namespace builder::internal {

// The list of one item of a job (a feature, a document) in one zone: its
// records in the job, and where the worker put its encoded bytes.
struct TJobList {
  size_t Item;  // the item's place in the job
  int32_t Zone;
  size_t Begin, End;
  int64_t At = 0, Len = 0;
  int32_t Count = 0;  // documents of a feature, features of a document
  // Its pieces of the sorted runs, in the job's list of pieces.
  size_t FirstPiece = 0, PieceCount = 0;
};

// Where each job's bytes go in a file the workers write themselves: a job
// learns its offset from the job before it as soon as that one knows its
// length, and writes its bytes there at once, so the copies into the file
// leave the merging thread and the file is the one writing in turn gives.
// Links are attached on the filling thread in job order; a job that fails
// passes its failure down the chain, so no later job waits for ever.
struct TChainLink {
  std::shared_future<int64_t> Start;
  std::promise<int64_t> End;
  bool Passed = false;
};

class TOffsetChain {
 public:
  explicit TOffsetChain(int64_t start) {
    std::promise<int64_t> p;
    p.set_value(start);
    next_ = p.get_future().share();
  }
  void Attach(TChainLink* link) {
    link->Start = next_;
    link->End = std::promise<int64_t>();
    link->Passed = false;
    next_ = link->End.get_future().share();
  }

  // On the job's worker, once its bytes are known: their offset, the end
  // passed on to the next job.
  static int64_t Take(TChainLink* link, int64_t length) {
    const int64_t at = link->Start.get();
    link->End.set_value(at + length);
    link->Passed = true;
    return at;
  }
  // The failure of a job that has not passed its end on yet goes down.
  static void Fail(TChainLink* link) {
    if (!link->Passed) {
      link->End.set_exception(std::current_exception());
      link->Passed = true;
    }
  }

 private:
  std::shared_future<int64_t> next_;
};

// Writes n bytes at offset at of fd, all of them. A failure is the one the
// buffered file stream raised for these files before the workers wrote
// them: core::MachineError "Write Buffer error!".
inline void WriteAt(int fd, const char* p, size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw core::MachineError("Write Buffer error!");
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
}

template <class TJob>
class TOrderedJobs {
 public:
  using TFn = std::function<void(TJob&)>;

  // run is called on a worker thread, finish on the calling one; both must
  // outlive the object.
  TOrderedJobs(size_t workers, TFn run, TFn finish)
      : workers_(workers),
        run_(std::move(run)),
        finish_(std::move(finish)),
        filling_(std::make_unique<TJob>()),
        pool_(workers + 1) {}
  // The pool goes first: its threads end once every job queued has run.
  ~TOrderedJobs() = default;
  TOrderedJobs(const TOrderedJobs&) = delete;
  TOrderedJobs& operator=(const TOrderedJobs&) = delete;

  // The job being filled.
  TJob& Filling() { return *filling_; }
  // Runs the filled job; with workers + 1 in flight, the oldest is finished
  // first. A thread that cannot be started raises its std::system_error,
  // the job not run and still the one filled.
  void Submit() {
    if (inflight_.size() > workers_) FinishOldest();
    TJob* job = filling_.get();
    std::future<void> done = pool_.Run([this, job] { run_(*job); });
    inflight_.emplace_back(std::move(filling_), std::move(done));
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
  // Last, so that it is gone before the jobs and functions its threads use.
  TReadPool pool_;
};

}  // namespace builder::internal
