/*
 * Encodes and decodes name records and the page directory. A paged record is written against the
 * name before it, so records must be read in order from the start of a page with the previous name
 * carried along, while flat records stand alone. Directory decoding checks counts before
 * allocating, and keys and positions before returning.
 */
#include "index/feat_name_format.h"

#include <algorithm>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/pack_int.h"

namespace idx {

int CompareFeatNames(uint16_t type1, std::string_view name1, uint16_t type2,
                     std::string_view name2) {
  if (type1 != type2) return type1 < type2 ? -1 : 1;
  const int c = core::CompareBytes(name1, name2);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The cap of 250 lets the result fit the single Shared byte. For "apply" after "apple" it is 4.
int SharedPrefixLen(std::string_view name, std::string_view prev_name) {
  const size_t limit = std::min<size_t>({kMaxSharedPrefix, name.size(), prev_name.size()});
  size_t n = 0;
  while (n < limit && name[n] == prev_name[n]) ++n;
  return static_cast<int>(n);
}

// With "apply" after "apple" the record is the id, the byte 4, then length 1 and "y". An empty
// prev_name gives Shared 0, which the first record of a page needs.
void PutFeatNameRecord(std::string* page, int32_t feat_id, std::string_view name,
                       std::string_view prev_name) {
  core::PutFixed32(page, static_cast<uint32_t>(feat_id));
  const int shared = SharedPrefixLen(name, prev_name);
  page->push_back(static_cast<char>(shared));
  PutStrWithLenHBin(page, name.substr(static_cast<size_t>(shared)));
}

// The caller has already consumed the id, and *name must still hold the record just before this
// one, or the prefix comes from the wrong name.
void ReadFeatNameInto(const char*& p, const char* end, std::string* name) {
  if (p >= end) throw core::CorruptionError("Feature name record cut short");
  const auto shared = static_cast<unsigned char>(*p++);
  // Without this test resize would pad a short name with zero bytes instead of reporting damage.
  if (shared > name->size())
    throw core::CorruptionError("Feature name shares " + std::to_string(shared) +
                                " bytes with a name of " + std::to_string(name->size()));
  // The suffix is a view into the page buffer, not into *name, so changing the string does not
  // disturb it.
  const std::string_view suffix = ReadStrViewFromBuffWithLenHBin(p, end);
  name->resize(shared);
  name->append(suffix);
}

std::string ReadFeatName(const char*& p, const char* end, std::string_view prev_name) {
  std::string name(prev_name);
  ReadFeatNameInto(p, end, &name);
  return name;
}

void PutFlatFeatNameRecord(std::string* out, uint16_t feat_type, int32_t feat_id,
                           std::string_view name) {
  // The length field is read back as signed 16 bits, so 32768 would return as -32768.
  if (name.size() > 0x7FFF) throw core::ConvertError("Feature name longer than 32767 bytes");
  core::PutFixed16(out, feat_type);
  core::PutFixed32(out, static_cast<uint32_t>(feat_id));
  core::PutFixed16(out, static_cast<uint16_t>(name.size()));
  out->append(name);
}

bool ReadFlatFeatNameRecord(core::TStream& s, TFeatNameItem* item) {
  char head[8];
  // A single stray byte also counts as the end; only a whole type commits the reader to a record.
  if (s.Read(head, 2) < 2) return false;
  if (s.Read(head + 2, 6) != 6) throw core::CorruptionError("Feature name record cut short");
  item->FeatType = core::DecodeFixed16(head);
  item->FeatId = static_cast<int32_t>(core::DecodeFixed32(head + 2));
  const auto len = static_cast<int16_t>(core::DecodeFixed16(head + 6));
  if (len < 0 || len > s.Size() - s.Position())
    throw core::CorruptionError("Feature name cut short");
  item->Name.resize(static_cast<size_t>(len));
  s.ReadBuffer(item->Name.data(), len);
  return true;
}

int32_t PutFeatNameKey(std::string* key_area, uint16_t feat_type, std::string_view name) {
  const auto at = static_cast<int32_t>(key_area->size());
  core::PutFixed16(key_area, feat_type);
  key_area->append(name);
  key_area->push_back('\0');
  return at;
}

std::string EncodeFeatNameDirectory(const TFeatNameDirectory& d) {
  std::string out;
  core::PutFixed64(&out, static_cast<uint64_t>(d.FeatCount));
  core::PutFixed32(&out, static_cast<uint32_t>(d.FirstFeatId));
  core::PutFixed32(&out, static_cast<uint32_t>(d.KeyOffsets.size()));
  // KeyOffsets and FeatTypes set the loop lengths, so FilePos and FeatTypesPos must be as long as
  // their partners.
  for (size_t i = 0; i < d.KeyOffsets.size(); ++i) {
    core::PutFixed32(&out, static_cast<uint32_t>(d.KeyOffsets[i]));
    core::PutFixed64(&out, static_cast<uint64_t>(d.FilePos[i]));
  }
  core::PutFixed32(&out, static_cast<uint32_t>(d.FeatTypes.size()));
  for (size_t j = 0; j < d.FeatTypes.size(); ++j) {
    core::PutFixed32(&out, static_cast<uint32_t>(d.FeatTypes[j]));
    core::PutFixed32(&out, static_cast<uint32_t>(d.FeatTypesPos[j]));
  }
  out += d.KeyArea;
  return out;
}

TFeatNameDirectory DecodeFeatNameDirectory(std::string_view bytes, int64_t file_size,
                                           const std::string& what) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // p is captured by reference, so the message carries the offset reached so far.
  auto damaged = [&](const std::string& why) {
    throw core::CorruptionError("Damaged page directory \"" + what + "\" at offset " +
                                std::to_string(p - bytes.data()) + ": " + why);
  };
  auto need = [&](int64_t n) {
    if (end - p < n) damaged("cut short");
  };
  TFeatNameDirectory d;
  need(16);
  d.FeatCount = static_cast<int64_t>(core::DecodeFixed64(p));
  d.FirstFeatId = static_cast<int32_t>(core::DecodeFixed32(p + 8));
  const auto n = static_cast<int32_t>(core::DecodeFixed32(p + 12));
  p += 16;
  // Dividing the remaining bytes avoids overflow in n * 12: with 100 bytes left, 8 entries are the
  // limit. The test precedes the resize, so a false count cannot cause a huge allocation.
  if (n < 0 || n > (end - p) / 12) damaged("entry count " + std::to_string(n) + " beyond the file");
  d.KeyOffsets.resize(static_cast<size_t>(n));
  d.FilePos.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i, p += 12) {
    d.KeyOffsets[static_cast<size_t>(i)] = static_cast<int32_t>(core::DecodeFixed32(p));
    d.FilePos[static_cast<size_t>(i)] = static_cast<int64_t>(core::DecodeFixed64(p + 4));
  }
  need(4);
  const auto t = static_cast<int32_t>(core::DecodeFixed32(p));
  p += 4;
  if (t < 0 || t > (end - p) / 8) damaged("type count " + std::to_string(t) + " beyond the file");
  for (int32_t j = 0; j < t; ++j, p += 8) {
    const auto type = static_cast<int32_t>(core::DecodeFixed32(p));
    const auto entry = static_cast<int32_t>(core::DecodeFixed32(p + 4));
    // A type entry may equal n, one past the last directory entry.
    if (type < 0 || type > 0xFFFF || entry < 0 || entry > n) damaged("bad type entry");
    if (!d.FeatTypes.empty() && type <= d.FeatTypes.back()) damaged("types out of order");
    d.FeatTypes.push_back(type);
    d.FeatTypesPos.push_back(entry);
  }
  d.KeyArea.assign(p, end);
  // Every key must hold a type and end with its zero byte inside the area,
  // and every position must lie inside the names file.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t off = d.KeyOffsets[static_cast<size_t>(i)];
    // Three bytes are the least a key takes: two for the type and one for the terminator. The
    // search starts after the type because its own bytes may be zero, as the high byte of type 5
    // is.
    if (off < 0 || static_cast<size_t>(off) + 3 > d.KeyArea.size() ||
        d.KeyArea.find('\0', static_cast<size_t>(off) + 2) == std::string::npos)
      damaged("key " + std::to_string(i) + " outside the key area");
    const int64_t pos = d.FilePos[static_cast<size_t>(i)];
    // A position equal to the file size is valid: the last page's closing entry points there.
    if (pos < 0 || pos > file_size)
      damaged("entry " + std::to_string(i) + " points outside the names file");
  }
  return d;
}

}  // namespace idx
