/*
 * Converts the page directories between their structs and the stored bytes. PutEntries and
 * GetEntries handle the entry list for both kinds, with the key width taken from the template
 * argument; the feature and document functions add their own header, and the feature ones the type
 * ranges. Decoding walks through the bytes from front to back and compares each count with the
 * bytes left before relying on it.
 */
#include "index/page_dir_format.h"

#include "core/coding.h"
#include "index/internal/page_directory.h"
#include "index/page_format.h"

namespace idx {
namespace {

using internal::ThrowDamaged;

template <typename Key>
void PutKey(std::string* out, Key k) {
  if constexpr (sizeof(Key) == 8) {
    core::PutFixed64(out, static_cast<uint64_t>(k));
  } else {
    core::PutFixed32(out, static_cast<uint32_t>(k));
  }
}

// Reads at p without moving it; GetEntries steps over the key and its flag together.
template <typename Key>
Key GetKey(const char* p) {
  if constexpr (sizeof(Key) == 8) {
    return static_cast<Key>(core::DecodeFixed64(p));
  } else {
    return static_cast<Key>(core::DecodeFixed32(p));
  }
}

// N | N x (key | flag) | N x offset.
template <typename Key>
void PutEntries(std::string* out, const TPageDirectory<Key>& d) {
  // The number of keys rules all three columns, so Flags and Offsets must hold at least as many
  // items; they are indexed without a check.
  const size_t n = d.Keys.size();
  core::PutFixed32(out, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    PutKey(out, d.Keys[i]);
    core::PutFixed32(out, static_cast<uint32_t>(d.Flags[i]));
  }
  for (size_t i = 0; i < n; ++i) core::PutFixed64(out, static_cast<uint64_t>(d.Offsets[i]));
}

// Reads the entries at p (their count first); `after` is the number of
// bytes that must follow them at least (exactly, when exact).
template <typename Key>
const char* GetEntries(const char* p, std::string_view bytes, int64_t after, bool exact,
                       const std::string& file, TPageDirectory<Key>* d) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  // An entry takes 16 bytes with a 4-byte key and 20 with an 8-byte key, its flag and offset
  // included.
  constexpr int64_t kEntry = sizeof(Key) + 4 + 8;
  if (end - p < 4) ThrowDamaged(file, p - begin, "cut short");
  const int64_t n = core::DecodeFixed32(p);
  // The product is taken in 64 bits, where even the largest 32-bit count cannot overflow. Two
  // feature entries followed by a type count need 2 * 16 + 4 = 36 bytes. This test must stay ahead
  // of the resizes, or a damaged count would decide how much memory is allocated.
  const int64_t need = n * kEntry + after;
  const int64_t left = end - (p + 4);
  if (exact ? need != left : need > left)
    ThrowDamaged(file, p - begin,
                 "entry count " + std::to_string(n) + " does not match the file size");
  p += 4;
  d->Keys.resize(static_cast<size_t>(n));
  d->Flags.resize(static_cast<size_t>(n));
  d->Offsets.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < static_cast<size_t>(n); ++i, p += sizeof(Key) + 4) {
    d->Keys[i] = GetKey<Key>(p);
    d->Flags[i] = static_cast<int32_t>(core::DecodeFixed32(p + sizeof(Key)));
  }
  // The offsets lie in a block of their own after all the key and flag pairs, hence the second
  // pass; p ends just past the last offset.
  for (size_t i = 0; i < static_cast<size_t>(n); ++i, p += 8)
    d->Offsets[i] = static_cast<int64_t>(core::DecodeFixed64(p));
  return p;
}

void CheckZoneCount(int32_t z, int64_t at, const std::string& file) {
  if (z < 0 || z > kMaxZoneCount) ThrowDamaged(file, at, "bad zone count " + std::to_string(z));
}

}  // namespace

std::string EncodeFeatPageDirectory(const TFeatPageDirectory& d) {
  std::string out;
  core::PutFixed32(&out, 0);
  core::PutFixed32(&out, static_cast<uint32_t>(d.ZoneCount));
  core::PutFixed32(&out, static_cast<uint32_t>(d.Count));
  PutEntries(&out, d);
  core::PutFixed32(&out, static_cast<uint32_t>(d.Types.size()));
  for (const TFeatTypeRange& t : d.Types) {
    core::PutFixed32(&out, static_cast<uint32_t>(t.FeatType));
    core::PutFixed32(&out, static_cast<uint32_t>(t.First));
    core::PutFixed32(&out, static_cast<uint32_t>(t.Last));
  }
  return out;
}

TFeatPageDirectory DecodeFeatPageDirectory(std::string_view bytes, const std::string& file) {
  TFeatPageDirectory d;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (bytes.size() < 12) ThrowDamaged(file, 0, "cut short");
  d.ZoneCount = static_cast<int32_t>(core::DecodeFixed32(p + 4));
  CheckZoneCount(d.ZoneCount, 4, file);
  // Kept unsigned on its way to 64 bits, so a stored count of 3000000000 does not come back
  // negative.
  d.Count = core::DecodeFixed32(p + 8);
  // Asking for at least 4 bytes after the entries makes the read of the type count below stay
  // inside the data.
  p = GetEntries(p + 12, bytes, 4, false, file, &d);
  const int64_t t = core::DecodeFixed32(p);
  // The ranges must fill the rest exactly: 3 types need 36 more bytes, and either a missing or a
  // surplus byte is damage.
  if (t * 12 != end - (p + 4))
    ThrowDamaged(file, p - bytes.data(),
                 "type count " + std::to_string(t) + " does not match the file size");
  p += 4;
  const auto n = static_cast<int32_t>(d.Keys.size());
  for (int64_t i = 0; i < t; ++i, p += 12) {
    TFeatTypeRange r{.FeatType = static_cast<int32_t>(core::DecodeFixed32(p)),
                     .First = static_cast<int32_t>(core::DecodeFixed32(p + 4)),
                     .Last = static_cast<int32_t>(core::DecodeFixed32(p + 8))};
    // Both ends are inclusive entry indices, so with N = 5 the largest valid Last is 4, and a
    // directory without entries accepts no range at all.
    if (r.First < 0 || r.Last < r.First || r.Last >= n)
      ThrowDamaged(file, p - bytes.data(), "type range outside the entries");
    d.Types.push_back(r);
  }
  return d;
}

std::string EncodeDocPageDirectory(const TDocPageDirectory& d) {
  std::string out;
  core::PutFixed32(&out, static_cast<uint32_t>(d.Count));
  core::PutFixed32(&out, static_cast<uint32_t>(d.ZoneCount));
  PutEntries(&out, d);
  return out;
}

TDocPageDirectory DecodeDocPageDirectory(std::string_view bytes, const std::string& file) {
  TDocPageDirectory d;
  if (bytes.size() < 8) ThrowDamaged(file, 0, "cut short");
  d.Count = core::DecodeFixed32(bytes.data());
  d.ZoneCount = static_cast<int32_t>(core::DecodeFixed32(bytes.data() + 4));
  CheckZoneCount(d.ZoneCount, 4, file);
  // Nothing may follow the entries here, so the size has to match exactly and the returned end
  // pointer is not needed.
  GetEntries(bytes.data() + 8, bytes, 0, true, file, &d);
  return d;
}

}  // namespace idx
