/*
 * Builds the stored data record and the field and shift layouts inside it, and splits a field list
 * back into pairs. Both item writers end in PutDocDataItemStored, which sets the byte order that
 * TDocDataFields::ParseRecord reads, so the two must change together. Everything is appended to a
 * string, in the order it is to be read.
 */
#include "index/doc_data_format.h"

#include "core/errors.h"
#include "index/compress.h"
#include "index/pack_int.h"

namespace idx {

// Field numbers are small (the description's DOC_DATA_FIELD lines); a larger
// one is damage and would size the value list.
constexpr int64_t kMaxFieldNum = 1 << 20;

void PutDocDataFileName(std::string* dst, const std::string& file_name,
                        const std::string& file_path) {
  PutStrWithLenHBin(dst, file_name);
  PutStrWithLenHBin(dst, file_path);
}

void PutDocDataItem(std::string* dst, const TDocDataItem& item) {
  PutDocDataItemStored(dst, item.Kind, item.Zone, static_cast<int32_t>(item.Plain.size()),
                       CompressIfShorter(item.Plain), item.ZoneShift);
}

void PutDocDataItemStored(std::string* dst, uint8_t kind, int32_t zone, int32_t plain_size,
                          std::string_view stored, int32_t zone_shift) {
  dst->push_back(static_cast<char>(kind));
  PutPackInt32(dst, zone);
  PutPackInt32(dst, plain_size);
  PutStrWithLenHBin(dst, stored);
  // The same condition stands in ParseRecord; if they differ, every byte after this one is
  // misread. The added 1 turns -1 into 0.
  if (kind == kDocText && zone > 0) PutPackInt32(dst, zone_shift + 1);
}

std::string EncodeDocDataRecord(bool with_file_name, const std::string& file_name,
                                const std::string& file_path,
                                const std::vector<TDocDataItem>& items) {
  std::string out;
  if (with_file_name) PutDocDataFileName(&out, file_name, file_path);
  for (const TDocDataItem& item : items) PutDocDataItem(&out, item);
  // The reader takes a kind of 0 as the end, so no item kind may be 0.
  out.push_back('\0');
  return out;
}

std::string EncodeDataFields(const std::vector<std::pair<int32_t, std::string>>& fields) {
  std::string out;
  for (const auto& [num, value] : fields) {
    PutPackInt32(&out, num);
    PutStrWithLenHBin(&out, value);
  }
  return out;
}

std::vector<std::pair<int32_t, std::string>> DecodeDataFields(const std::string& plain) {
  std::vector<std::pair<int32_t, std::string>> out;
  const char* p = plain.data();
  const char* end = p + plain.size();
  while (p < end) {
    const int64_t num = static_cast<int32_t>(ReadPackIntFromBuff(p, end));
    // Negative numbers pass here; the callers in TDocDataFields drop them.
    if (num > kMaxFieldNum)
      throw core::CorruptionError("Data field number " + std::to_string(num) + " too large");
    out.emplace_back(static_cast<int32_t>(num), ReadStrFromBuffWithLenHBin(p, end));
  }
  return out;
}

std::string EncodeShifts(const std::vector<int32_t>& shifts) {
  std::string out;
  PutPackInt32(&out, static_cast<int32_t>(shifts.size()));
  int32_t prev = 0;
  // Shifts 5, 5, 12 are written as the count 3 and then 5, 0, 7.
  for (int32_t s : shifts) {
    PutPackInt32(&out, s - prev);
    prev = s;
  }
  return out;
}

}  // namespace idx
