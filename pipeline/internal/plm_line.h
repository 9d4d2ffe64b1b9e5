// The line reader of the word pass that writes pre-index lines from a PLM
// text: TGostrin::GetPLMInfoFromPChar's reading of a line, with the form
// and the lemma kept in place and the position as a view, and the line's
// blanks found sixteen bytes at a time. It reads every line of every
// document, so its cost per line is the pass's; the tests hold it to
// GetPLMInfoFromPChar line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pipeline/gostrin.h"

namespace pipeline::internal {

// A form or lemma: the upper-cased first kMaxBytes bytes of the word, in
// eight-byte words with zero bytes after it up to the end of its last word
// (at least one), so that the writer hashes and compares it a word at a
// time where it stands.
struct TPlmWord {
  static constexpr size_t kMaxBytes = 40;
  static constexpr size_t kWords = kMaxBytes / 8 + 1;
  uint64_t words[kWords] = {};
  uint8_t size = 0;

  char* text() { return reinterpret_cast<char*>(words); }
  const char* text() const { return reinterpret_cast<const char*>(words); }
  std::string_view view() const { return std::string_view(text(), size); }
  // The words that hold the bytes and the zero after them.
  size_t used_words() const { return size / 8 + 1; }
};

// What the lines read so far leave: the form, the sentence number and the
// kind carry over from line to line (a line that begins with 0xAB or 0x81
// keeps the form of the line before; the sentence number only grows).
struct TPlmLineState {
  TPlmWord lem, form;
  std::string_view pos;
  int32_t sent = 0;
  bool abz = false;
  TPlmStrType kind = TPlmStrType::pstLem;
};

// kNoPosition: the line is passed over before its position is read (pos is
// left as it was); kNoWord: it yields no lemma and form.
enum class TPlmLine { kNoPosition, kNoWord, kWord };

// Reads the line [b, e); the bytes from e up to limit may be read (they
// lie in the same text), never used. A variant line takes prev_pos as its
// position. pos views the line or prev_pos.
TPlmLine ReadPlmWordLine(const char* b, const char* e, const char* limit, std::string_view prev_pos,
                         TPlmLineState& s);

}  // namespace pipeline::internal
