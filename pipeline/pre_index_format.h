// The pre-index document: what the index builder indexes for one document.
//
//   <shifts>
//   word TAB position            one per counted word, word numbers rising;
//                                position is 1-based in the analysed text
//   </shifts>
//   <index>
//   zone TAB tag TAB value TAB id TAB rank TAB first|count|sentence
//   </index>
//
// Windows-1251, every line (the last included) ended by one LF. The zone is
// empty in every document flow, so index lines begin with a TAB; an id is
// empty or "-1" for a feature known by its value; "99" is the rank of a
// feature without its own weight; a feature of the whole document stands at
// "1|1|1". The four marker lines alone are a document without words.
//
// Every writer builds its lines here: TAB, CR, LF and NUL inside the zone,
// tag and value fields become blanks, so no value can forge a line or a
// field. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace core {
class TStringList;
}

namespace pipeline {

// "zone TAB tag TAB value" with the three fields made safe; the Assign form
// writes it into out, reusing its buffer.
void AssignPreIndexKey(std::string& out, std::string_view zone, std::string_view tag,
                       std::string_view value);
std::string PreIndexKey(std::string_view zone, std::string_view tag, std::string_view value);
// The same key at p, which has room for its zone.size() + tag.size() +
// value.size() + 2 bytes; the end.
char* PutPreIndexKey(char* p, std::string_view zone, std::string_view tag, std::string_view value);
// One field made safe at p, which has room for field.size() bytes; the end.
char* PutPreIndexField(char* p, std::string_view field);
// The position field: first|count|sentence.
std::string PreIndexPosition(int32_t first, int32_t count, int32_t sentence);
// A whole index line from its key, id, rank and position field.
std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank,
                         std::string_view position);
std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank, int32_t first,
                         int32_t count, int32_t sentence);
// A whole index line from its six fields.
std::string PreIndexLine(std::string_view zone, std::string_view tag, std::string_view value,
                         std::string_view id, int32_t rank, int32_t first, int32_t count,
                         int32_t sentence);
// The same two index lines appended to out, each with its LF.
void AppendPreIndexLine(std::string& out, std::string_view key, std::string_view id, int32_t rank,
                        int32_t first, int32_t count, int32_t sentence);
void AppendPreIndexLine(std::string& out, std::string_view zone, std::string_view tag,
                        std::string_view value, std::string_view id, int32_t rank, int32_t first,
                        int32_t count, int32_t sentence);
// The ranked lines of one key at p, one per (word, sentence) occurrence in
// order, each as AppendPreIndexLine(out, key, "", rank, word, 1, sentence)
// writes it; the end. p has room for RankedLineMost(key.size(), n) bytes an
// occurrence, where n is the most bytes of the rank, a word or a sentence.
char* PutRankedLines(char* p, std::string_view key, int32_t rank,
                     std::span<const std::pair<int32_t, int32_t>> occurrences);
// The same with the key in two pieces, key_start and then key_rest.
char* PutRankedLines(char* p, std::string_view key_start, std::string_view key_rest, int32_t rank,
                     std::span<const std::pair<int32_t, int32_t>> occurrences);
// The same for a key whose start, at most 16 bytes, may be read 16 bytes at
// a time, and whose rest lies in eight-byte words with zero bytes after it
// (both made safe): the key is laid out a word at a time, and the lines
// may write up to kPaddedRankedSlack bytes past their end (within p's
// room, which must hold them).
char* PutPaddedRankedLines(char* p, const char* key_start, size_t key_start_size,
                           const uint64_t* key_rest, size_t key_rest_size, int32_t rank,
                           std::span<const std::pair<int32_t, int32_t>> occurrences);
inline constexpr size_t kPaddedRankedSlack = 16;
// key, two TABs, the rank, a TAB, the word, "|1|", the sentence and the LF.
constexpr size_t RankedLineMost(size_t key_size, size_t number_size) {
  return key_size + 2 + number_size + 1 + number_size + 3 + number_size + 1;
}
// How many bytes v takes in decimal.
size_t DecimalSize(int32_t v);
// A shift line: word TAB position.
std::string ShiftLine(int32_t word, int32_t position);
// The same appended to out with its LF.
void AppendShiftLine(std::string& out, int32_t word, int32_t position);
// The shift lines of (word, position) pairs at p, each with its LF; the
// end. p has room for ShiftLinesMost(lines) bytes.
char* PutShiftLines(char* p, std::span<const std::pair<int32_t, int32_t>> lines);
size_t ShiftLinesMost(std::span<const std::pair<int32_t, int32_t>> lines);
// The document: the marker lines around the shift lines and the index lines.
std::string BuildPreIndexText(const core::TStringList& shifts, const core::TStringList& index);
// The same from shift lines and first index lines already joined, each
// ended by LF, and the further index lines of the list more.
std::string BuildPreIndexText(std::string_view shifts, std::string_view index,
                              const core::TStringList& more);
// The same into out (its room used again), and its size.
void BuildPreIndexText(std::string& out, std::string_view shifts, std::string_view index,
                       const core::TStringList& more);
size_t PreIndexTextSize(std::string_view shifts, std::string_view index,
                        const core::TStringList& more);

}  // namespace pipeline
