// Stored layout of the dictionary automata (".bin" files) and of the 9-byte
// reading record they share with the paradigm tables. No header, no magic and
// no node count: a file is node records up to its end, numbered from 0 in
// file order; children come before their parents and the last record is the
// root. All integers little-endian.
//
// Reading automaton record (word forms, reversed endings):
//   +0  uint16  E  edge count
//   +2  uint16  R  reading count
//   +4  E x { int8 label; uint32 child node number }   labels ascending, signed
//   +4+5E  R x reading (9 bytes, ascending in SMorphInfo order)
//
// Key-set record (prefixes):
//   +0  uint16  E  edge count
//   +2  uint8      final flag (1: the path to this node spells a key)
//   +3  E x { int8 label; uint32 child node number }
//
// Reading (SMorphInfo), 9 bytes:
//   +0 uint16 deftong  +2 uint16 tail  +4 uint16 paradigm
//   +6 uint8 cutLength +7 char classLetter +8 char mark
//
// Stateless helpers; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morphology/morph_info.h"

namespace morphology {

inline constexpr size_t kMorphInfoSize = 9;
inline constexpr size_t kDagEdgeSize = 5;
inline constexpr size_t kDagHeadSize = 4;     // reading automaton
inline constexpr size_t kKeySetHeadSize = 3;  // key set
// Labels are distinct bytes, so a sound node never has more edges.
inline constexpr uint32_t kMaxDagEdges = 256;
// Counts are 16-bit in the file.
inline constexpr uint32_t kMaxDagCount = 65535;

// Appends the 9-byte layout of mi.
void EncodeMorphInfo(std::string* dst, const SMorphInfo& mi);
// Decodes 9 bytes at p (the caller has checked that they are there).
SMorphInfo DecodeMorphInfo(const char* p);

// Record heads.
void EncodeDagHead(std::string* dst, uint16_t edges, uint16_t readings);
void EncodeKeySetHead(std::string* dst, uint16_t edges, bool final);
void EncodeDagEdge(std::string* dst, char label, uint32_t child);

inline uint16_t DagEdgeCount(const char* record) {
  return static_cast<uint16_t>(static_cast<unsigned char>(record[0]) |
                               (static_cast<unsigned char>(record[1]) << 8));
}
inline uint16_t DagReadingCount(const char* record) {
  return static_cast<uint16_t>(static_cast<unsigned char>(record[2]) |
                               (static_cast<unsigned char>(record[3]) << 8));
}
inline bool KeySetFinal(const char* record) { return record[2] != 0; }

}  // namespace morphology
