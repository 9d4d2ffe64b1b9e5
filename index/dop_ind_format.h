// Additional value index files, one per feature type that carries values:
// "idx_docs_ft_<type>.dat". The kind text of the type (field 3 of its
// FEAT_TYPE line) starts with "M" for a multi-valued index; its last
// character gives the value type: D date-time (double), F double, L 64-bit
// integer, S string number, anything else a 32-bit integer.
//
// Single-valued: one record per document, in document-page order, no header:
//   DocId i64 | Value (8 bytes for D, F, L; 4 for S, I) | Rank u8
// Multi-valued: blocks in ascending document id:
//   packed DocIdDelta (0 ends the file) | packed ValueCount |
//   ValueCount x (Value | Rank u8), an S value being a packed delta from the
//   previous S value of the block (from 0).
// All fixed-width values are little-endian.
//
// The filter over values (search/dop_index_reader.h) reads a third, flat
// form with lower-case kind letters: DocId i64 | value, no rank, an "s" value
// being one packed integer; the fixed values are those above.
//
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/coding.h"
#include "index/records_format.h"

namespace core {
class TStream;
}

namespace idx {

// "idx_docs_ft.dat" with "_" and the type number before the extension.
std::string DopIndFileName(int32_t feat_type);

// Width of a fixed value of this type character (8 or 4).
inline int ValueWidth(char index_type) {
  return index_type == 'D' || index_type == 'F' || index_type == 'L' ? 8 : 4;
}

struct TDopValue {
  double F = 0;   // D and F
  int64_t I = 0;  // L, S and I
  uint8_t Rank = 0;
};

inline constexpr int kDopDocIdSize = 8;
inline constexpr int kDopRankSize = 1;
// Bytes of one single-valued record of this type character.
inline int DopSingleRecordSize(char index_type) {
  return kDopDocIdSize + ValueWidth(index_type) + kDopRankSize;
}

// The document id at the start of a single-valued record (8 bytes at p).
inline TDocId DecodeDopDocId(const char* p) { return static_cast<TDocId>(core::DecodeFixed64(p)); }
// A fixed value of this type character (ValueWidth bytes at p): D and F
// into F, L into I, anything else a signed 32-bit integer into I. Rank is
// left 0. Inline: a value index walk decodes one a document.
inline TDopValue DecodeDopFixedValue(const char* p, char index_type) {
  TDopValue v;
  if (index_type == 'D' || index_type == 'F') {
    v.F = core::DecodeFloat64(p);
  } else if (index_type == 'L') {
    v.I = static_cast<int64_t>(core::DecodeFixed64(p));
  } else {
    v.I = static_cast<int32_t>(core::DecodeFixed32(p));
  }
  return v;
}

// Reads the value and the rank after a single-valued record's id (prev_s
// nullptr), or one value and its rank of a multi-valued block (prev_s: the
// block's running S value, 0 at its start, advanced here). Bytes cut short
// raise core::CorruptionError with the offset.
TDopValue ReadDopValue(core::TStream& s, char index_type, int32_t* prev_s);
// Reads a whole single-valued record in one read of the stream: false,
// with nothing set, when fewer bytes than an id remain; a value or rank cut
// short raises core::CorruptionError as ReadDopValue does.
bool ReadDopSingleRecord(core::TStream& s, char index_type, TDocId* doc_id, TDopValue* v);
// Reads the head of a multi-valued block: false at the end mark (a delta of
// 0; a stream without bytes left reads as 0). A value count below 0 or
// beyond what the remaining bytes hold (two a value at least) raises
// core::CorruptionError.
bool ReadDopMultiHead(core::TStream& s, TDocId* delta, int32_t* count);

std::string EncodeDopSingleRecord(char index_type, TDocId doc_id, const TDopValue& v);
// S values are given absolute and stored as deltas.
std::string EncodeDopMultiBlock(char index_type, TDocId doc_id_delta,
                                const std::vector<TDopValue>& values);

}  // namespace idx
