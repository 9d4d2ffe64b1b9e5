/*
 * Turns a token into the column text of a PLM line and sorts fields read back from such a line
 * into a token. Stream output goes through AppendTokenColumns, which makes room in a string and
 * lets WriteTokenColumns fill it through a raw pointer. Each put helper returns the new end of the
 * text, so the columns follow one another without a bounds check. Names come from two tables whose
 * order must match the kind and case codes.
 */
#include "morphology/token.h"

#include <array>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string_view>

#include "core/short_copy.h"

namespace morphology {

const char* const WordTypeText[kWordTypeCount] = {
    "SNB",          "SBE",          "\xC7\xCF\xD0", "\xD0\xC7\xC4", "\xCB\xC5",
    "\xC8\xCB\xC5", "\xD6\xCA",     "\xD6\xC1\xCA", "\xD3\xD0\xCB", "\xC4\xCC\xCD",
    "\xC5\xCC\xCB", "\xC5\xCC\xD7", "\xD7\xD3\xD0", "\xD5\xD8\xD2", "\xD4\xCB\xC2"};

const char* const WordCaseText[4] = {"\xE1\xE1", "\xC1\xE1", "\xC1\xC1", ""};

namespace {

constexpr std::string_view kSentenceMark = " \xD1\xD2\xD1";     // " СТС"
constexpr std::string_view kSentenceEndMark = " \xCA\xCF\xD0";  // " КПР"
constexpr std::string_view kParagraphMark = " \xC0\xC1\xC7";    // " АБЗ"
constexpr char kSeparatorText = '\x81';

}  // namespace

// Kind names are tried before case names. A later kind or case field replaces the earlier one,
// while descriptors pile up, duplicates included.
void SToken::addDesc(const std::string& field) {
  for (int k = 0; k < kWordTypeCount; ++k) {
    if (field == WordTypeText[k]) {
      kind = k;
      return;
    }
  }
  // Stops before kCaseNone, so that code is never set from a field.
  for (uint32_t c = 0; c < 3; ++c) {
    if (field == WordCaseText[c]) {
      caseCode = c;
      return;
    }
  }
  descriptors.push_back(field);
}

SLemma::SLemma(const SLemma& lemma, const SMorphInfo& reading) : SLemma(lemma) {
  readings.push_back(reading);
}

const char* KindName(int32_t kind) {
  return kind >= 0 && kind < kWordTypeCount ? WordTypeText[kind] : "";
}

namespace {

// The kind names with their lengths, for the writer's hot path.
const std::array<std::string_view, kWordTypeCount> kKindNames = [] {
  std::array<std::string_view, kWordTypeCount> names;
  for (int k = 0; k < kWordTypeCount; ++k) names[static_cast<size_t>(k)] = WordTypeText[k];
  return names;
}();

std::string_view KindNameView(int32_t kind) {
  return kind >= 0 && kind < kWordTypeCount ? kKindNames[static_cast<size_t>(kind)]
                                            : std::string_view();
}

}  // namespace

namespace {

// Most numbers of a token line (lengths, sentence numbers, offsets) have up
// to four digits: written inline, two at a time; longer ones by the
// library's conversion. Inline: a million calls in a hundred documents.
inline __attribute__((always_inline)) char* PutNumber(char* p, uint64_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, &core::kTwoDigits[2 * v], 2);
    return p + 2;
  }
  // 907 gives '9', then the pair at index 14, which keeps the inner zero.
  if (v < 1000) {
    *p = static_cast<char>('0' + v / 100);
    std::memcpy(p + 1, &core::kTwoDigits[2 * (v % 100)], 2);
    return p + 3;
  }
  if (v < 10000) {
    std::memcpy(p, &core::kTwoDigits[2 * (v / 100)], 2);
    std::memcpy(p + 2, &core::kTwoDigits[2 * (v % 100)], 2);
    return p + 4;
  }
  // Twenty bytes hold the largest 64-bit value, so the conversion cannot run out of room.
  return std::to_chars(p, p + 20, v).ptr;
}

char* Put(char* p, std::string_view s) {
  core::CopyShort(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

char* WriteTokenColumns(char* p, const SToken& token) {
  size_t length;
  // A separator's own text may hold line breaks, which would split the line; one fixed byte stands
  // for it, and its extent survives in sourceLength.
  if (token.kind == kKindSeparator) {
    *p++ = kSeparatorText;
    length = 1;
  } else {
    const std::string& text = token.source.empty() ? token.text : token.source;
    p = Put(p, text);
    length = text.size();
  }
  // Five bytes of text get 27 blanks; from 31 bytes on a single blank still parts the text from
  // its length.
  const size_t pad = length < 31 ? 32 - length : 1;
  core::FillBlanks(p, pad);
  p += pad;
  p = PutNumber(p, length);
  *p++ = ' ';
  p = PutNumber(p, token.offset);
  *p++ = ' ';
  p = PutNumber(p, token.sourceLength);
  *p++ = ' ';
  p = Put(p, KindNameView(token.kind));
  // The bound on caseCode also protects the fixed two-byte view below, since the last table entry
  // is shorter.
  if ((token.kind == kKindRuWord || token.kind == kKindEngWord) && token.caseCode < kCaseNone) {
    *p++ = ' ';
    p = Put(p, std::string_view(WordCaseText[token.caseCode], 2));  // every case name has two bytes
  }
  // Zero means no mark.
  if (token.sentence != 0) {
    p = Put(p, kSentenceMark);
    p = PutNumber(p, token.sentence);
  }
  if (token.sentenceEnd) p = Put(p, kSentenceEndMark);
  if (token.paragraph != 0) {
    p = Put(p, kParagraphMark);
    p = PutNumber(p, token.paragraph);
  }
  for (const std::string& d : token.descriptors) {
    *p++ = ' ';
    p = Put(p, d);
  }
  return p;
}

void AppendTokenColumns(std::string* out, const SToken& token) {
  const size_t start = out->size();
  // Grows to the upper bound first; the pointer is taken afterwards because resizing may move the
  // buffer.
  out->resize(start + TokenColumnsBound(token));
  char* const begin = out->data();
  // Cuts the unused tail.
  out->resize(static_cast<size_t>(WriteTokenColumns(begin + start, token) - begin));
}

std::ostream& operator<<(std::ostream& os, const SLemma& token) {
  std::string out;
  AppendTokenColumns(&out, token);
  // An unformatted write, so the stream's width and fill do not alter the columns.
  return os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace morphology
