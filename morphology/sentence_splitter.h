// SentenceSplitter: marks initials, numbers paragraphs and sentences, flags
// sentence ends and frames every sentence with an empty begin (SNB) and end
// (SBE) marker token, on the token list straight from the tokenizer. It owns
// the shortenings ("/gra/short.dic") after which a dot does not end a
// sentence. The word list is filled once at load time; processSentences()
// keeps no state, so a loaded splitter may be shared read-only.
#pragma once

#include <set>
#include <string>

#include "morphology/token.h"

namespace morphology {

class SentenceSplitter {
 public:
  // "/gra/short.dic": whitespace-separated words, matched case-sensitively
  // against a token's text. A second load adds to the set.
  void LoadShortWordVoc(const std::string& path);

  const std::set<std::string>& shortWords() const { return shortWords_; }
  std::set<std::string>& shortWords() { return shortWords_; }

  // Sets initial, paragraph, sentence and sentenceEnd and inserts the
  // markers. Linear in the number of tokens.
  void processSentences(TokenList& tokens) const;

 private:
  std::set<std::string> shortWords_;
};

}  // namespace morphology
