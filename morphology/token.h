// The token model of the morphology library: SToken (one token of a text),
// SLemma (a token with its readings), SCompound (a lemma with parts: the
// pieces of a hyphenated word, link, e-mail address or hash tag), the kind
// names of WordTypeText and the case codes of WordCaseText (CP1251), and the
// token columns of a PLM line. Plain values: copies are deep, nothing is
// shared. Thread-safe as values are.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "morphology/morph_info.h"

namespace morphology {

// Token kinds: indexes into WordTypeText.
enum : int32_t {
  kKindSentenceBegin = 0,  // "SNB"
  kKindSentenceEnd = 1,    // "SBE"
  kKindPunct = 2,          // "ЗПР"
  kKindSeparator = 3,      // "РЗД": white space, line breaks, HTML tags
  kKindRuWord = 4,         // "ЛЕ"
  kKindEngWord = 5,        // "ИЛЕ"
  kKindNumber = 6,         // "ЦК"
  kKindDigitWord = 7,      // "ЦБК"
  kKindUrl = 8,            // "УРЛ"
  kKindDomain = 9,         // "ДМН"
  kKindEmail = 10,         // "ЕМЛ"
  kKindEmailPart = 11,     // "ЕМЧ"
  kKindUrlPart = 12,       // "ЧУР"
  kKindHashTag = 13,       // "ХШТ"
  kKindMention = 14,       // "ФЛВ"
};
inline constexpr int kWordTypeCount = 15;
extern const char* const WordTypeText[kWordTypeCount];

// Case codes: indexes into WordCaseText ("бб", "Бб", "ББ", and 3 = none).
enum : uint32_t { kCaseLower = 0, kCaseCapital = 1, kCaseUpper = 2, kCaseNone = 3 };
extern const char* const WordCaseText[4];

struct SToken {
  std::string source;         // as written in the input (words and numbers)
  std::string text;           // normalized text, used for look-ups
  std::string normalForm;     // when set, the lemma of every reading line
  uint32_t offset = 0;        // byte offset of the first byte in the input
  uint32_t sourceLength = 0;  // input bytes covered
  uint32_t textLength = 0;    // length of text
  uint32_t sentence = 0;      // sentence number on a sentence's first token
  uint32_t paragraph = 0;     // paragraph number on a paragraph's first token
  int32_t kind = kKindRuWord;
  uint32_t caseCode = kCaseLower;
  // The flags side by side: a text holds millions of tokens, and padding
  // around each flag would add eight bytes to every one.
  bool initial = false;                  // number or one-letter word followed by "."
  bool sentenceEnd = false;              // last token of a sentence
  std::vector<std::string> descriptors;  // further marks, written in order

  // Sorts one field read back from a token line: a kind name sets kind, a
  // case name sets caseCode, anything else becomes a descriptor.
  void addDesc(const std::string& field);
};

struct SLemma : SToken {
  std::vector<SMorphInfo> readings;
  bool guessed = false;  // Russian readings guessed from the word's ending

  // Every member has its initialiser; a constructor of our own spares a
  // fresh token (millions of them in a long text) a zero fill before it.
  SLemma() {}
  // A copy of lemma with one more reading.
  SLemma(const SLemma& lemma, const SMorphInfo& reading);
};

struct SCompound : SLemma {
  std::vector<SLemma> parts;

  SCompound() {}  // as SLemma(): no zero fill first
  // A copy of lemma without parts.
  explicit SCompound(const SLemma& lemma) : SLemma(lemma) {}
  explicit SCompound(SLemma&& lemma) : SLemma(std::move(lemma)) {}
};

// The name of a kind, or "" for a kind outside the table.
const char* KindName(int32_t kind);

// Token columns of a PLM line (no line end): text padded to 32 columns,
// its length, offset, source length, kind name, case code, sentence, end of
// sentence and paragraph marks, descriptors.
std::ostream& operator<<(std::ostream& os, const SLemma& token);
void AppendTokenColumns(std::string* out, const SToken& token);
// The same written at p, which has room for TokenColumnsBound(token) bytes;
// returns the end of what was written. The bound is inline: the writer
// asks for it at every token.
inline size_t TokenColumnsBound(const SToken& token) {
  // Text and its padding, three numbers and their blanks, kind and case
  // names, the two numbered marks and the end mark.
  size_t bound = (token.source.empty() ? token.text.size() : token.source.size()) + 32 + 3 * 21 +
                 4 + 3 + 2 * (4 + 20) + 4;
  for (const std::string& d : token.descriptors) bound += d.size() + 1;
  return bound;
}
char* WriteTokenColumns(char* p, const SToken& token);

}  // namespace morphology
