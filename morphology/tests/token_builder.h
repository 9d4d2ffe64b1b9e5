// Test helpers: compound lists built by hand (words with chosen readings,
// punctuation, separators, sentence markers) and an engine whose grammar-code
// table is set directly, for the statistics and sentence-learning tests.
#pragma once

#include <string>
#include <vector>

#include "core/cp1251.h"
#include "morphology/morph.h"

namespace morphology::testing {

// Grammar codes by id: 0 "аа" (a noun), 1 "аб", 2 "га", 3 "гб", 4 "гв",
// 5 "яв" (the word stands for itself), 6 "кб" (a verb).
inline void SetGrammarCodes(CMorph& morph) {
  CVocabularyManager& v = morph.vocabularyManager;
  v.ruDeftongDecode.clear();
  for (const char* code : {"аа", "аб", "га", "гб", "гв", "яв", "кб"}) {
    v.ruDeftongDecode.push_back(core::Cp(code));
  }
  v.deftongs[core::Cp("аа")].partOfSpeech = core::Cp("С");
  v.ruTailDecode = {""};
}

class ListBuilder {
 public:
  ListBuilder& Begin() { return Add(kKindSentenceBegin, ""); }
  ListBuilder& End() { return Add(kKindSentenceEnd, ""); }
  ListBuilder& Punct(const std::string& text) { return Add(kKindPunct, text); }
  ListBuilder& Space(const std::string& text = " ") { return Add(kKindSeparator, text); }
  // A Russian word (UTF-8 text) with readings of the given grammar-code ids.
  ListBuilder& Word(const std::string& utf8, std::vector<uint16_t> deftongs,
                    uint32_t caseCode = kCaseLower, char classLetter = 0) {
    Add(kKindRuWord, core::Cp(utf8));
    list_.back().caseCode = caseCode;
    for (uint16_t d : deftongs) {
      SMorphInfo mi;
      mi.deftong = d;
      mi.classLetter = classLetter;
      list_.back().readings.push_back(mi);
    }
    return *this;
  }
  ListBuilder& Other(int32_t kind, const std::string& text) { return Add(kind, text); }
  // Marks on the last compound.
  ListBuilder& Sentence(uint32_t n) {
    list_.back().sentence = n;
    return *this;
  }
  ListBuilder& Initial() {
    list_.back().initial = true;
    return *this;
  }
  std::vector<SCompound> Build() const { return list_; }

 private:
  ListBuilder& Add(int32_t kind, const std::string& text) {
    SCompound c;
    c.kind = kind;
    c.text = text;
    c.textLength = static_cast<uint32_t>(text.size());
    c.offset = offset_;
    c.sourceLength = c.textLength;
    offset_ += c.textLength;
    list_.push_back(std::move(c));
    return *this;
  }
  std::vector<SCompound> list_;
  uint32_t offset_ = 0;
};

// Grammar codes of the readings, joined by ",", in UTF-8.
inline std::string Codes(const CMorph& morph, const SLemma& word) {
  std::string out;
  for (const SMorphInfo& r : word.readings) {
    if (!out.empty()) out += ",";
    out += core::AnsiToUtf8(morph.vocabularyManager.getRuDeftongDecode(r.deftong));
  }
  return out;
}

}  // namespace morphology::testing
