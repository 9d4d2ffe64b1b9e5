#include "index/compress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <climits>
#include <memory>

#include "core/errors.h"
#include "core/stream.h"
#include "core/zlib_stream.h"

namespace idx {
namespace {

[[noreturn]] void ThrowLength(int64_t full_len) {
  throw core::CorruptionError("Compressed block does not inflate to its stated length of " +
                              std::to_string(full_len) + " bytes");
}

// Inflates into out; returns zlib's final code and the bytes produced.
int InflateOnce(const void* in_buf, int64_t in_bytes, void* out_buf, int64_t buf_size,
                int64_t* produced) {
  if (in_bytes < 0 || in_bytes > UINT_MAX || buf_size < 0 || buf_size > UINT_MAX)
    throw core::CorruptionError("Compressed block too large");
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) throw core::Exception(std::string("Compression error: ") + core::ZlibMessage(rc));
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(in_buf));
  zs.avail_in = static_cast<uInt>(in_bytes);
  zs.next_out = static_cast<Bytef*>(out_buf);
  zs.avail_out = static_cast<uInt>(buf_size);
  rc = inflate(&zs, Z_NO_FLUSH);
  *produced = static_cast<int64_t>(zs.total_out);
  const std::string msg = zs.msg != nullptr ? zs.msg : core::ZlibMessage(rc);
  inflateEnd(&zs);
  if (rc != Z_OK && rc != Z_STREAM_END) {
    // A block cut short reports a buffer error: name it as damage too.
    throw core::CorruptionError("Decompression error: " + msg);
  }
  return rc;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates a whole zlib stream into out, exactly out.size() bytes with the
// right Adler-32 (bytes after the stream are left, as zlib leaves them):
// libdeflate in one call, about three times zlib's pace on stored texts,
// with no inflate state set up and freed a call. False for anything else,
// which zlib then inflates again to say what is wrong.
bool InflateWhole(std::string_view str, std::string& out) {
  if (str.size() > UINT_MAX || out.size() > UINT_MAX) return false;
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(
      libdeflate_alloc_decompressor());
  if (!d) return false;
  size_t used = 0, got = 0;
  return libdeflate_zlib_decompress_ex(d.get(), str.data(), str.size(), out.data(), out.size(),
                                       &used, &got) == LIBDEFLATE_SUCCESS &&
         got == out.size();
}

}  // namespace

int64_t DecompressToBuf(const void* in_buf, int64_t in_bytes, void* out_buf, int64_t buf_size) {
  int64_t produced = 0;
  InflateOnce(in_buf, in_bytes, out_buf, buf_size, &produced);
  return produced;
}

std::string DecompressString(std::string_view str, int64_t full_len) {
  if (full_len < 0) ThrowLength(full_len);
  std::string out(static_cast<size_t>(full_len), '\0');
  if (InflateWhole(str, out)) return out;
  // One spare byte tells a block that inflates to more than stated.
  out.resize(static_cast<size_t>(full_len) + 1);
  int64_t produced = 0;
  int rc = InflateOnce(str.data(), static_cast<int64_t>(str.size()), out.data(), full_len + 1,
                       &produced);
  if (rc != Z_STREAM_END || produced != full_len) ThrowLength(full_len);
  out.resize(static_cast<size_t>(full_len));
  return out;
}

void DecompressStream(core::TMemoryStream& stream, int64_t len, int64_t full_len) {
  if (len < 0 || len > stream.Size())
    throw core::CorruptionError("Compressed block longer than its stream");
  std::string plain =
      DecompressString(std::string_view(stream.Memory(), static_cast<size_t>(len)), full_len);
  stream.MutableData() = std::move(plain);
  stream.Seek(0, core::TSeekOrigin::soEnd);
}

std::string CompressFastest(std::string_view plain) {
  // compress2 sets up and frees a deflate state of about 270 KB a call; the
  // index builder calls it once a document. One state per thread, reset
  // for each call, writes the same bytes (a test holds them to compress2).
  struct TDeflater {
    z_stream z{};
    bool ready = false;
    ~TDeflater() {
      if (ready) deflateEnd(&z);
    }
  };
  thread_local TDeflater d;
  int rc = Z_OK;
  if (!d.ready) {
    rc = deflateInit(&d.z, Z_BEST_SPEED);
    if (rc != Z_OK)
      throw core::Exception(std::string("Compression error: ") + core::ZlibMessage(rc));
    d.ready = true;
  } else {
    deflateReset(&d.z);
  }
  const uLong cap = compressBound(static_cast<uLong>(plain.size()));
  std::string out(cap, '\0');
  d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  d.z.avail_in = static_cast<uInt>(plain.size());
  d.z.next_out = reinterpret_cast<Bytef*>(out.data());
  d.z.avail_out = static_cast<uInt>(cap);
  rc = deflate(&d.z, Z_FINISH);
  if (rc != Z_STREAM_END) {
    deflateReset(&d.z);
    throw core::Exception(std::string("Compression error: ") +
                          core::ZlibMessage(rc == Z_OK ? Z_BUF_ERROR : rc));
  }
  out.resize(cap - d.z.avail_out);
  return out;
}

std::string CompressIfShorter(std::string_view plain) {
  std::string packed = CompressFastest(plain);
  if (packed.size() < plain.size()) return packed;
  return std::string(plain);
}

std::string CompressIfShorterReusing(std::string_view plain, std::string_view deflated) {
  // The zlib header (CMF 0x78: deflate, 32 KiB window; FLG 0x01: fastest
  // level, check bits) and the trailer around the data.
  constexpr size_t kWrap = 2 + 4;
  if (deflated.empty() || deflated.size() + kWrap >= plain.size()) return CompressIfShorter(plain);
  const uLong adler = adler32_z(adler32_z(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  std::string out;
  out.reserve(deflated.size() + kWrap);
  out.append("\x78\x01", 2);
  out.append(deflated);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(adler >> shift));
  // The archive's data was inflated by another decoder than the readers'
  // zlib; a stream only one of them accepts would store a page no reader can
  // show. Inflating it again here costs the workers a fraction of the deflate
  // it saves, and they no longer hold up the first pass.
  try {
    if (DecompressString(out, static_cast<int64_t>(plain.size())) == plain) return out;
  } catch (const core::CorruptionError&) {
  }
  return CompressIfShorter(plain);
}

}  // namespace idx
