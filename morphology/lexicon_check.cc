/*
 * Measures how many known form and lemma pairs the dictionaries give back. Each usable line is
 * split at its first tab, and the form's readings are tried until one normalises to the lemma; a
 * form without readings is a miss.
 */
#include "morphology/lexicon_check.h"

#include <istream>
#include <ostream>

#include "morphology/vocabulary_manager.h"

namespace morphology {

bool Reproduces(const CVocabularyManager& vocs, const std::string& form, const std::string& lemma) {
  for (const SMorphInfo& mi : vocs.ruBig.findExactMatch(form)) {
    if (vocs.getRuNormForm(form, mi) == lemma) return true;
  }
  return false;
}

LexiconCoverage CheckLexicon(const CVocabularyManager& vocs, std::istream& pairs,
                             std::ostream* misses) {
  LexiconCoverage c;
  std::string line;
  while (std::getline(pairs, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    // Both sides of the tab must hold text: a line with an empty form or lemma is skipped and
    // counts neither as a pair nor as a miss.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    ++c.pairs;
    const std::string form = line.substr(0, tab);
    const std::string lemma = line.substr(tab + 1);
    if (Reproduces(vocs, form, lemma)) {
      ++c.found;
    } else if (misses != nullptr) {
      *misses << "miss\t" << line << "\n";
    }
  }
  return c;
}

}  // namespace morphology
