/*
 * Implements a COM-style IStream twice, over a string in memory and over a POSIX file descriptor.
 * Callers reach the methods through a function table; the two tables share reference counting,
 * QueryInterface and CopyTo and differ in reading, writing, seeking, sizing and Stat. The exported
 * creators return a stream holding one reference, and the Release that drops the last one destroys
 * it. Errors come back as result codes, and allocation failures are caught here, so none crosses
 * the C interface as an exception. The count is atomic, but position and data have no lock.
 */
#include "core/com_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

extern "C" {
const com_guid com_iid_iunknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const com_guid com_iid_istream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

namespace {

bool SameGuid(const com_guid& a, const com_guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// The parts both implementations share: the reference count and the
// methods that need only Read, Write and Seek.
// The COM part stands first (no C++ vtable), so the IStream pointer and the
// object's address are one.
struct Base {
  // Must stay the first member: Self casts the IStream pointer straight back to Base.
  IStream com;
  // Starts at 1 for the creator, who therefore calls Release without a prior AddRef.
  std::atomic<uint32_t> refs{1};
  // Stands in for a virtual destructor, which would put a vtable pointer into the object and break
  // its layout.
  void (*destroy)(Base* self);
  Base(const IStreamVtbl* table, void (*destroy_fn)(Base*)) : destroy(destroy_fn) {
    com.lpVtbl = table;
  }
};
// Standard layout is what makes the cast in Self valid; a virtual function added to Base stops the
// build here.
static_assert(std::is_standard_layout_v<Base>);

Base* Self(IStream* s) { return reinterpret_cast<Base*>(s); }

// Clears the output before checking the interface id, so a refused caller holds null. On success
// the caller owns a new reference and must release it.
com_result QueryInterface(IStream* self, const com_guid* iid, void** object) {
  if (object == nullptr) return COM_E_POINTER;
  *object = nullptr;
  if (iid == nullptr) return COM_E_POINTER;
  if (!SameGuid(*iid, com_iid_iunknown) && !SameGuid(*iid, com_iid_istream))
    return COM_E_NOINTERFACE;
  self->lpVtbl->AddRef(self);
  *object = self;
  return COM_S_OK;
}

uint32_t AddRef(IStream* self) { return ++Self(self)->refs; }

// Decides on the value returned by the decrement itself. Reading refs again could let two threads
// both see zero and destroy the object twice.
uint32_t Release(IStream* self) {
  uint32_t left = --Self(self)->refs;
  if (left == 0) Self(self)->destroy(Self(self));
  return left;
}

// Copies from the current position of each stream and moves both. It calls through the function
// tables, so the target may be another implementation. Bytes are counted as read before they are
// written, so after a failed write the read total can exceed the written one.
com_result CopyTo(IStream* self, IStream* target, uint64_t count, uint64_t* read,
                  uint64_t* written) {
  if (target == nullptr) return COM_E_POINTER;
  char buf[65536];
  uint64_t total_read = 0, total_written = 0;
  com_result status = COM_S_OK;
  while (total_read < count) {
    // The buffer size caps the request, so the cast to 32 bits loses nothing: a count of 100000 is
    // asked for as 65536, then 34464.
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(sizeof buf, count - total_read));
    uint32_t got = 0;
    status = self->lpVtbl->Read(self, buf, want, &got);
    // A short read does not end the copy; only an error or zero bytes does.
    if (COM_FAILED(status) || got == 0) break;
    total_read += got;
    uint32_t put = 0;
    status = target->lpVtbl->Write(target, buf, got, &put);
    total_written += put;
    if (COM_FAILED(status)) break;
    if (put != got) {
      status = COM_STG_E_MEDIUMFULL;
      break;
    }
  }
  if (read != nullptr) *read = total_read;
  if (written != nullptr) *written = total_written;
  // Reaching the end of the source early leaves COM_S_FALSE in status; that counts as success, and
  // the totals tell the caller how much was copied.
  return COM_FAILED(status) ? status : COM_S_OK;
}

// Writes take effect at once in both streams, so there is nothing left to commit.
com_result Commit(IStream*, uint32_t) { return COM_S_OK; }
com_result Revert(IStream*) { return COM_S_OK; }
// Fills both the lock and the unlock slot of the tables.
com_result LockRegion(IStream*, uint64_t, uint64_t, uint32_t) { return COM_STG_E_INVALIDFUNCTION; }
com_result Clone(IStream*, IStream** clone) {
  if (clone != nullptr) *clone = nullptr;
  return COM_E_NOTIMPL;
}

// New position of a seek from base by move; false when it would fall below
// 0 or past the 63-bit range.
bool Target(uint64_t base, int64_t move, uint64_t* out) {
  if (move < 0) {
    // Negating the lowest int64_t would overflow, so one is added before the negation and again
    // after it: -3 gives 2, then 3.
    uint64_t back = static_cast<uint64_t>(-(move + 1)) + 1;
    if (back > base) return false;
    *out = base - back;
    return true;
  }
  uint64_t r = base + static_cast<uint64_t>(move);
  // The first test catches wrap-around of the sum; the second keeps the position representable as
  // int64_t.
  if (r < base || r > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  *out = r;
  return true;
}

// ---- Memory stream.

struct MemoryStream : Base {
  std::string data;
  // May lie beyond the end of data after a seek or a shrink; reads then return nothing, and a
  // write fills the gap.
  uint64_t pos = 0;
  MemoryStream();
};

// The cast is unchecked. It holds because kMemoryTable, the only table with these methods, is
// attached to MemoryStream alone.
MemoryStream* Mem(IStream* s) { return static_cast<MemoryStream*>(Self(s)); }

// With 10 bytes stored and the position at 8, a request for 5 copies 2, moves to 10 and returns
// COM_S_FALSE. The position test also prevents the unsigned subtraction from wrapping.
com_result MemRead(IStream* self, void* buffer, uint32_t count, uint32_t* read) {
  MemoryStream* m = Mem(self);
  uint32_t n = 0;
  if (count > 0 && buffer == nullptr) return COM_E_POINTER;
  if (m->pos < m->data.size())
    n = static_cast<uint32_t>(std::min<uint64_t>(count, m->data.size() - m->pos));
  if (n > 0) std::memcpy(buffer, m->data.data() + m->pos, n);
  m->pos += n;
  if (read != nullptr) *read = n;
  return n < count ? COM_S_FALSE : COM_S_OK;
}

com_result MemWrite(IStream* self, const void* buffer, uint32_t count, uint32_t* written) {
  MemoryStream* m = Mem(self);
  if (written != nullptr) *written = 0;
  if (count == 0) return COM_S_OK;
  if (buffer == nullptr) return COM_E_POINTER;
  uint64_t end = m->pos + count;
  try {
    // Growing fills with zeros: with 4 bytes stored and the position at 6, writing 2 makes the
    // size 8 and bytes 4 and 5 zero. If it throws, data and position are unchanged.
    if (end > m->data.size()) m->data.resize(end);
  } catch (...) {
    return COM_STG_E_MEDIUMFULL;
  }
  std::memcpy(m->data.data() + m->pos, buffer, count);
  m->pos = end;
  if (written != nullptr) *written = count;
  return COM_S_OK;
}

com_result MemSeek(IStream* self, int64_t move, uint32_t origin, uint64_t* new_position) {
  MemoryStream* m = Mem(self);
  uint64_t base;
  switch (origin) {
    case COM_STREAM_SEEK_SET:
      base = 0;
      break;
    case COM_STREAM_SEEK_CUR:
      base = m->pos;
      break;
    case COM_STREAM_SEEK_END:
      base = m->data.size();
      break;
    default:
      return COM_STG_E_INVALIDFUNCTION;
  }
  uint64_t target;
  if (!Target(base, move, &target)) return COM_STG_E_INVALIDFUNCTION;
  m->pos = target;
  if (new_position != nullptr) *new_position = target;
  return COM_S_OK;
}

// Cuts the data or extends it with zeros; the position stays where it was, even beyond the new
// end.
com_result MemSetSize(IStream* self, uint64_t new_size) {
  try {
    Mem(self)->data.resize(new_size);
  } catch (...) {
    return COM_STG_E_MEDIUMFULL;
  }
  return COM_S_OK;
}

com_result MemStat(IStream* self, com_statstg* stat, uint32_t) {
  if (stat == nullptr) return COM_E_POINTER;
  std::memset(stat, 0, sizeof *stat);
  stat->type = 2;
  stat->size = Mem(self)->data.size();
  return COM_S_OK;
}

// The entries are matched by position, so their order must follow the fields of IStreamVtbl.
const IStreamVtbl kMemoryTable = {QueryInterface, AddRef,     Release, MemRead, MemWrite,
                                  MemSeek,        MemSetSize, CopyTo,  Commit,  Revert,
                                  LockRegion,     LockRegion, MemStat, Clone};

// The lambda deletes through the derived type because Base has no virtual destructor; deleting a
// Base pointer would leave the string unreleased.
MemoryStream::MemoryStream()
    : Base(&kMemoryTable, [](Base* b) { delete static_cast<MemoryStream*>(b); }) {}

// ---- File stream.

struct FileStream : Base {
  // Stays -1 until com_file_stream_open hands over a descriptor; from then on the stream owns it
  // and closes it.
  int fd = -1;
  FileStream();
  ~FileStream() {
    if (fd >= 0) close(fd);
  }
};

int Fd(IStream* s) { return static_cast<FileStream*>(Self(s))->fd; }

// Loops because read may deliver less than asked before the end of the file, and repeats calls
// interrupted by a signal. After an error, the bytes already received are still reported through
// read.
com_result FileRead(IStream* self, void* buffer, uint32_t count, uint32_t* read) {
  uint32_t total = 0;
  if (count > 0 && buffer == nullptr) return COM_E_POINTER;
  com_result status = COM_S_OK;
  while (total < count) {
    ssize_t n = ::read(Fd(self), static_cast<char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) status = COM_STG_E_READFAULT;
    if (n <= 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (read != nullptr) *read = total;
  if (COM_FAILED(status)) return status;
  return total < count ? COM_S_FALSE : COM_S_OK;
}

// Continues after partial writes. On failure, written tells how many bytes went out, and the file
// position has moved by that much.
com_result FileWrite(IStream* self, const void* buffer, uint32_t count, uint32_t* written) {
  uint32_t total = 0;
  if (count > 0 && buffer == nullptr) return COM_E_POINTER;
  com_result status = COM_S_OK;
  while (total < count) {
    ssize_t n = ::write(Fd(self), static_cast<const char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status = errno == ENOSPC ? COM_STG_E_MEDIUMFULL : COM_STG_E_WRITEFAULT;
      break;
    }
    total += static_cast<uint32_t>(n);
  }
  if (written != nullptr) *written = total;
  return status;
}

com_result FileSeek(IStream* self, int64_t move, uint32_t origin, uint64_t* new_position) {
  int whence = origin == COM_STREAM_SEEK_SET   ? SEEK_SET
               : origin == COM_STREAM_SEEK_CUR ? SEEK_CUR
               : origin == COM_STREAM_SEEK_END ? SEEK_END
                                               : -1;
  if (whence < 0) return COM_STG_E_INVALIDFUNCTION;
  // The system keeps the position, which may lie past the end of the file; a later write there
  // leaves a gap that reads as zeros.
  off_t r = lseek(Fd(self), static_cast<off_t>(move), whence);
  if (r < 0) return COM_STG_E_INVALIDFUNCTION;
  if (new_position != nullptr) *new_position = static_cast<uint64_t>(r);
  return COM_S_OK;
}

com_result FileSetSize(IStream* self, uint64_t new_size) {
  // A larger value would turn negative in the cast to off_t.
  if (new_size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return COM_STG_E_INVALIDFUNCTION;
  return ftruncate(Fd(self), static_cast<off_t>(new_size)) == 0 ? COM_S_OK : COM_STG_E_MEDIUMFULL;
}

com_result FileStat(IStream* self, com_statstg* stat, uint32_t) {
  if (stat == nullptr) return COM_E_POINTER;
  struct stat st;
  if (fstat(Fd(self), &st) != 0) return COM_STG_E_ACCESSDENIED;
  std::memset(stat, 0, sizeof *stat);
  stat->type = 2;
  stat->size = static_cast<uint64_t>(st.st_size);
  return COM_S_OK;
}

const IStreamVtbl kFileTable = {QueryInterface, AddRef,      Release,  FileRead, FileWrite,
                                FileSeek,       FileSetSize, CopyTo,   Commit,   Revert,
                                LockRegion,     LockRegion,  FileStat, Clone};

FileStream::FileStream() : Base(&kFileTable, [](Base* b) { delete static_cast<FileStream*>(b); }) {}

}  // namespace

// Copies the given bytes, so the caller may free them afterwards. Returns null when memory runs
// out.
extern "C" IStream* com_memory_stream_create(const void* data, size_t size) {
  auto* m = new (std::nothrow) MemoryStream();
  if (m == nullptr) return nullptr;
  try {
    // The test allows a null pointer together with size 0.
    if (size > 0) m->data.assign(static_cast<const char*>(data), size);
  } catch (...) {
    delete m;
    return nullptr;
  }
  return &m->com;
}

// Recognizes a memory stream by its table address and returns 0 for other streams. The pointer
// refers to the stream's own buffer, so it lasts only until the stream is written, resized or
// destroyed.
extern "C" int com_memory_stream_data(IStream* stream, const void** data, uint64_t* size) {
  if (stream == nullptr || stream->lpVtbl != &kMemoryTable) return 0;
  MemoryStream* m = Mem(stream);
  if (data != nullptr) *data = m->data.data();
  if (size != nullptr) *size = m->data.size();
  return 1;
}

// A mode other than create or read-write opens for reading only. On failure it returns null with
// the reason in errno.
extern "C" IStream* com_file_stream_open(const char* path, int mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int flags = mode == COM_FILE_CREATE      ? O_RDWR | O_CREAT | O_TRUNC
              : mode == COM_FILE_READWRITE ? O_RDWR
                                           : O_RDONLY;
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  auto* f = new (std::nothrow) FileStream();
  if (f == nullptr) {
    // No stream owns the descriptor yet, so it is closed by hand. errno is set afterwards because
    // close may change it.
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  f->fd = fd;
  return &f->com;
}
