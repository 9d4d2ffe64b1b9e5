#include "pipeline/internal/entry_deflater.h"

#include <algorithm>
#include <utility>

#include "core/zip_file.h"

namespace pipeline::internal {
namespace {

// Contents queued but not deflated yet, at most: the caller waits beyond
// it, so a huge archive never holds all its texts uncompressed (200
// documents of the road benchmark hold about 10 MB).
constexpr size_t kMaxQueued = size_t{64} << 20;
// The workers are woken when this much has been queued since the last time,
// not for every entry: a wake-up is a system call and a switch of threads
// each, and the road benchmark's documents add two small entries each.
constexpr size_t kWakeBytes = size_t{512} << 10;
// The rooms kept for Room: enough for the texts queued at a time, none of
// a long text's size.
constexpr size_t kRooms = 32;
constexpr size_t kRoomMost = size_t{1} << 20;

}  // namespace

TEntryDeflater::TEntryDeflater() {
  const unsigned processors = std::thread::hardware_concurrency();
  for (unsigned i = 0; i + 1 < std::min(processors, 3u); ++i)
    workers_.emplace_back([this] { Work(); });
}

TEntryDeflater::~TEntryDeflater() {
  if (workers_.empty()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TEntryDeflater::Deflate(Job& job) {
  try {
    job.deflated = core::ZipDeflate(job.value, job.level);  // refuses more than 4 GiB
    job.crc = core::ZipCRC32(job.value);
    job.size = static_cast<uint32_t>(job.value.size());
  } catch (...) {
    job.error = std::current_exception();
  }
  job.value.clear();
}

void TEntryDeflater::Put(Job& job) {
  if (job.error) std::rethrow_exception(job.error);
  job.zip->SetDeflated(job.index, job.crc, job.size, std::move(job.deflated));
  job.zip->SetDateTime(job.index, job.date);
  if (rooms_.size() < kRooms && job.value.capacity() <= kRoomMost)
    rooms_.push_back(std::move(job.value));
}

std::string TEntryDeflater::Room(size_t bytes) {
  // The smallest room that holds bytes; a smaller one would only be given
  // up for a new block.
  size_t best = rooms_.size();
  for (size_t i = 0; i < rooms_.size(); ++i)
    if (rooms_[i].capacity() >= bytes &&
        (best == rooms_.size() || rooms_[i].capacity() < rooms_[best].capacity()))
      best = i;
  if (best == rooms_.size()) return std::string();
  std::string room = std::move(rooms_[best]);
  rooms_[best] = std::move(rooms_.back());
  rooms_.pop_back();
  return room;
}

void TEntryDeflater::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [&] { return stop_ || next_ < jobs_.size(); });
    if (stop_) return;
    // References into a deque stay valid while others are added or the
    // finished ones at the front are taken away.
    Job& job = jobs_[next_++];
    const size_t bytes = job.value.size();
    lock.unlock();
    Deflate(job);
    lock.lock();
    queued_bytes_ -= bytes;
    job.done = true;
    done_cv_.notify_all();
  }
}

void TEntryDeflater::Add(core::TZipFile& Z, const std::string& Name, std::string Value,
                         double Date) {
  Z.AddFile(Name, 0);
  Job job;
  job.zip = &Z;
  job.index = Z.Count() - 1;
  job.date = Date;
  job.level = Z.CompressionLevel;
  job.value = std::move(Value);
  if (workers_.empty()) {
    Deflate(job);
    Put(job);
    return;
  }
  const size_t bytes = job.value.size();
  {
    std::unique_lock lock(mu_);
    if (queued_bytes_ > kMaxQueued) {
      Wake();
      done_cv_.wait(lock, [&] { return queued_bytes_ <= kMaxQueued; });
    }
    queued_bytes_ += bytes;
    unwoken_bytes_ += bytes;
    jobs_.push_back(std::move(job));
    if (unwoken_bytes_ >= kWakeBytes) Wake();
  }
  Store(false);
}

void TEntryDeflater::Wake() {
  unwoken_bytes_ = 0;
  work_cv_.notify_all();
}

void TEntryDeflater::Finish() {
  {
    std::lock_guard lock(mu_);
    Wake();
  }
  Store(true);
}

void TEntryDeflater::Store(bool wait_all) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      if (wait_all) done_cv_.wait(lock, [&] { return jobs_.empty() || jobs_.front().done; });
      if (jobs_.empty() || !jobs_.front().done) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      --next_;
    }
    Put(job);
  }
}

}  // namespace pipeline::internal
