// VocsBuilder: the build half of the vocabulary manager. From the source lists
// under a dictionary folder (folder/src/ru, folder/src/eng) it writes every
// run-time file that CVocabularyManager::loadVocs reads (decode tables,
// paradigm tables, the five automata), intermediate lists under folder/src,
// and with the debug flag text dumps of every stage under folder/src/test.
//
// The builder fills the decode tables, encode maps and paradigm tables of the
// manager it is given (the manager's own getEncode, normal-form rule and
// automaton readers are used), so the builder and the run-time side share one
// implementation of each. Reports go to the error stream, progress lines to
// standard output. Single-threaded; the manager must outlive the builder and
// should be fresh (its automata are not touched).
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "morphology/morph_info.h"
#include "morphology/paradigm_format.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {

class CDirectAcyclicGraphConverter;

class VocsBuilder {
 public:
  explicit VocsBuilder(CVocabularyManager& vocs) : vocs_(vocs) {}
  VocsBuilder(const VocsBuilder&) = delete;
  VocsBuilder& operator=(const VocsBuilder&) = delete;

  // Russian, then English. False when a source list is missing (reported;
  // that language is not built).
  [[nodiscard]] bool buildVocs(const std::string& folder, bool debug);
  [[nodiscard]] bool buildRuVocs(const std::string& folder, bool debug);
  [[nodiscard]] bool buildEngVocs(const std::string& folder, bool debug);

  // Decode table with its encode map: repeated entries are skipped, so later
  // entries take the next free id. False when the file cannot be opened.
  bool loadDecode(const std::string& path, EncodeMap& map, std::vector<std::string>& table);
  void saveDecode(const std::string& path, const std::vector<std::string>& table);

  bool loadParadigmsFromTextFile(const std::string& path, ParadigmTable& table);
  void saveParadigmsToTextFile(const std::string& path, const ParadigmTable& table);
  void saveParadigmsToBinaryFile(const std::string& path, const ParadigmTable& table);
  // Id of the first paradigm equal to forms as a set (paradigm ids ignored);
  // appended when there is none.
  int registerParadigm(const std::set<SMorphInfo>& forms, ParadigmTable& table);

  // Small dictionary: reversed form % cut+ending * grammar code.
  bool loadRuSmallVoc(const std::string& path, std::map<std::string, std::list<SMorphInfo>>& small);
  // Copies source to result without the word forms of the small dictionary,
  // then appends the small dictionary.
  void updateRuBigVoc(const std::string& source, const std::string& result,
                      const std::map<std::string, std::list<SMorphInfo>>& small);
  // Reversed endings of the main dictionary, for guessing unknown words.
  void buildRuTailsVoc(const std::string& source, const std::string& result);
  bool loadRuSuffixVocToDag(CDirectAcyclicGraphConverter& converter, const std::string& path);
  // Reversed endings of proper names (ru/suffix_extended.bin).
  void expandRuSuffixVoc(const std::string& folder, bool debug);
  void createMorphTable(const std::string& source, const std::string& result);

  bool loadEngVocType1FromTextFile(const std::string& path,
                                   std::list<std::pair<std::string, SMorphInfo>>& result);
  bool loadEngVocType2FromTextFile(const std::string& path,
                                   std::list<std::pair<std::string, std::string>>& result);

 private:
  // Minimises converter and writes bin, with the three dumps when debug.
  void Finish(CDirectAcyclicGraphConverter& converter, const std::string& bin, bool debug,
              const std::string& afterLoading, const std::string& afterConversion,
              const std::string& afterBinarization);

  // Sets of registered paradigms (sorted entries) -> first id, per table.
  struct ParadigmIndex {
    size_t indexed = 0;
    std::map<std::vector<SMorphInfo>, int> ids;
  };

  CVocabularyManager& vocs_;
  std::map<const ParadigmTable*, ParadigmIndex> paradigmIndex_;
};

}  // namespace morphology
