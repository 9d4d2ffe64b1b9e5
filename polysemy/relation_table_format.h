// "RelFile.lst", the polysemy library's cache of the thesaurus relations in
// the thesaurus folder:
//
//   offset  size  field
//   0       4     count           int32, number of records that follow
//   4       11*n  records         in (Concept1Id, Concept2Id) order
//
//   record: 0 Concept1Id int32 | 4 Concept2Id int32 | 8 RelationId int16 |
//           10 Aspect (first byte of the aspect text, 0 when empty)
//
// All little-endian, nothing else in the file. A file is accepted only when
// its size is exactly 4 + 11 * count and its records are in order: a cache
// that disagrees is rebuilt from the tables, never trusted as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace polysemy {

struct TRelation {
  int32_t Concept1Id = 0;
  int32_t Concept2Id = 0;
  int16_t RelationId = 0;
  char Aspect = 0;

  bool operator==(const TRelation&) const = default;
};

inline constexpr size_t kRelationRecordSize = 11;

// True when a comes before b in table order (Concept1Id, then Concept2Id).
bool RelationBefore(const TRelation& a, const TRelation& b);

std::string EncodeRelationTable(const std::vector<TRelation>& table);
// Throws core::CorruptionError naming what (the file's path) and the fault.
std::vector<TRelation> DecodeRelationTable(std::string_view bytes, const std::string& what);

}  // namespace polysemy
