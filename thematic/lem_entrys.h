// TLemEntrys and TConcepts: the material of the thematic analysis of one
// text. TLemEntrys holds every place of the PLM text where text entries of
// the vocabulary were found, each text entry with the concepts it may
// denote and the chosen reading; TConcepts every concept of those entries
// with the relations among them. Both are built once per text by the
// library object and own everything they hold; they keep no reference to
// the PLM text. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace core {
class TPLMFile;
}

namespace thematic {

class TIniParam;
class TQuorvyVocs;

struct TSynConcept {
  int32_t Id = 0;
  std::string Name;  // English when the configuration's Lang_Out is 'E'
};

struct TTextEntry {
  int32_t Id = 0;
  std::string Name;
  std::vector<TSynConcept> Concepts;
  bool Ambig = false;
  int32_t ConcCount = 0;
  bool InParentheses = false;
};

struct TLemEntry {
  int32_t BegPos = 0;
  int32_t EndPos = 0;
  std::vector<TTextEntry> TextEntries;
  int32_t TECount = 0;
  int32_t SelTE = -1;
  int32_t SelConcept = -1;
  int32_t Sentence = 0;
  int32_t PosInSent = 0;
  int32_t PosInDoc = 0;
  // One text entry with one concept, not ambiguous.
  bool Unambiguous() const {
    return TECount == 1 && TextEntries[0].ConcCount == 1 && !TextEntries[0].Ambig;
  }
};

// One concept of the text (sorted by id in TConcepts).
struct TTextConcept {
  int32_t Id = 0;
  int32_t Domain = 0;
  std::string Name;
  std::string EngName;
  std::vector<int32_t> RelIds;  // ascending, concepts of the text only
  std::vector<int32_t> RelKinds;
  std::vector<std::string> RelMarks;
  int32_t FindRel(int32_t id) const;  // index in RelIds, -1 when absent
};

class TConcepts;
class AllowedConcepts;

class TLemEntrys {
 public:
  // MaxLen: the longest text entry in words. Raises on failures outside
  // the building of one entry (a failed entry is reported on standard
  // output by its index and left out). The vocabulary's GEO lists mask
  // lemmas of Plm in place first.
  TLemEntrys(core::TPLMFile& Plm, int32_t MaxLen, const TIniParam& Param, TQuorvyVocs& Vocs);
  // No entries; the analysis tests fill FItems themselves.
  TLemEntrys() = default;

  // A first choice of one concept for ambiguous entries from the
  // unambiguous ones around them.
  void LinkConcepts(const TConcepts& Concepts, const TIniParam& Param);
  // Hands every entry to the configuration's polysemy library and takes
  // its choice: after a hand-off an entry's reading is the one the reply
  // marks (none when it marks none). A reply that does not parse or does not
  // match the entries is refused whole and the choices stay as they were
  // (one line on standard output in a console). False when the
  // configuration binds no library.
  bool ResolvePolysemy(const TIniParam& Param);

  int32_t FCount() const { return static_cast<int32_t>(FItems.size()); }

  std::vector<TLemEntry> FItems;
  int32_t FWordsCount = 0;
  core::TStringList FSentTexts;
  int32_t FHeaderSent = -1;
  int32_t FSentenceHeaderBeg = -1;
  int32_t FSentenceHeaderEnd = -1;
  core::TIntegerList FMestSents;
  core::TIntegerList FCodeGroupSents;  // sorted, duplicates ignored

 private:
  struct Row {
    int32_t Beg, End, Word, Id;
    std::string Name, Info;
    int32_t Sent;
  };
  std::vector<Row> FindRows(const core::TPLMFile& Plm, int32_t MaxLen, const TIniParam& Param,
                            TQuorvyVocs& Vocs, AllowedConcepts& allowed);
  // The regional replacements at the window's first position, kept only in
  // the contexts that make the word a regional one.
  bool FindReplRows(const core::TPLMFile& Plm, int32_t FirstWord, const core::TStringList& Cands,
                    TQuorvyVocs& Vocs, core::TIntegerList& Ids, core::TIntegerList& WCnts,
                    core::TStringList& Strs, core::TStringList& Infos);
  void BuildEntries(const core::TPLMFile& Plm, const std::vector<Row>& Rows, const TIniParam& Param,
                    TQuorvyVocs& Vocs, AllowedConcepts& allowed);
};

class TConcepts {
 public:
  // Raises core::Exception for a relation item without a number before
  // '=' or without a kind digit.
  TConcepts(const TLemEntrys& Entrys, TQuorvyVocs& Vocs, const TIniParam& Param);
  // No concepts; the analysis tests fill FIds and FItems themselves.
  TConcepts() = default;

  int32_t FCount() const { return static_cast<int32_t>(FItems.size()); }
  // Concept index of an id, -1 when it is no concept of the text.
  int32_t IndexOf(int32_t Id) const;
  const TTextConcept* Find(int32_t Id) const;

  std::vector<int32_t> FIds;  // ascending
  std::vector<TTextConcept> FItems;
};

// The marker of reading (TextEntry, Concept) of an entry in the listings:
// "T" for the one unambiguous reading, "  A"/"T_A" for one ambiguous
// reading left open/chosen, "T_M"/"  M" for the chosen/another reading of
// several.
const char* ReadingMarker(const TLemEntry& Entry, int32_t TextEntry, int32_t Concept);

// The concept ids of a text entry's info string ("3,17@a" gives 3 and 17);
// -1 for an item that is no number.
std::vector<int32_t> ConceptIdsOfInfo(std::string_view Info);
// The items of a comma text, as a string list's comma text reads them.
void SplitCommaText(std::string_view Text, std::vector<std::string>& Items);

}  // namespace thematic
