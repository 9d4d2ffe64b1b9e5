// The stored data record of one document ("idx_docs_str.dat", or
// "idx_docs_data.dat" in an index without it), at DocFilePos, FileDataLen
// bytes:
//
//   [FileName str | FilePath str]          only when the index stores file names
//   item*: Kind u8 (1 text, 2 data fields, 3 position shifts)
//          | packed Zone | packed PlainLen | Data str
//          | packed (ZoneShift + 1)        only for Kind 1 with Zone > 0
//   end mark: u8 0
//
// "str" is a length-prefixed string; Data is a zlib block when its length
// differs from PlainLen. Data fields expand to pairs (packed field number,
// str value) up to the end; position shifts expand to a packed count N and
// N packed deltas, each added to the previous shift (from 0).
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace idx {

enum TDocDataKind : uint8_t { kDocText = 1, kDocFields = 2, kDocShifts = 3 };

struct TDocDataItem {
  uint8_t Kind = kDocText;
  int32_t Zone = 0;
  std::string Plain;       // the expanded data
  int32_t ZoneShift = -1;  // Kind 1, Zone > 0
};

// The parts of a record, for writers that stream it: the file name and
// folder, and one item (its data deflated when that is shorter); the end
// mark is the caller's.
void PutDocDataFileName(std::string* dst, const std::string& file_name,
                        const std::string& file_path);
void PutDocDataItem(std::string* dst, const TDocDataItem& item);
// The same item when its stored bytes were chosen beforehand (another
// thread deflated them): stored is CompressIfShorter of the plain_size
// bytes of its data.
void PutDocDataItemStored(std::string* dst, uint8_t kind, int32_t zone, int32_t plain_size,
                          std::string_view stored, int32_t zone_shift);
// The record as the index builder writes it; each item's data is stored
// deflated when that is shorter.
std::string EncodeDocDataRecord(bool with_file_name, const std::string& file_name,
                                const std::string& file_path,
                                const std::vector<TDocDataItem>& items);
// Data-field pairs and shift tables, expanded.
std::string EncodeDataFields(const std::vector<std::pair<int32_t, std::string>>& fields);
std::vector<std::pair<int32_t, std::string>> DecodeDataFields(const std::string& plain);
std::string EncodeShifts(const std::vector<int32_t>& shifts);

}  // namespace idx
