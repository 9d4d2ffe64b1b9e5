// TTextEntryList: the text entries found in one document (stretches that a
// dictionary or an analysis recognised), kept ordered by start and then end
// position, entries with the same span in order of arrival. Each entry has
// its span in characters and in PLM records, its strings, a group code, an
// identifier from the list's counter (which never goes back) and two scores
// held in single precision. Every index is checked ("List index (%d) out of
// bounds"). Not thread-safe, not even for concurrent const calls: entries
// that arrive out of order wait in runs (each in order, kept in order of
// arrival), merged in once on the next read, so the thematic terms of a
// document (one per concept occurrence, in text order, into a list the
// extractors already filled) cost one merge instead of one shift of the
// list's tail each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core

namespace dictionaries {

class TLEDic;
class TLERes;

struct TTextEntry {
  int32_t GroupId = 0;
  std::string TEStr;
  int32_t TEId = 0;
  std::string LEStr;
  std::string ConcStr;
  int32_t ConcId = -1;
  int32_t BegPos = 0;  // first character, from 0
  int32_t EndPos = 0;  // last character, inclusive
  int32_t Len = 0;     // EndPos - BegPos + 1
  int32_t BegPLMIndex = 0;
  int32_t EndPLMIndex = 0;
  std::string DopInfo;
  double Weight = 0;
  double Quality = 0;
};

class TTextEntryList {
 public:
  TTextEntryList() = default;
  TTextEntryList(const TTextEntryList&) = delete;
  TTextEntryList& operator=(const TTextEntryList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size() + FPendingCount); }
  int32_t GetFreeTEId() const { return FFreeTEId; }
  bool IncludeInsert() const { return FIncludeInsert; }
  void SetIncludeInsert(bool v) { FIncludeInsert = v; }

  // Inserts in order and returns the index; ATEId -1 takes the next free id.
  int32_t Add(int32_t ABegPos, int32_t AEndPos, std::string_view ALEStr, std::string_view ATEStr,
              int32_t AGroupId, int32_t ATEId, int32_t ABegPLMIndex, int32_t AEndPLMIndex,
              std::string_view AConcStr, int32_t AConcId, std::string_view ADopInfo, double AWeight,
              double AQuality);
  // One entry per hit with an entry and per info string of it whose type is
  // AType (-1: any): TEStr and DopInfo are the string's first two fields.
  void LoadFromLERes(const TLERes& InLR, const TLEDic& InDic, int32_t AGroupId, int32_t AType);
  TTextEntry GetItems(int32_t Index) const;
  // The first entry with that id; an absent id is the list error for -1.
  TTextEntry GetItemsByTEId(int32_t Id) const;
  int32_t GetIndexOfTEId(int32_t ATEId) const;
  void Delete(int32_t Index);
  // Keeps the id counter.
  void Clear() {
    FIdIndexValid = false;
    FItems.clear();
    FRuns.clear();
    FPendingCount = 0;
  }
  void SetGroupId(int32_t Index, int32_t Id);
  void SetTEStr(int32_t Index, std::string_view Str);
  void SetLEStr(int32_t Index, std::string_view Str);
  void SetConcStr(int32_t Index, std::string_view Str);
  void SetDopInfo(int32_t Index, std::string_view DopInfo);
  void SetWt(int32_t Index, double Wt);
  void SetQ(int32_t Index, double Q);

  // Removes each entry that lies inside the entry just before it.
  void DeleteIncluded();
  // Removes, from the second entry on, each entry whose TEStr (or the stems
  // of all its words) occurs in a longer TEStr of an entry of the same
  // sentence. Entries whose PLM indexes lie outside P are left alone.
  void DeleteIncludedByPartsTEInSent(const core::TPLMFile& P);
  // Entry Index + 1 follows entry Index after exactly one token, in the
  // same sentence; false for indexes outside P.
  bool NextIsNear(int32_t Index, const core::TPLMFile& P) const;
  // Marks the entries of a group in the text (only while TEList is set).
  void ProcHLFile(const core::TStringList& TxtSL, core::TStringList& ResSL, int32_t GroupId) const;
  static std::string OnlyWorlds(std::string_view Str);
  static std::string CommaTextToText(std::string_view CommaText);

 private:
  struct Item {
    int32_t GroupId;
    std::string TEStr;
    int32_t TEId;
    std::string LEStr;
    std::string ConcStr;
    int32_t ConcId;
    int32_t BegPos;
    int32_t EndPos;
    int32_t BegPLMIndex;
    int32_t EndPLMIndex;
    std::string DopInfo;
    float Weight;
    float Quality;
  };
  Item& At(int32_t Index);
  const Item& At(int32_t Index) const;
  // Merges the waiting entries into FItems; every read goes through it.
  void Settle() const;

  int32_t FFreeTEId = 1;
  // In order; every entry of FRuns arrived after every entry of FItems.
  mutable std::vector<Item> FItems;
  mutable std::vector<std::vector<Item>> FRuns;
  mutable size_t FPendingCount = 0;
  // The index of each id's first entry, built on the first look-up after a
  // change: the speech lines look up every author by id.
  mutable std::unordered_map<int32_t, int32_t> FIdIndex;
  mutable bool FIdIndexValid = false;
  bool FIncludeInsert = false;
};

// The list ProcHLFile marks from; nothing in the system sets it.
extern const TTextEntryList* TEList;

}  // namespace dictionaries
