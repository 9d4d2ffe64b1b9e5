/*
 * Converts the relation table to and from the bytes of its cache file. Both directions walk the
 * same 11-byte layout, and decoding checks size and order before it returns a table.
 */
#include "polysemy/relation_table_format.h"

#include "core/coding.h"
#include "core/errors.h"

namespace polysemy {

// Relations with the same two concepts come before neither way, so RelationId and Aspect play no
// part in the order.
bool RelationBefore(const TRelation& a, const TRelation& b) {
  if (a.Concept1Id != b.Concept1Id) return a.Concept1Id < b.Concept1Id;
  return a.Concept2Id < b.Concept2Id;
}

std::string EncodeRelationTable(const std::vector<TRelation>& table) {
  std::string out;
  out.reserve(4 + table.size() * kRelationRecordSize);
  core::PutFixed32(&out, static_cast<uint32_t>(table.size()));
  for (const TRelation& r : table) {
    // Casting through unsigned keeps the bit pattern, so negative values come back unchanged from
    // the decoder.
    core::PutFixed32(&out, static_cast<uint32_t>(r.Concept1Id));
    core::PutFixed32(&out, static_cast<uint32_t>(r.Concept2Id));
    core::PutFixed16(&out, static_cast<uint16_t>(r.RelationId));
    out.push_back(r.Aspect);
  }
  return out;
}

std::vector<TRelation> DecodeRelationTable(std::string_view bytes, const std::string& what) {
  if (bytes.size() < 4) throw core::CorruptionError(what + ": shorter than its record count");
  const int32_t count = static_cast<int32_t>(core::DecodeFixed32(bytes.data()));
  if (count < 0) throw core::CorruptionError(what + ": negative record count");
  // Checked before the table is allocated, so a wrong count cannot ask for a huge one. Two records
  // need 4+22 = 26 bytes.
  if ((bytes.size() - 4) % kRelationRecordSize != 0 ||
      (bytes.size() - 4) / kRelationRecordSize != static_cast<size_t>(count))
    throw core::CorruptionError(what + ": record count " + std::to_string(count) +
                                " does not match the file size " + std::to_string(bytes.size()));
  std::vector<TRelation> table(static_cast<size_t>(count));
  const char* p = bytes.data() + 4;
  for (size_t i = 0; i < table.size(); ++i, p += kRelationRecordSize) {
    TRelation& r = table[i];
    r.Concept1Id = static_cast<int32_t>(core::DecodeFixed32(p));
    r.Concept2Id = static_cast<int32_t>(core::DecodeFixed32(p + 4));
    r.RelationId = static_cast<int16_t>(core::DecodeFixed16(p + 8));
    r.Aspect = p[10];
    // Repeated concept pairs pass; only a step backwards is refused.
    if (i > 0 && RelationBefore(r, table[i - 1]))
      throw core::CorruptionError(what + ": record " + std::to_string(i) + " out of order");
  }
  return table;
}

}  // namespace polysemy
