// The process list of a build: "proclist.dat", a sequence of 42-byte records
// without a header, and "procliststr.dat", the names the records point to as
// raw bytes without separators. Both lie in the run's work folder; the list
// is written once per run and its result field is rewritten in place.
//
// TDocFileListItem, 42 bytes, packed, little-endian:
//   0  Int32   TembrinId      id text as a 32-bit integer, -1 when it is none
//   4  Int64   DocId          document id (-1 in Zud mode)
//  12  Int32   ClassId        class id (Zud mode: 1-based archive number)
//  16  Int32   DocType        document type
//  20  Int64   DocPlmNamePos  offset of the first name in procliststr.dat
//  28  UInt16  DocPlmNameLen  its length
//  30  Int64   DocAldNamePos  offset of the second name (CIF or ALD file)
//  38  UInt16  DocAldNameLen  its length (0: none)
//  40  Int16   Error          result code (0 not processed, 100 done, ...)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace builder {

inline constexpr int kDocFileListItemSize = 42;
inline constexpr int kDocFileListErrorOffset = 40;
// The name lengths have 16 bits.
inline constexpr size_t kMaxProcListNameLen = 65535;

inline constexpr const char* kProcListFile = "proclist.dat";
inline constexpr const char* kProcListStrFile = "procliststr.dat";

// Result codes of a list item.
inline constexpr int16_t kDocNotProcessed = 0;
inline constexpr int16_t kDocProcessed = 100;
inline constexpr int16_t kDocReported = 200;
inline constexpr int16_t kDocNotFoundInZip = -110;
inline constexpr int16_t kDocFileNotFound = -111;
inline constexpr int16_t kDocUnpackFailed = -120;
inline constexpr int16_t kDocTooBig = -130;
inline constexpr int16_t kDocEmptyPlm = -145;
inline constexpr int16_t kDocEmptyInput = -146;

struct TDocFileListItem {
  int32_t TembrinId = -1;
  int64_t DocId = -1;
  int32_t ClassId = 0;
  int32_t DocType = 0;
  int64_t DocPlmNamePos = 0;
  uint16_t DocPlmNameLen = 0;
  int64_t DocAldNamePos = 0;
  uint16_t DocAldNameLen = 0;
  int16_t Error = 0;

  bool operator==(const TDocFileListItem&) const = default;
};

// Appends the 42 bytes of the record.
void EncodeDocFileListItem(const TDocFileListItem& item, std::string* dst);
// Decodes one record from exactly kDocFileListItemSize bytes.
TDocFileListItem DecodeDocFileListItem(const char* p);

}  // namespace builder
