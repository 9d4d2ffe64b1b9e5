/*
 * Converts a process list record to its packed bytes and back; both directions must keep the same
 * field order and widths, since nothing in the data marks them.
 */
#include "builder/proc_list_format.h"

#include "core/coding.h"

namespace builder {

void EncodeDocFileListItem(const TDocFileListItem& item, std::string* dst) {
  core::PutFixed32(dst, static_cast<uint32_t>(item.TembrinId));
  core::PutFixed64(dst, static_cast<uint64_t>(item.DocId));
  core::PutFixed32(dst, static_cast<uint32_t>(item.ClassId));
  core::PutFixed32(dst, static_cast<uint32_t>(item.DocType));
  core::PutFixed64(dst, static_cast<uint64_t>(item.DocPlmNamePos));
  core::PutFixed16(dst, item.DocPlmNameLen);
  core::PutFixed64(dst, static_cast<uint64_t>(item.DocAldNamePos));
  core::PutFixed16(dst, item.DocAldNameLen);
  // Lands at 4+8+4+4+8+2+8+2 = 40, the kDocFileListErrorOffset where WriteError later overwrites
  // these two bytes in place.
  core::PutFixed16(dst, static_cast<uint16_t>(item.Error));
}

// Reads at fixed offsets rather than copying the struct, whose in-memory layout has padding the
// record lacks.
TDocFileListItem DecodeDocFileListItem(const char* p) {
  TDocFileListItem item;
  item.TembrinId = static_cast<int32_t>(core::DecodeFixed32(p));
  item.DocId = static_cast<int64_t>(core::DecodeFixed64(p + 4));
  item.ClassId = static_cast<int32_t>(core::DecodeFixed32(p + 12));
  item.DocType = static_cast<int32_t>(core::DecodeFixed32(p + 16));
  item.DocPlmNamePos = static_cast<int64_t>(core::DecodeFixed64(p + 20));
  item.DocPlmNameLen = core::DecodeFixed16(p + 28);
  item.DocAldNamePos = static_cast<int64_t>(core::DecodeFixed64(p + 30));
  item.DocAldNameLen = core::DecodeFixed16(p + 38);
  // The signed cast restores negative codes: -110 is stored as 65426.
  item.Error = static_cast<int16_t>(core::DecodeFixed16(p + 40));
  return item;
}

}  // namespace builder
