// The position file of a zone ("et1doc_feats.txt.z<zone>"): document groups
// of packed integers (the varint of WritePackInt2Stream).
//
//   group  := DocId (64-bit varint)  N (varint)  record * N
//   record := FeatType  FeatId  Pos  SentNum  [Len  Rank]   (32-bit varints)
//
// Len and Rank are left out for types 10 (lemmas) and 30 (word forms), whose
// lengths are always 1 and ranks 99. A document whose occurrences were
// flushed in two parts has two groups; groups follow the order of writing.
// The writer is idx::SaveArrayFeatPosInfo with document grouping.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace builder {

// Decodes the group at *p (not past end) into *out (cleared first) and moves
// *p behind it. False, with *p unchanged, when the bytes left do not hold a
// whole group; a count or value that cannot be right raises
// core::CorruptionError naming where.
bool DecodePosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out);

}  // namespace builder
