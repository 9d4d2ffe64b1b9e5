// The token model of the morphology library: SToken (one token as cut from
// the text), SLemma (a token with its dictionary readings) and SCompound (a
// lemma with component parts: hyphenated words, links, addresses, hash tags),
// with the kind names and case codes written into the PLM text. All three are
// plain values: copies are deep and nobody shares a token.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "morphology/morph_info.h"

namespace morphology {

// Index into WordTypeText.
enum TokenKind : int32_t {
  kSentenceBegin = 0,  // "SNB", marker without text
  kSentenceEnd = 1,    // "SBE", marker without text
  kPunct = 2,          // "ЗПР"
  kSeparator = 3,      // "РЗД": white space, line breaks, HTML tags
  kRuWord = 4,         // "ЛЕ"
  kEngWord = 5,        // "ИЛЕ"
  kNumber = 6,         // "ЦК": digits only
  kDigitWord = 7,      // "ЦБК": letters and digits beginning with a digit
  kUrl = 8,            // "УРЛ"
  kDomain = 9,         // "ДМН"
  kEmail = 10,         // "ЕМЛ"
  kEmailPart = 11,     // "ЕМЧ"
  kUrlPart = 12,       // "ЧУР"
  kHashTag = 13,       // "ХШТ"
  kMention = 14,       // "ФЛВ"
};

// Index into WordCaseText.
enum CaseCode : uint32_t {
  kLowerCase = 0,  // "бб"
  kCapital = 1,    // "Бб"
  kUpperCase = 2,  // "ББ"
  kNoCase = 3,     // mixed case; never written
};

// CP1251 names of the token kinds and case codes.
extern const std::array<std::string, 15> WordTypeText;
extern const std::array<std::string, 4> WordCaseText;

struct SToken {
  std::string source;      // bytes as written (words and numbers only)
  std::string text;        // normalized text used by the later stages
  std::string normalForm;  // when set, the lemma of every reading
  uint32_t offset = 0;     // first byte in the input text
  uint32_t sourceLength = 0;
  uint32_t textLength = 0;
  bool initial = false;    // number or one-letter word directly before "."
  uint32_t sentence = 0;   // sentence number on a sentence's first token
  uint32_t paragraph = 0;  // paragraph number on a paragraph's first token
  bool sentenceEnd = false;
  int32_t kind = kRuWord;
  uint32_t caseCode = kLowerCase;
  std::vector<std::string> descriptors;  // further marks, in output order

  // Sorts one field of a PLM token line: a kind name, a case name, or else a
  // descriptor.
  void addDesc(const std::string& field);
};

struct SLemma : SToken {
  std::vector<SMorphInfo> readings;
  bool guessed = false;  // readings guessed from the ending

  SLemma() = default;
  SLemma(const SLemma& lemma, const SMorphInfo& reading) : SLemma(lemma) {
    readings.push_back(reading);
  }
};

struct SCompound : SLemma {
  std::vector<SLemma> parts;

  SCompound() = default;
  explicit SCompound(const SLemma& lemma) : SLemma(lemma) {}
};

using TokenList = std::list<SLemma>;
using CompoundList = std::list<SCompound>;

// True for the kinds that sentence splitting counts as words (4 and above).
inline bool IsRealToken(int32_t kind) { return kind >= kRuWord; }

}  // namespace morphology
