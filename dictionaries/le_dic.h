// TLEDic: a dictionary of lexical entries (sequences of upper-cased lemmas,
// each entry with a type number and "@"-separated info strings) and their
// matching in a PLM text. Entries come from text lines (AddLemEntry with a
// string: words cut at blanks, hyphen variants, groups of alternatives,
// pseudo-lemmas that stand for a class of text entries, word-class markers,
// thesaurus term trees) or from the loaders of entry-list, fact,
// person-name and plain-list files.
//
// Two layouts: hash mode (size > 0) keys every entry by a rotation-and-xor
// hash of its lemma ids; list mode (size 0) keeps per lemma the list of its
// occurrences in entries. Lemma strings become ids once, in a
// hash_unit::THashTable whose node index is the lemma id; entry data sit in
// flat arrays and one append-only byte store of info records.
//
// A dictionary only grows. It takes no locks and even its look-ups write
// (the lemma table's marks, the info cache, the matching's work arrays): one
// dictionary serves one caller at a time; separate dictionaries may be used
// in parallel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionaries/hash_unit.h"

namespace core {
class TIntegerList;
class TMemoryTrees;
class TPLMFile;
class TStringList;
class TStringListN;
}  // namespace core

namespace dictionaries {

class TLERes;
class TTextEntryList;

enum class TIntersect { isFull, isOnlyPart, isNone };

class TLEDic {
 public:
  // AHashTableSize 0 selects list mode; 8 and above hash mode. Sizes 1..7,
  // negative ones and sizes past 2^31 - 1 are refused (core::Exception):
  // the lemma table gets size div 4 buckets and the entry key divides by
  // size - 1.
  explicit TLEDic(int64_t AHashTableSize);
  ~TLEDic();
  TLEDic(const TLEDic&) = delete;
  TLEDic& operator=(const TLEDic&) = delete;

  // ---- Store.
  static uint32_t CiclicShl(uint32_t K, uint8_t ByteCnt);
  uint32_t GetHKey(const std::vector<int32_t>& IL) const {
    return GetHKey(IL, static_cast<int32_t>(IL.size()));
  }
  uint32_t GetHKey(const std::vector<int32_t>& IL, int32_t ElCnt) const;
  uint32_t GetHKey(const core::TIntegerList& IL) const;

  int32_t AddLemToIndex(std::string_view Str);
  int32_t GetLemIndex(std::string_view Str);
  int32_t GetWordId(std::string_view Str) { return GetLemIndex(Str); }
  bool GetLemIndexes(const std::vector<std::string>& SL, std::vector<int32_t>& ResLEInds,
                     std::vector<std::string>& PsevdoItem, bool LoadPsevdo);
  // SL: the entry's words, already cut and upper-cased. Returns the new
  // entry's index or that of the equal entry already stored. A word over
  // 255 bytes raises core::Exception before anything is stored.
  int32_t AddLemEntry(const std::vector<std::string>& SL, std::string_view ALEInfoStr,
                      int32_t ALEType, bool LoadPsevdo, int32_t ALEId);
  bool CheckLemEntry(const std::vector<int32_t>& LemIds, int32_t& FoundLEInd) const;
  bool CheckLemEntryHash(const std::vector<int32_t>& LemIds, int32_t& FoundLEInd) const;
  void InsertLemEntryLems(const std::vector<int32_t>& LemIds, int32_t LEIndex,
                          const std::vector<std::string>* PsevdoItem);
  uint32_t SetLemsStr(std::string_view AInfo, int32_t ALEType);
  std::string GetLemsStr(uint32_t AInfoPos, int32_t& ALEType) const;
  void AddInfoForLE(std::string_view AInfoStr, int32_t ALEType, int32_t APos, int32_t ALEId);
  // Types (object: row index) and info strings of an entry: its own first,
  // then its info rows newest first. Empty lists for a negative index.
  int32_t GetLEInfo(int32_t ALEIndex, core::TIntegerList& ALETypes,
                    core::TStringList& ALEInfos) const;
  int32_t GetLEInfoCount(int32_t Index);
  std::string GetLEInfoStr(int32_t LEIndex, int32_t Ind);
  int32_t GetLEInfoType(int32_t LEIndex, int32_t Ind);
  std::string GetLEInfoStrPart(int32_t LEIndex, int32_t Ind, int32_t Part);
  // Field Num (from 1) of a "@"-separated string; empty when absent.
  static std::string GetParameterFromDOgString(std::string_view Str, int32_t Num);
  bool LEHaveType(int32_t LEIndex, int32_t TypeID) const;

  // ---- Entry text and pseudo-lemmas.
  // Cuts the text into words and stores every variant; the index of the
  // first variant's entry, -1 for a text without words. A word or
  // alternative over 255 bytes raises core::Exception before anything is
  // stored.
  int32_t AddLemEntry(std::string_view ALEStr, std::string_view ALEInfoStr, int32_t ALEType,
                      bool LoadPsevdo, int32_t ALEId);
  int32_t AddLemEntryRecurs(const std::vector<std::string>& SLShablon, std::string_view ALEInfoStr,
                            int32_t ALEType, bool LoadPsevdo, int32_t ALEId,
                            std::vector<std::string>& SL, int32_t CurrIndex, int32_t MaxIndex);
  int32_t GetPsevdoLemIndex(std::string_view Str);
  int32_t AddPsevdoLemToIndex(std::string_view Str);
  int32_t AddTermTree(std::string_view TermPsevdo);
  void OpenTermInTree(const std::string& Folder);
  static std::string OnlyWorlds(std::string_view Str);
  // Start of the run after the one at P (word, blank or same-character
  // run), or null when that run reaches the end of the zero-terminated text.
  static const char* AnsiStrPos2Sym(const char* P);

  // ---- Loaders. "File not found: " and "Error LEDic String: " lines go to
  // standard output when the process is a console program.
  void LoadFromPCFFile(const std::string& AFileName, int32_t ALEType);
  void LoadFromFactFile(const std::string& AFileName, int32_t ALEType);
  void LoadFromFIOFile(const std::string& AFileName, int32_t ALEType);
  void LoadFromTxtFile(const std::string& AFileName, int32_t ALEType);
  void LoadFromQuorvyTE(const core::TStringList& TEIdsInfo, const core::TStringList& TENames,
                        const core::TStringList* TEWords, const core::TIntegerList* Freqs,
                        int32_t ALEType);

  // ---- Matching.
  void ProcPLM(const core::TPLMFile& P, TLERes& LERes);
  bool CheckOnLE(std::vector<std::vector<int32_t>>& LEArr, int32_t BegIndex, int32_t CheckLen,
                 int32_t MaxLen, int32_t& ResLEInd, std::vector<int32_t>& ResPos);
  bool CheckOnLERecursHash(const std::vector<std::vector<int32_t>>& LEArr, int32_t BegIndex,
                           int32_t CheckLen, int32_t MaxLen, int32_t CurrentRecursCheckLen,
                           int32_t& ResLEInd, std::vector<int32_t>& ResPos);
  void ProcPLMExt(const core::TPLMFile& P, const TTextEntryList& TEL, TLERes& LERes);
  bool CheckTermInTree(int32_t TermId, std::string_view PsevdoMask) const;
  bool ProcPLMQuorvyOnePos(const std::vector<core::TStringListN*>& TESLs, int32_t MinCheckLen,
                           core::TIntegerList& TEIds, core::TIntegerList& TEWCnts,
                           core::TStringList& TEStrs, core::TStringList& TEConcInfo, int32_t Lang);
  bool GetQuorvyWordIds(const core::TPLMFile& P, int32_t Index, core::TStringList& ResSL);

  // ---- Settings and state.
  bool CheckWithForm() const { return FCheckWithForm; }
  void SetCheckWithForm(bool v) { FCheckWithForm = v; }
  bool IgnoreDuplicates() const { return FIgnoreDuplicates; }
  void SetIgnoreDuplicates(bool v) { FIgnoreDuplicates = v; }
  bool NotGoSentenceEnd() const { return FNotGoSentenceEnd; }
  void SetNotGoSentenceEnd(bool v) { FNotGoSentenceEnd = v; }
  TIntersect Intersect() const { return FIntersect; }
  void SetIntersect(TIntersect v) { FIntersect = v; }
  int32_t MaxLemCountInTE() const { return FMaxLemCountInTE; }
  // The fact-extraction library's form of a pseudo-lemma with a value:
  // "@V@" followed by the value's text, instead of the bare class lemma.
  bool KeepPsevdoValue() const { return FKeepPsevdoValue; }
  void SetKeepPsevdoValue(bool v) { FKeepPsevdoValue = v; }
  // The fact-extraction library's loaders: a person-name line without "@"
  // of one word gets "@F", a "key@name" line gets the name's own suffix, and
  // fact patterns are stored with type 0 and the loader's number as entry id.
  bool FactLoaders() const { return FFactLoaders; }
  void SetFactLoaders(bool v) { FFactLoaders = v; }
  // Appends a Name=Value item to the entry-type table (the fact-extraction
  // library adds "РБР=600").
  void AddPsevdoType(std::string_view Name, std::string_view Value);

  int64_t HashTableSize() const { return FHashTableSize; }
  bool ListMode() const { return FHashTableSize == 0; }
  // Rows: entries and info rows.
  int32_t RowCount() const { return static_cast<int32_t>(LEType.size()); }
  int32_t GetLEType(int32_t Row) const;
  // Lemmas of an entry row, -1 for an info row.
  int32_t GetLELen(int32_t Row) const;
  // The caller's entry id of a row (hash mode).
  int32_t GetLEId(int32_t Row) const;
  // Lemma ids of an entry, and the pseudo-lemma text of each (empty for a
  // plain lemma), in either mode.
  std::vector<int32_t> GetEntryLemIds(int32_t Row) const;
  std::vector<std::string> GetEntryPsevdo(int32_t Row) const;
  hash_unit::THashTable& LemStr() { return *FLemStr; }
  int32_t XArrLen() const { return static_cast<int32_t>(CurrLEArr.size()); }
  bool HaveCK = false;
  bool HaveCBK = false;
  bool HaveCKCBK = false;
  bool HaveAny = false;
  // Per row, from the thematic loader; absent until it runs.
  const std::vector<int32_t>* QuorvyFreq() const { return FQuorvyFreq ? &*FQuorvyFreq : nullptr; }
  const std::vector<std::string>* QuorvyWords() const {
    return FQuorvyWords ? &*FQuorvyWords : nullptr;
  }
  // Concept ids of a term pseudo-lemma word, null when none was recorded.
  const std::vector<int32_t>* TermTreeOf(std::string_view TermPsevdo) const;

 private:
  struct PsevdoType {
    std::string Name;
    std::string Value;
  };
  void CheckRow(int32_t Row) const;
  void FillInfoCache(int32_t Index);
  void GrowWorkArrays(int32_t Len);
  // The lemma id of a string, added when absent.
  int32_t LemIdOf(std::string_view Str);
  // The matching's key of a lemma string: the lemma id in hash mode, its
  // last occurrence record in list mode (-1 when it has none); nothing when
  // the string is no lemma of the dictionary.
  std::optional<int32_t> MatchKey(std::string_view Lemma);
  std::string PsevdoValueLemma(const PsevdoType& Type, std::string_view Word) const;

  std::unique_ptr<hash_unit::THashTable> FLemStr;
  // List mode: per lemma id, and per occurrence record.
  std::vector<int32_t> LemBegIndex, LemRevBegIndex;
  std::vector<int32_t> LIIndex, LILemPos, LINextInd, LIPrevInd;
  std::vector<std::string> LIPsevdo;
  std::vector<int32_t> LILemId;  // list mode: the lemma of each occurrence record
  // Per row.
  std::vector<int32_t> LEType;
  std::vector<uint32_t> LEInfoPos;
  std::vector<int32_t> LEInfoNext;  // 1 + next info row of the entry, 0 none
  std::vector<int32_t> LELen;
  // Hash mode: the entry's run in LEArray; list mode: its first occurrence
  // record (an entry's records are made one after another).
  std::vector<int32_t> LEArrStart;
  std::vector<int32_t> LENextByHash;
  std::vector<int32_t> LEId;
  // Hash mode: lemma ids of all entries, and 1 + LIPsevdo index (0 plain).
  std::vector<int32_t> LEArray, LEArrayPsevdo;
  std::vector<int32_t> LEHashTable;
  std::string MS;  // info records; size() is LEMSLastPos
  bool FCheckWithForm = false;
  int32_t LEInfoLastIndex = -1;
  std::vector<int32_t> LEInfoLastIL;
  std::vector<std::string> LEInfoLastSL;
  bool FIgnoreDuplicates = true;
  bool FNotGoSentenceEnd = true;
  int32_t FMaxLemCountInTE = 0;
  std::vector<PsevdoType> PsevdoList;
  std::unique_ptr<core::TMemoryTrees> ThesMemTree;
  std::map<std::string, std::vector<int32_t>> TermTree;
  int64_t FHashTableSize = 0;
  TIntersect FIntersect = TIntersect::isNone;
  bool FKeepPsevdoValue = false;
  bool FFactLoaders = false;
  // Work arrays of the matching, at least MaxLemCountInTE long.
  std::vector<int32_t> CurrLEArr, XPos;
  std::vector<std::string> XFeat;
  std::optional<std::vector<int32_t>> FQuorvyFreq;
  std::optional<std::vector<std::string>> FQuorvyWords;

  friend class TLEDicMatcher;
  friend class TLEDicExtMatcher;
};

}  // namespace dictionaries
