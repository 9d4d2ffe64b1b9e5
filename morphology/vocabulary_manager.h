// CVocabularyManager: every dictionary of the morphology library: the decode
// tables that turn the ids of a reading back into strings, the grammar-code
// table, the paradigm tables and the five dictionary automata. It answers the
// readings of a Russian word form (with prefix stripping and guessing from the
// ending) or an English one, normal forms, all forms of a word, and parsed
// grammar codes. Russian keys are upper-case, English keys lower-case; the
// callers change the case.
//
// Owned by one engine and used by one thread at a time. Lookups do not change
// the manager; getRuMI and getEngMI may append to the decode tables.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "morphology/deftong.h"
#include "morphology/direct_acyclic_graph.h"
#include "morphology/morph_info.h"
#include "morphology/paradigm_format.h"

namespace morphology {

using EncodeMap = std::map<std::string, unsigned long>;

class CVocabularyManager {
 public:
  CVocabularyManager() = default;
  CVocabularyManager(const CVocabularyManager&) = delete;
  CVocabularyManager& operator=(const CVocabularyManager&) = delete;
  virtual ~CVocabularyManager() = default;

  // Loads the dictionary folder: decode tables, automata, grammar-code table,
  // paradigm tables. A file that fails leaves its table empty.
  void loadVocs(const std::string& folder);
  // The dictionary files, of those the analysis cannot do without, that
  // did not load (names relative to the folder, comma-separated); "" when
  // all did.
  [[nodiscard]] std::string missingVocs() const;
  // Writes the prepared image of every automaton file of folder that is
  // there ("ru/big.bin.img" and the others), each made afresh from its
  // file; false when one of them could not be made.
  static bool writeImages(const std::string& folder);
  void loadAgramtab(const std::string& path);
  // Replaces table by the first token of each line of the file.
  void loadDecode(const std::string& path, std::vector<std::string>& table);
  void loadParadigmsFromBinaryFile(const std::string& path, ParadigmTable& table);

  // The string of id in table, or "" (reported) when id is out of range. The
  // reference stays valid until the table grows (getRuMI, getEngMI).
  // Inline for the writer, which decodes every reading of every word.
  const std::string& getDecode(unsigned long id, const std::vector<std::string>& table) const {
    return id < table.size() ? table[id] : BadDecode(id, table);
  }
  const std::string& getRuTailDecode(unsigned long id) const { return getDecode(id, ruTailDecode); }
  const std::string& getRuDeftongDecode(unsigned long id) const {
    return getDecode(id, ruDeftongDecode);
  }
  const std::string& getEngTailDecode(unsigned long id) const {
    return getDecode(id, engTailDecode);
  }
  const std::string& getEngDeftongDecode(unsigned long id) const {
    return getDecode(id, engDeftongDecode);
  }
  // Id of s, appended to the table when new.
  unsigned long getEncode(const std::string& s, EncodeMap& map, std::vector<std::string>& table);
  // Id of s, or 0 (reported) when absent.
  unsigned long getEncode(const std::string& s, const EncodeMap& map) const;
  SDeftong getSDeftongDecode(unsigned long id) const;

  // Readings of an upper-case Russian word form. noGuess: no guessing from
  // the ending; capitalised: the word was written with a capital letter;
  // guessed (optional) is set when the readings come from the ending guess.
  std::vector<SMorphInfo> findRu(const std::string& word, bool noGuess, bool capitalised,
                                 bool* guessed = nullptr) const;
  // Readings of a lower-case English word form (exact match only).
  std::vector<SMorphInfo> findEng(const std::string& word) const;

  std::string getRuNormForm(const std::string& word, const SMorphInfo& mi) const;
  std::string getEngNormForm(const std::string& word, const SMorphInfo& mi) const;
  // Fill cutLength, deftong and tail of mi from a word form, its normal form
  // and its grammar-code string; the other fields stay.
  void getRuMI(SMorphInfo& mi, const std::string& word, const std::string& normalForm,
               const std::string& grammar);
  void getEngMI(SMorphInfo& mi, const std::string& word, const std::string& normalForm,
                const std::string& grammar);

  // Every form the paradigms of the word's readings give (the word itself
  // when none, or when its readings were guessed).
  std::set<std::string> findRuAll(const std::string& word) const;
  std::set<std::string> findEngAll(const std::string& word) const;

  std::map<std::string, SDeftong> deftongs;
  std::vector<std::string> ruDeftongDecode, engDeftongDecode;
  std::vector<std::string> ruTailDecode, engTailDecode;
  EncodeMap ruDeftongEncode, engDeftongEncode, ruTailEncode, engTailEncode;
  ParadigmTable ruParadigms, engParadigms;
  CDirectAcyclicGraph ruBig;             // Russian word forms
  CDirectAcyclicGraph ruTails;           // reversed endings, for guessing
  CDirectAcyclicGraph ruSuffixExtended;  // reversed endings of proper names
  CCommonDirectAcyclicGraph ruPrefix;    // Russian prefixes
  CDirectAcyclicGraph engBig;            // English word forms

 private:
  // getDecode's answer to an id out of range.
  static const std::string& BadDecode(unsigned long id, const std::vector<std::string>& table);
  std::string NormForm(const std::string& word, const SMorphInfo& mi,
                       const std::vector<std::string>& tails) const;
  std::set<std::string> AllForms(const std::string& word, const std::vector<SMorphInfo>& readings,
                                 const ParadigmTable& paradigms,
                                 const std::vector<std::string>& tails) const;
};

// Number of leading bytes a and b share.
unsigned rootLength(const std::string& a, const std::string& b);
// Keeps only the proper-name readings (class g, o, n) when there are any and
// returns true; otherwise leaves the list and returns false.
bool upperCaseFilter(std::vector<SMorphInfo>& readings);

}  // namespace morphology
