// Checks (word form, lemma) pairs of a lexicon against a loaded vocabulary
// manager: a pair is reproduced when one of the form's readings in the
// Russian word-form automaton (no prefix stripping, no guessing) gives the
// lemma as its normal form. Stateless; the manager is only read.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace morphology {

class CVocabularyManager;

struct LexiconCoverage {
  size_t pairs = 0;  // well-formed "form<TAB>lemma" lines read
  size_t found = 0;  // pairs reproduced
};

[[nodiscard]] bool Reproduces(const CVocabularyManager& vocs, const std::string& form,
                              const std::string& lemma);

// Reads "form<TAB>lemma" lines; when misses is given, writes each pair that
// is not reproduced to it.
[[nodiscard]] LexiconCoverage CheckLexicon(const CVocabularyManager& vocs, std::istream& pairs,
                                           std::ostream* misses);

}  // namespace morphology
