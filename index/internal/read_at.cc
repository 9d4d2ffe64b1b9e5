/*
 * Reads a byte range at a given offset, with repeated pread calls on a file stream and with one
 * seek followed by repeated reads on any other stream.
 */
#include "index/internal/read_at.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/stream.h"

namespace idx::internal {

int64_t ReadAt(core::TStream& s, int64_t pos, char* buf, int64_t count) {
  if (auto* fs = dynamic_cast<core::TFileStream*>(&s)) {
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fs->Handle(), buf + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(pos + done));
      if (n < 0) {
        // A signal can interrupt the call before any byte arrives; done is unchanged, so the same
        // range is asked for again.
        if (errno == EINTR) continue;
        throw core::FileError("Read error on file \"" + fs->FileName() + "\" - " +
                              std::strerror(errno));
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  s.Seek(pos, core::TSeekOrigin::soBeginning);
  int64_t done = 0;
  while (done < count) {
    // Read takes a 32-bit length, so a larger request goes in pieces of at most 1 GiB.
    const int32_t n =
        s.Read(buf + done, static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace idx::internal
