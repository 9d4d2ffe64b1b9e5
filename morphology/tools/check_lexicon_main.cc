// morph_check_lexicon: the share of (word form, lemma) pairs of a lexicon that the
// built dictionaries reproduce: a pair counts when a reading of the form in
// the Russian word-form automaton has that lemma as its normal form.
//   morph_check_lexicon <dictionary folder> <pairs file>
// The pairs file holds "form<TAB>lemma" lines, upper-case CP1251.
#include <fstream>
#include <iostream>
#include <string>

#include "morphology/lexicon_check.h"
#include "morphology/vocabulary_manager.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: morph_check_lexicon <dictionary folder> <pairs file>\n";
    return 2;
  }
  morphology::CVocabularyManager vocs;
  vocs.loadVocs(argv[1]);
  // Without the dictionaries every pair would count as not reproduced.
  const std::string missing = vocs.missingVocs();
  if (!missing.empty()) {
    std::cerr << "Dictionaries in " << argv[1] << " did not load (" << missing << ")\n";
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << argv[2] << "\n";
    return 1;
  }
  const morphology::LexiconCoverage c = morphology::CheckLexicon(vocs, in, &std::cout);
  // An empty list (or a folder, which opens and reads as nothing) measures
  // nothing: "reproduced 0 (0%)" would read as a result.
  if (c.pairs == 0) {
    std::cerr << "No pairs in " << argv[2] << "\n";
    return 1;
  }
  std::cout << "pairs " << c.pairs << ", reproduced " << c.found << " ("
            << (c.pairs ? 100.0 * static_cast<double>(c.found) / static_cast<double>(c.pairs) : 0.0)
            << "%)\n";
  return 0;
}
