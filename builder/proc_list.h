// TProcListFile: sequential reading of the process list with in-place
// rewriting of a record's result field, and reading of the names the records
// point to. The two files are opened by path; records are read through a
// 256 KiB buffer, a rewritten result goes straight to the file's pages (two
// bytes, through a shared mapping of a writable list), so a process killed
// right after knows the new code. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "builder/proc_list_format.h"

namespace builder {

class TProcListFile {
 public:
  // Opens dir/proclist.dat (for writing when writable) and
  // dir/procliststr.dat. Throws core::FileError.
  TProcListFile(const std::string& dir, bool writable);
  ~TProcListFile();
  TProcListFile(const TProcListFile&) = delete;
  TProcListFile& operator=(const TProcListFile&) = delete;

  // Reads the next whole record; false at the end (a torn last record is
  // not read). *index receives its number from 0.
  bool Next(TDocFileListItem* item, int64_t* index);
  // From here on Next gives the records grouped by the archive their
  // document name points into (archives in the order of their first record,
  // records of one archive in the order of their member names, that of the
  // archive's sorted members; records of plain files in list order): a
  // reader keeps one archive loaded at a time and reads its members ahead
  // whatever order the list was written in. A list already in that order
  // is read as before. Call on a fresh or rewound list.
  void GroupByArchive();
  // The archive whose records GroupByArchive put right after those of
  // archive (as the records name it, "dir/a.zip"); empty for the last, for
  // an archive the list does not name, and before GroupByArchive.
  std::string ArchiveAfter(const std::string& archive) const;
  // Rewrites the result field of record index. by_call writes it by a
  // system call even where the records are mapped: a store into the
  // mapping cannot report a failure (a device error or a full copy-on-write
  // disk ends the process with SIGBUS), so a run stopping for a failure of
  // the machine asks for the call, whose failure it can catch.
  void WriteError(int64_t index, int16_t code, bool by_call = false);
  // The name at pos/len of procliststr.dat; throws core::CorruptionError
  // when it lies past the end of the file.
  std::string ReadName(int64_t pos, uint16_t len);
  void Rewind();
  // The mapped records' pages are made writable on a thread of its own,
  // ahead of the results written there: the first write to each page
  // faulted on the caller, 6 ms of the first pass's thread for the 205
  // pages of the road's 20,000 documents on ext4. The records do not
  // change. Does nothing for a list not mapped.
  void FaultInAhead();

 private:
  // The two result bytes b written at file offset at, also into the read
  // buffer when it holds them.
  void KeepBufferInStep(int64_t at, const char* b);

  std::string list_path_;
  std::string str_path_;
  int list_fd_ = -1;
  int str_fd_ = -1;
  // The records of a writable list as they were at open, mapped shared: a
  // result written there is in the page cache as a pwrite's would be, and
  // so survives a kill of the process the same way. Records past it (none
  // unless the list grew) are read and written by calls.
  char* map_ = nullptr;
  int64_t map_size_ = 0;
  std::thread fault_in_;  // joined before the mapping goes
  // Names are read through a window of procliststr.dat, mostly one after
  // the other; its size is asked for again only for a name past the end
  // last seen.
  std::string names_;
  int64_t names_pos_ = 0;
  int64_t str_size_ = -1;
  std::string buf_;
  size_t buf_pos_ = 0;
  int64_t next_index_ = 0;
  int64_t file_pos_ = 0;        // file offset of buf_'s end
  std::vector<int64_t> order_;  // record numbers in reading order; empty: file order
  std::unordered_map<std::string, std::string> archive_after_;
  size_t order_pos_ = 0;
};

// True when dir/proclist.dat holds a record with result 0.
bool FindNotProcDoc(const std::string& dir);

}  // namespace builder
