// Compressed blocks of the index files: zlib streams (RFC 1950, with header
// and Adler-32 trailer) that expand to a length known from the surrounding
// format. Blocks are written at the fastest level (or wrap deflate data made
// elsewhere) and kept only when shorter than the plain bytes. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class TMemoryStream;
}

namespace idx {

// Inflates in_bytes bytes into a buffer of buf_size bytes in one step;
// returns the bytes produced ("ok" cuts the output at buf_size). Damaged data
// raises core::CorruptionError with zlib's text.
int64_t DecompressToBuf(const void* in_buf, int64_t in_bytes, void* out_buf, int64_t buf_size);
// Inflates str to exactly full_len bytes; a block that inflates to any other
// length raises core::CorruptionError.
std::string DecompressString(std::string_view str, int64_t full_len);
// Inflates the first len bytes of stream to full_len bytes and writes them
// back from 0: the stream then holds the plain block, positioned at its end.
void DecompressStream(core::TMemoryStream& stream, int64_t len, int64_t full_len);

// Deflates at the fastest level with zlib header.
std::string CompressFastest(std::string_view plain);
// The stored form of a block: the deflated bytes when shorter, else plain
// (the reader tells them apart by comparing the stored and plain lengths).
std::string CompressIfShorter(std::string_view plain);
// The same for a block whose raw deflate data (RFC 1951, as a zip entry
// holds it) is at hand: those bytes between the fastest level's zlib header
// and the Adler-32 of plain when that is shorter than plain, with no deflate
// at all; else CompressIfShorter(plain). deflated should inflate to exactly
// plain and end with its last block: a block that zlib does not inflate to
// plain falls back to CompressIfShorter(plain).
std::string CompressIfShorterReusing(std::string_view plain, std::string_view deflated);

}  // namespace idx
