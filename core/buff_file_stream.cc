/*
 * Puts the shared buffering engine in front of a file or a wrapped stream. The base class does the
 * transfers and asks for its stream through Acquire and Release; here that is either the
 * long-lived F or, in reopen mode, a file opened for one transfer. Each constructor ends in
 * InitFrom, which sets the sizes and positions the base works from. ReadLn searches the base's
 * buffer directly and leaves refills to Read, while SaveToStream bypasses the buffer and so must
 * save it first.
 */
#include "core/buff_file_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace core {
namespace {

constexpr TBufferedStream::Policy kFilePolicy{
    .seek_always_on_save = true,
    .seek_always_on_direct = false,
    .size_may_be_unknown = false,
    .write_error = kWriteBufferError,
};

// The open guard: callers see two lines on standard output, then the error.
[[noreturn]] void ReportOpenFailure(const std::string& file_name, const std::string& message) {
  std::printf("%s\nOpen File Error \"%s\"\n", message.c_str(), file_name.c_str());
  // Flushed before the throw, so the two lines are out even if nothing catches the error and the
  // process aborts.
  std::fflush(stdout);
  throw FileError(message);
}

}  // namespace

std::unique_ptr<TStream> OpenGuarded(const std::string& file_name, uint16_t mode) {
  try {
    return std::make_unique<TFileStream>(file_name, mode);
  } catch (const std::exception& e) {
    ReportOpenFailure(file_name, e.what());
  }
}

TBuffFileStream::TBuffFileStream(const std::string& file_name, uint16_t mode, int32_t buff_size)
    : TBufferedStream(buff_size, kFilePolicy) {
  owned_ = OpenGuarded(file_name, mode);
  F = owned_.get();
  InitFrom(F->Size(), F->Position());
}

TBuffFileStream::TBuffFileStream(TStream* af, int32_t buff_size, bool free_in_stream)
    : TBufferedStream(buff_size, kFilePolicy), F(af), OtherF(!free_in_stream) {
  // Ownership is taken before Size and Position are called, so the stream is still freed if either
  // of them throws.
  if (free_in_stream) owned_.reset(af);
  InitFrom(F->Size(), F->Position());
}

TBuffFileStream::TBuffFileStream(ReopenTag, const std::string& file_name, int32_t buff_size)
    : TBufferedStream(buff_size, kFilePolicy), FFileName(file_name), FWithReopen(true) {
  if (!FileExists(file_name)) ReportOpenFailure(file_name, "File not exists \"" + file_name + "\"");
  // This open only measures the file: the temporary stream closes at the end of the statement, and
  // F stays null until Acquire.
  int64_t size = OpenGuarded(file_name, fmOpenRead | fmShareDenyWrite)->Size();
  InitFrom(size, 0);
}

std::unique_ptr<TBuffFileStream> TBuffFileStream::CreateWithReopen(const std::string& file_name,
                                                                   int32_t buff_size) {
  return std::unique_ptr<TBuffFileStream>(new TBuffFileStream(ReopenTag{}, file_name, buff_size));
}

// The save has to happen here, since Acquire is virtual and this class's version can no longer be
// reached from the base destructor.
TBuffFileStream::~TBuffFileStream() { SaveBuffQuietly(); }

TStream* TBuffFileStream::Acquire(bool* reopened) {
  if (!FWithReopen) {
    *reopened = false;
    return F;
  }
  // A fresh stream stands at position 0 whatever FFilePos says, hence the reopened flag that makes
  // callers seek first.
  reopened_ = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
  *reopened = true;
  F = reopened_.get();
  return F;
}

void TBuffFileStream::Release() {
  if (!FWithReopen) return;
  F = nullptr;
  reopened_.reset();
}

void TBuffFileStream::SaveToStream(TStream& stream) {
  SaveBuff();
  bool reopened = false;
  TStream* s = Acquire(&reopened);
  try {
    const int64_t size = s->Size();
    std::vector<char> all(static_cast<size_t>(size));
    s->Seek(0, TSeekOrigin::soBeginning);
    s->ReadBuffer(all.data(), size);
    // The copy moved the underlying stream, so FFilePos must follow, or a later transfer would
    // skip a seek it needs. It is set before the write to the target, so it also holds if that
    // write throws.
    FFilePos = s->Position();
    stream.WriteBuffer(all.data(), size);
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

bool TBuffFileStream::ReadLn(std::string& str) {
  str.clear();
  std::string line;
  bool any = false;
  while (true) {
    // The bytes buffered from the position on, up to the stream's end, are
    // searched in place: read a byte at a time, the 20,000 lines of the
    // road's document list took 9 ms of the builder's start.
    int64_t end = FBuffStart + FBuffLen;
    if (FSize >= 0) end = std::min(end, FSize);
    if (FPos >= FBuffStart && FPos < end) {
      any = true;
      const char* p = FBuff.get() + (FPos - FBuffStart);
      const size_t avail = static_cast<size_t>(end - FPos);
      const void* lf = std::memchr(p, '\n', avail);
      if (lf == nullptr) {
        line.append(p, avail);
        // The window is now used up, so the next pass falls through to the one-byte Read, which
        // refills the buffer; the pass after that searches in place again.
        FPos = end;
        continue;
      }
      const size_t k = static_cast<size_t>(static_cast<const char*>(lf) - p);
      line.append(p, k);
      FPos += static_cast<int64_t>(k) + 1;
      // The CR is tested on the assembled line, so a CR that ended one buffer and an LF that
      // starts the next still count as one line end.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    char c;
    if (Read(&c, 1) != 1) break;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.push_back(c);
  }
  str = std::move(line);
  // An empty line returns true with an empty str, and so does a last line without LF as long as it
  // has bytes; false means that nothing was left.
  return any;
}

int32_t TBuffFileStream::ReadStr(std::string& str, int32_t count) {
  if (count <= 0) {
    str.clear();
    return 0;
  }
  // The string keeps length count even after a short read: with 3 bytes left and count 5, the last
  // two characters stay NUL and 3 is returned.
  str.assign(static_cast<size_t>(count), '\0');
  return Read(str.data(), count);
}

int32_t TBuffFileStream::GetFHandle() const {
  if (auto* fs = dynamic_cast<TFileStream*>(F)) return fs->Handle();
  return 0;
}

}  // namespace core
