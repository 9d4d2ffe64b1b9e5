// Word analysis: turns the flat, sentence-split token list into the compound
// list that postmorphology, expressions and the PLM writer work on. Every
// word gets its dictionary readings; words joined by hyphens become one
// compound with the words and hyphens as parts; links, e-mail addresses and
// hash tags get parts for their host, path pieces, local part, domain and tag
// name. Also the capital-letter mark that runs before it, the symbol
// vocabulary ("/gra/sym.voc") and the grammar-code ambiguity report.
//
// WordAnalysis holds references to tables the engine owns (the vocabulary
// manager and the hyphen symbols), which must outlive it; it changes none of
// them, so it is as thread-safe as the vocabulary manager's lookups.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "morphology/token.h"

namespace morphology {

class CVocabularyManager;
class WordCache;

class WordAnalysis {
 public:
  WordAnalysis(const CVocabularyManager& vocabulary, const std::array<bool, 256>& hyphens,
               int32_t shortLength, int32_t shortLengthConsonant)
      : vocabulary_(vocabulary),
        hyphens_(hyphens),
        shortLength_(shortLength),
        shortLengthConsonant_(shortLengthConsonant) {}

  // The user dictionary: applies an entry to a word or a hyphenated
  // compound and answers true when it did. Empty: no user dictionary.
  std::function<bool(SLemma&)> findUserVocWord;
  std::function<bool(SCompound&)> findUserVocCompound;
  // Readings of words analysed before (owned by the engine; null: none).
  // The cache must belong to the same tables, options and user dictionary.
  WordCache* cache = nullptr;
  // Emptied reading lists with room, which a word's readings copied from
  // the cache take before a block of their own (may be null).
  std::vector<std::vector<SMorphInfo>>* readingRooms = nullptr;

  // Appends one compound per token or hyphen chain, in text order. Tokens
  // are read, not consumed, apart from the readings ProcessWord sets.
  void ProcessTokens(std::vector<SLemma>& tokens, std::vector<SCompound>& compounds) const;
  // The same with the tokens already held as compounds, whose sentences
  // MarkSentences found (sentences of them) and whose markers are still to
  // come: the compounds go to out with the markers SplitSentences puts in,
  // each token moved once. No hyphen chain crosses the edge of a sentence,
  // as none crosses a marker. The tokens are left moved from.
  void ProcessMarkedTokens(std::vector<SCompound>& tokens, size_t sentences,
                           std::vector<SCompound>& out) const;
  // Sets the readings of one word (and its guessed flag).
  void ProcessWord(SLemma& word) const;
  // Descriptors, readings and normal form of a hyphenated compound whose
  // joined text is not in the dictionary.
  void ProcessHyphen(SCompound& compound) const;

 private:
  // A one-letter word in capitals marked as an initial becomes a noun
  // named by the letter, unless it already is a noun.
  void ReadAsInitial(SLemma& word) const;
  // ProcessWord without the cache.
  void AnalyseWord(SLemma& word) const;
  // ProcessWord for a Russian or English word through the cache, with the
  // word's WordCache::Hash worked out before.
  void CachedWord(SLemma& word, uint64_t hash) const;
  // The forms of ProcessTokens: emit(compound, index) takes the compound
  // of the tokens up to index, in text order. No hyphen chain joins tokens
  // i and i + 1 when apart(i).
  template <class Token, class Emit, class Apart>
  void Convert(std::vector<Token>& tokens, Emit&& emit, Apart&& apart) const;

  const CVocabularyManager& vocabulary_;
  const std::array<bool, 256>& hyphens_;
  int32_t shortLength_;
  int32_t shortLengthConsonant_;
};

// Marks capitalised words that do not begin a sentence with "ИМ?".
void processUpperCase(std::vector<SLemma>& tokens);
void processUpperCase(std::vector<SCompound>& tokens);

// Parts of a link (host, its shorter domains, path pieces), an e-mail
// address (local part, domain) and a hash tag or mention (the tag name).
SCompound processUrl(const SLemma& token);
SCompound processEmail(const SLemma& token);
SCompound processHashTag(const SLemma& token);

// True when the byte (every byte of the string; the empty string too) is not
// one of the vowels "аеёиоуыэюяАЕЁИОУЫЭЮЯaeiouAEIOU".
bool isConsonant(unsigned char c);
bool isConsonant(const std::string& s);

// "/gra/sym.voc": line 1 adds to space, line 2 to punct, line 3 to punct and
// hyphen (ASCII white space of lines 2 and 3 is skipped). A file that cannot
// be opened is reported on the error stream and adds nothing.
void LoadSymbolVoc(const std::string& path, std::array<bool, 256>& space,
                   std::array<bool, 256>& punct, std::array<bool, 256>& hyphen);

// The ambiguity report of a statistics run: the grammar codes that were seen
// only unambiguously and those seen in ambiguous words.
void printAmbiguousDeftongs(std::ostream& os, const CVocabularyManager& vocabulary,
                            const std::set<uint32_t>& unambiguousDeftongs,
                            const std::set<uint32_t>& ambiguousDeftongs);

}  // namespace morphology
