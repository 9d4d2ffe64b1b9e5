// One read of count bytes at a given offset of a stream. A file stream is
// read with a positioned read (one system call, the stream's own position
// left alone); any other stream is sought and read. The random-access
// readers of the index files use it where a lookup reads one record or one
// page range. Thread-safety is the stream's.
#pragma once

#include <cstdint>

namespace core {
class TStream;
}

namespace idx::internal {

// The bytes read: fewer than count only at the end of the stream. A read
// error raises core::FileError.
int64_t ReadAt(core::TStream& s, int64_t pos, char* buf, int64_t count);

}  // namespace idx::internal
