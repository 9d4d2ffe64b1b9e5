// The thesaurus snapshot "_trth.dat": the concepts and relations of the
// thesaurus tables in one file, read at every construction of the in-memory
// thesaurus. Little-endian; layout before scrambling:
//
//   0   i32 number of concept records
//   4   i32 offset of the concept section (always 16)
//   8   i32 number of relation records
//   12  i32 offset of the relation section
//   16  concept records: {i32 ConceptId, i32 DomainMask, u8 abstract (1/0),
//                         i32 name length N, N bytes of name}
//       relation records (11 bytes): {i32 Concept1Id, i32 Concept2Id,
//                         i16 RelationId, u8 Aspect (first character or 0)}
//
// Scrambling: every byte b at 1-based position P becomes (b + P mod 256)
// mod 256; unscrambling subtracts the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr const char* kTrthFileName = "_trth.dat";
inline constexpr size_t kTrthHeaderSize = 16;
inline constexpr size_t kTrthRelationSize = 11;

struct TTrthConcept {
  int32_t ConceptId = 0;
  int32_t DomainMask = 0;
  bool IsAbstract = false;
  std::string Name;
};

struct TTrthRelation {
  int32_t Concept1Id = 0;
  int32_t Concept2Id = 0;
  int16_t RelationId = 0;
  uint8_t Aspect = 0;
};

void ScrambleTrth(std::string& data);
void UnscrambleTrth(std::string& data);

// Unscrambled bytes of a snapshot.
std::string EncodeTrth(const std::vector<TTrthConcept>& concepts,
                       const std::vector<TTrthRelation>& relations);
// Reads unscrambled bytes. Counts, offsets and name lengths are checked
// against the bytes that remain; a violation raises CorruptionError naming
// file_name and the place. Fewer than 16 bytes read as an empty snapshot.
void DecodeTrth(std::string_view data, const std::string& file_name,
                std::vector<TTrthConcept>* concepts, std::vector<TTrthRelation>* relations);

}  // namespace core
