// TQuorvyVocs: one thematic vocabulary folder loaded into memory (text
// entries, concepts, rubricators), answering the analysis's look-ups; and
// TQuorvyVocsArr: every vocabulary of one library object, found by folder
// and vocabulary type. A vocabulary reads nothing after it was built; it
// changes only through AddConcept/AddRel and writes its concept lists back
// with SaveVocs.
//
// Vocabulary types: 0 loads every list; 1 and 2 load none of the main lists
// and answer every type-tested look-up as "not found". A vocabulary without
// indexes (type 1 or 2, or a folder that does not exist) answers every look-up
// as for an absent item and SaveVocs writes nothing.
//
// Not thread-safe; the owning library object serialises its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"

namespace core {
class TPLMFile;
}

namespace thematic {

class TConceptIndex;
class TGeoLists;
class TLEIndex;
namespace vocs_index {
class TRubricIndex;
}

// Messages of the vocabularies, CP1251.
extern const char kVocsLoadError1[];
extern const char kVocsLoadError2[];
extern const char kVocsFileNotFound[];

// Reads one list file, one item per line; raises core::Exception
// (kVocsFileNotFound, CR LF, the name in quotes) when it does not exist.
core::TStringList LoadVocList(const std::string& FileName);

class TQuorvyVocs {
 public:
  // Raises core::Exception kVocsLoadError2 when a main list is missing or
  // does not fit its partners. With a pass phrase, a full folder (type 0)
  // is read as enciphered lists, falling back to plain lists when its
  // concepts list is not enciphered; without one every list is plain.
  TQuorvyVocs(const std::string& Dir, int32_t VocsType, const std::string& PassPhrase = {});
  ~TQuorvyVocs();
  TQuorvyVocs(const TQuorvyVocs&) = delete;
  TQuorvyVocs& operator=(const TQuorvyVocs&) = delete;

  void Prepare() {}

  // Type-tested look-ups.
  bool FindTextEntries(const std::vector<core::TStringListN*>& TESLs, core::TIntegerList& TEIds,
                       core::TIntegerList& TEWCnts, core::TStringList& TEStrs,
                       core::TStringList& TEConcInfo, char Lang);
  bool GetConceptInfo(int32_t Id, std::string& Name, std::string& EngName, int32_t& Domain,
                      std::string& RelStr);
  void GetConceptName(std::string& Name, int32_t Id, bool Russian);
  int32_t GetConceptDomain(int32_t Id);
  void GetConceptRelStr(std::string& RelStr, int32_t Id);
  bool GetConceptRubrics(int32_t RubricatorId, int32_t ConceptId, core::TIntegerList& List);
  bool GetRubricConjConcepts(int32_t RubricatorId, int32_t RubricId, core::TIntegerList& List);
  bool GetRubricConjIds(int32_t RubricatorId, int32_t RubricId, core::TIntegerList& List);
  bool GetRubricMarks(int32_t RubricatorId, int32_t RubricId, core::TStringList& Items);
  void GetRubricName(std::string& Name, int32_t RubricatorId, int32_t RubricId, bool Russian);
  void AddUpperRubrics(int32_t RubricatorId, core::TIntegerList& RubricIds,
                       core::TIntegerList& Ranks);
  bool GetConceptTreeDown(int32_t Id, std::string& Text);

  // Look-ups and edits without the type test; not-found answers without
  // the index they need.
  int32_t GetConceptIdByName(std::string_view Name);
  int32_t FindRubricByName(std::string_view Text, int32_t& RubricatorId);
  int32_t FindRubricByCode(std::string_view Text, int32_t& RubricatorId);
  int32_t GetWordId(std::string_view Word);
  bool GetTextEntryInfo(int32_t Id, std::string& Text, std::string& Info, std::string& Words,
                        int32_t& Count);
  // -1 when refused (no index, a text holding CR, LF or NUL).
  int32_t AddConcept(int32_t Id, const std::string& Name, const std::string& EngName,
                     const std::string& RelStr, int32_t Domain);
  int32_t AddRel(int32_t Id, const std::string& RelStr);
  int32_t AddTextEntry(int32_t Id, int32_t Freq, const std::string& Text,
                       const std::string& ConcIds, bool Ambig);
  // Writes the five concept lists back, each replaced whole by a rename
  // after all were written; false (nothing written) without a concept index.
  // Raises core::FileError when a list cannot be written; the old lists then
  // stay whole. The text-entry lists are left as they are.
  bool SaveVocs();

  // GEO lists (the folder's "GEO" subfolder); a vocabulary whose folder
  // does not exist has none and answers every look-up as "not found".
  bool GeoListsLoaded() const;
  void ApplyMinusBeg(core::TPLMFile& Plm);
  bool IsMinusBeg(std::string_view Word, bool& NeedsDot);
  int32_t MatchMinusNotUseTE(int32_t Parent, int32_t Pos, const core::TPLMFile& Plm) const;
  bool HasMinusNotUseTEBefore(int32_t Pos, int32_t MaxWords, const core::TPLMFile& Plm) const;
  int32_t FindReplTE(const core::TStringList& Words, std::vector<int32_t>& Nums,
                     std::vector<int32_t>& Flags, core::TStringList& Found,
                     core::TStringList& Texts);
  bool IsReplVerb(std::string_view Word) const;
  bool IsReplNoun(std::string_view Word) const;
  bool IsReplPlusWord(std::string_view Word) const;
  const TGeoLists* Geo() const { return Geo_.get(); }

  int32_t VocsType() const { return VocsType_; }
  const std::string& VocsDir() const { return VocsDir_; }
  bool HasIndexes() const { return ConceptIndex_ != nullptr; }
  TConceptIndex* ConceptIndex() { return ConceptIndex_.get(); }
  vocs_index::TRubricIndex* RubricIndex() { return RubricIndex_.get(); }
  TLEIndex* TEIndex() { return TEIndex_.get(); }

 private:
  void LoadIndexes(const std::string& Dir, const std::string& PassPhrase);
  // Whether the type-tested look-ups may use the indexes.
  bool Answers() const { return VocsType_ == 0 && ConceptIndex_ != nullptr; }

  int32_t VocsType_;
  std::unique_ptr<TLEIndex> TEIndex_;
  std::unique_ptr<TConceptIndex> ConceptIndex_;
  std::unique_ptr<vocs_index::TRubricIndex> RubricIndex_;
  std::unique_ptr<TGeoLists> Geo_;
  std::string VocsDir_;
};

class TQuorvyVocsArr {
 public:
  // Line i of Dirs is a folder, Types[i] its type; a repeated (folder, type)
  // pair is loaded once (PassPhrases[i], when given, its pass phrase).
  // Raises kVocsLoadError1 when Dirs is empty or Types is shorter, and a
  // vocabulary's own error when it fails.
  TQuorvyVocsArr(const core::TStringList& Dirs, const core::TIntegerList& Types,
                 const core::TStringList* PassPhrases = nullptr);
  ~TQuorvyVocsArr();
  TQuorvyVocsArr(const TQuorvyVocsArr&) = delete;
  TQuorvyVocsArr& operator=(const TQuorvyVocsArr&) = delete;

  // The vocabulary of Dir with VocsType; else that of the first line; null
  // when none is loaded. Folders compare as exact paths, a trailing "/"
  // aside.
  TQuorvyVocs* GetVocs(std::string_view Dir, int32_t VocsType) const;
  // The same without the fallback to the first line: null when Dir with
  // VocsType is not loaded.
  TQuorvyVocs* FindVocs(std::string_view Dir, int32_t VocsType) const;
  int32_t Count() const { return Count_; }

 private:
  // (normalised folder, slot), sorted by folder; equal folders side by side.
  std::vector<std::pair<std::string, int32_t>> DirList;
  std::vector<std::unique_ptr<TQuorvyVocs>> Vocs;
  int32_t Count_ = 0;
};

// A folder name as the collection compares it: one trailing "/" removed
// unless the name is "/" itself.
std::string NormalizeVocsDir(std::string_view Dir);

}  // namespace thematic
