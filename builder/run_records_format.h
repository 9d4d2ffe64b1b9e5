// Records of the first-stage run files (little-endian, packed):
//
// idx::TDoc2, 28 bytes (et1docs.dat, idx_docs.tmp):
//   0 Int64 DocId   8 Int64 DocFilePos   16 Int64 FileDataLen   24 Int32 Index
// TDocShiftInfo, 20 bytes (et1shift.dat, et1_dop_doc.dat):
//   0 Int64 DocId   8 Int64 Pos   16 Int32 Count
#pragma once

#include <cstdint>
#include <string>

#include "index/records_format.h"

namespace builder {

inline constexpr int kDoc2Size = 28;
inline constexpr int kDocShiftInfoSize = 20;

struct TDocShiftInfo {
  int64_t DocId = 0;
  int64_t Pos = 0;
  int32_t Count = 0;
};

void EncodeDoc2(const idx::TDoc2& d, std::string* dst);
idx::TDoc2 DecodeDoc2(const char* p);  // kDoc2Size bytes
void EncodeDocShiftInfo(const TDocShiftInfo& d, std::string* dst);
TDocShiftInfo DecodeDocShiftInfo(const char* p);  // kDocShiftInfoSize bytes

}  // namespace builder
