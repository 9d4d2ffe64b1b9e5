// The PolysemyCandidateStream: the ambiguous lemma entries of one text as
// the thematic library hands them to the polysemy library (the request) and
// gets them back with the chosen senses marked (the response, the same
// layout with only the marks rewritten). Both libraries read and write it
// through this one codec.
//
//   TripleCount  int32  candidates in the whole stream
//   EntryCount   int32  entries that follow, in text order
//   entry:       BegPos int32 | EndPos int32 | TECount int32 | TECount variants
//   variant:     TEId int32 | ConcCount int32 | ConcCount candidates
//   candidate:   ConceptId int32 | MarkLen int32 | MarkLen bytes of Mark (CP1251)
//
// Integers are signed, little-endian; no header, padding or terminator. A
// mark beginning with "T" marks the chosen candidate of its entry. A stream
// is accepted only when every count is non-negative and fits the bytes that
// remain, TripleCount equals the candidates it holds and nothing follows the
// last entry. Value types; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct TPolysemyCandidate {
  int32_t ConceptId = 0;
  std::string Mark;
  bool operator==(const TPolysemyCandidate&) const = default;
};

struct TPolysemyVariant {
  int32_t TEId = 0;
  std::vector<TPolysemyCandidate> Candidates;
  bool operator==(const TPolysemyVariant&) const = default;
};

struct TPolysemyEntry {
  int32_t BegPos = 0;
  int32_t EndPos = 0;
  std::vector<TPolysemyVariant> Variants;
  bool operator==(const TPolysemyEntry&) const = default;
};

struct TPolysemyCandidateStream {
  std::vector<TPolysemyEntry> Entries;

  // The sum of the candidate counts (the stream's TripleCount).
  int32_t TripleCount() const;
  bool operator==(const TPolysemyCandidateStream&) const = default;
};

// Request marks.
inline constexpr std::string_view kMarkTaken = "T";
inline constexpr std::string_view kMarkLoneAmbig = "  A";
inline constexpr std::string_view kMarkLoneAmbigTaken = "T_A";
inline constexpr std::string_view kMarkChosen = "T_M";
inline constexpr std::string_view kMarkOther = "  M";

std::string EncodePolysemyCandidateStream(const TPolysemyCandidateStream& stream);
// Throws core::CorruptionError naming what and the fault; never reads past
// the end of bytes.
TPolysemyCandidateStream DecodePolysemyCandidateStream(std::string_view bytes,
                                                       const std::string& what);

}  // namespace core
