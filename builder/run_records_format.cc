/*
 * Converts the two run-file records to and from packed bytes. The encoders write field by field,
 * so the order of their Put calls is the layout, and the decoders must read the same fields at
 * matching offsets.
 */
#include "builder/run_records_format.h"

#include "core/coding.h"

namespace builder {

void EncodeDoc2(const idx::TDoc2& d, std::string* dst) {
  core::PutFixed64(dst, static_cast<uint64_t>(d.DocId));
  core::PutFixed64(dst, static_cast<uint64_t>(d.DocFilePos));
  core::PutFixed64(dst, static_cast<uint64_t>(d.FileDataLen));
  core::PutFixed32(dst, static_cast<uint32_t>(d.Index));
}

// Reads 28 bytes from p with no length check, so the caller must supply a whole record.
idx::TDoc2 DecodeDoc2(const char* p) {
  idx::TDoc2 d;
  d.DocId = static_cast<int64_t>(core::DecodeFixed64(p));
  d.DocFilePos = static_cast<int64_t>(core::DecodeFixed64(p + 8));
  d.FileDataLen = static_cast<int64_t>(core::DecodeFixed64(p + 16));
  // The cast restores the sign: -1 is stored as 0xFFFFFFFF.
  d.Index = static_cast<int32_t>(core::DecodeFixed32(p + 24));
  return d;
}

void EncodeDocShiftInfo(const TDocShiftInfo& d, std::string* dst) {
  core::PutFixed64(dst, static_cast<uint64_t>(d.DocId));
  core::PutFixed64(dst, static_cast<uint64_t>(d.Pos));
  core::PutFixed32(dst, static_cast<uint32_t>(d.Count));
}

TDocShiftInfo DecodeDocShiftInfo(const char* p) {
  TDocShiftInfo d;
  d.DocId = static_cast<int64_t>(core::DecodeFixed64(p));
  d.Pos = static_cast<int64_t>(core::DecodeFixed64(p + 8));
  d.Count = static_cast<int32_t>(core::DecodeFixed32(p + 16));
  return d;
}

}  // namespace builder
