// TEntryDeflater: deflates the entries of result archives on worker
// threads while the caller analyses the next documents. Add appends the entry
// to its archive at once and queues its contents; the compressed bytes are
// stored in the archive by a later Add or by Finish, always on the caller's
// thread, and they are the bytes SetUncompressed gives at the archive's
// level. In the archive mode deflating the PLM and pre-index texts is
// close to half of the work: two workers keep up with the caller. With one
// processor everything happens inside Add.
//
// Used by one thread. The archives given to Add must outlive the next
// Finish; an archive is complete only after it. The destructor drops what
// is still queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/zip_format.h"

namespace core {
class TZipFile;
}

namespace pipeline::internal {

class TEntryDeflater {
 public:
  TEntryDeflater();
  ~TEntryDeflater();
  TEntryDeflater(const TEntryDeflater&) = delete;
  TEntryDeflater& operator=(const TEntryDeflater&) = delete;

  // Appends entry Name dated Date to Z (as TGostrin::AddFile2Zip without
  // its look-up) and queues Value for it.
  void Add(core::TZipFile& Z, const std::string& Name, std::string Value, double Date);
  // Stores every queued entry; a failure of the deflate is raised here.
  void Finish();
  // An empty string for contents of bytes bytes for a later Add, with the
  // room of contents deflated before when one holds them: the texts of a
  // document then take no new memory, and the allocator is not made to
  // gather the small blocks the morphology gave back for every new large
  // one (they are used again as they are).
  std::string Room(size_t bytes);

 private:
  struct Job {
    core::TZipFile* zip = nullptr;
    int32_t index = 0;
    double date = 0;
    core::TZipCompressionLevel level = core::TZipCompressionLevel::clDefault;
    std::string value;  // emptied once deflated
    uint32_t crc = 0, size = 0;
    std::string deflated;
    std::exception_ptr error;
    bool done = false;
  };

  void Work();
  // Wakes every worker for what is queued; called with mu_ held.
  void Wake();
  static void Deflate(Job& job);
  // Raises the job's failure or stores its entry, and keeps its contents'
  // room.
  void Put(Job& job);
  // Stores the finished jobs at the front of the queue; with wait_all,
  // waits for every job first.
  void Store(bool wait_all);

  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Job> jobs_;              // GUARDED_BY(mu_): the order they were added
  size_t next_ = 0;                   // GUARDED_BY(mu_): index in jobs_ of the next to deflate
  size_t queued_bytes_ = 0;           // GUARDED_BY(mu_): contents not deflated yet
  size_t unwoken_bytes_ = 0;          // GUARDED_BY(mu_): queued since the workers were woken
  bool stop_ = false;                 // GUARDED_BY(mu_)
  std::vector<std::thread> workers_;  // none with one processor
  std::vector<std::string> rooms_;    // deflated contents, emptied, for Room
};

}  // namespace pipeline::internal
