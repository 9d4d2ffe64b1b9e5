/*
 * Appends heads, edges and readings to a byte string and decodes a reading again. The caller forms
 * a record by appending its head, then its edges, then its readings.
 */
#include "morphology/dag_format.h"

#include "core/coding.h"

namespace morphology {

void EncodeMorphInfo(std::string* dst, const SMorphInfo& mi) {
  core::PutFixed16(dst, mi.deftong);
  core::PutFixed16(dst, mi.tail);
  core::PutFixed16(dst, mi.paradigm);
  dst->push_back(static_cast<char>(mi.cutLength));
  dst->push_back(mi.classLetter);
  dst->push_back(mi.mark);
}

// Offsets mirror EncodeMorphInfo: three 2-byte fields fill 0 to 5, three single bytes 6 to 8.
SMorphInfo DecodeMorphInfo(const char* p) {
  SMorphInfo mi;
  mi.deftong = core::DecodeFixed16(p);
  mi.tail = core::DecodeFixed16(p + 2);
  mi.paradigm = core::DecodeFixed16(p + 4);
  mi.cutLength = static_cast<uint8_t>(p[6]);
  mi.classLetter = p[7];
  mi.mark = p[8];
  return mi;
}

void EncodeDagHead(std::string* dst, uint16_t edges, uint16_t readings) {
  core::PutFixed16(dst, edges);
  core::PutFixed16(dst, readings);
}

void EncodeKeySetHead(std::string* dst, uint16_t edges, bool final) {
  core::PutFixed16(dst, edges);
  dst->push_back(final ? 1 : 0);
}

// The label comes first, so the child number sits at offset 1 of the edge.
void EncodeDagEdge(std::string* dst, char label, uint32_t child) {
  dst->push_back(label);
  core::PutFixed32(dst, child);
}

}  // namespace morphology
