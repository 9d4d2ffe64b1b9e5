// Brick body rows. A body ("brick.body") is rows of 16-byte entries, one row
// per n-gram code, in ascending code; a THead says where each row lies.
//
//   offset 0  uint32  internal document id (files table)
//   offset 4  uint32  padding, written as 0 and never read
//   offset 8  double  the document's normalised weight for the n-gram
//
// Little-endian throughout. Offsets in the head are 32-bit, so a body stops
// at 4 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clustertools {

inline constexpr size_t kBrickEntry = 16;

// One vector or posting entry: an n-gram code or a document id, and a weight.
struct TWBlock {
  uint32_t id = 0;
  double weight = 0;
};

void AppendBrickEntry(std::string* out, const TWBlock& entry);
// Decodes whole entries of bytes (its length a multiple of 16).
std::vector<TWBlock> DecodeBrickRow(std::string_view bytes);

}  // namespace clustertools
