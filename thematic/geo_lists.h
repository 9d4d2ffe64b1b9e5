// The GEO lists of a thematic vocabulary: words that mask the words next to
// them in a text (address markers such as "ул."), phrases that suspend the
// masking, regional word replacements and three plain word lists that the
// lemma-entry stage tests words against. All live in the vocabulary's "GEO"
// subfolder, every file optional; TGeoLists reads them once and is
// read-only afterwards, except that ApplyMinusBeg changes the PLM text it is
// given. Owned by one TQuorvyVocs; not thread-safe (the word indexes write
// their work state on look-ups).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"

namespace core {
class TPLMFile;
}

namespace thematic {

class TWordIndex;

// A node of a phrase tree. Level: 0 for a word's root record beginning no
// phrase, 1 for a root record beginning a phrase, n for the node of a
// phrase's n-th word.
struct TWrdInfo {
  uint8_t Level = 0;
  int32_t EndIdx = -1;  // the node's own index when a phrase ends here
  int32_t WordNum = 0;
  int32_t FirstChild = -1;
  int32_t NextSibling = -1;
};
using TWrdInfoArr = std::vector<TWrdInfo>;

// One phrase list: every distinct word has one root record; the nodes of
// the later words of a phrase hang below the root of its first word.
struct TGeoPhraseList {
  TWrdInfoArr Tree;
  core::TStringList Words;        // sorted, case-insensitive, duplicates ignored
  std::vector<int32_t> WordNums;  // parallel to Words: 1 for the first word of the file
  std::vector<int32_t> Roots;     // parallel to Words: index of the root record
  int32_t Count = 0;              // records used in Tree

  // Adds one phrase (words parted by blanks, already upper-cased).
  void AddGeoPhrase(std::string_view Line);
  // The next node of a phrase from Parent (-1: a phrase's first word).
  int32_t FindGeoStep(int32_t Parent, std::string_view Word) const;
  // Lists the tree for tests: "index:level/end/word/child/sibling" items.
  std::string Describe() const;
};

// Phrases longer than this are skipped: the level of a node is one byte.
inline constexpr int32_t kMaxGeoPhraseWords = 255;

class TGeoLists {
 public:
  // GeoDir: the vocabulary's "GEO" folder; a missing folder or file leaves
  // its lists empty.
  explicit TGeoLists(const std::string& GeoDir);
  ~TGeoLists();
  TGeoLists(const TGeoLists&) = delete;
  TGeoLists& operator=(const TGeoLists&) = delete;

  bool GeoListsLoaded() const { return MinusBegWords.Count() > 0 && MinusTE.Words.Count() > 0; }
  void ApplyMinusBeg(core::TPLMFile& Plm);
  // NeedsDot is set only on a hit.
  bool IsMinusBeg(std::string_view Word, bool& NeedsDot);
  int32_t MatchMinusNotUseTE(int32_t Parent, int32_t Pos, const core::TPLMFile& Plm) const;
  bool HasMinusNotUseTEBefore(int32_t Pos, int32_t MaxWords, const core::TPLMFile& Plm) const;
  int32_t FindReplTE(const core::TStringList& Words, std::vector<int32_t>& Nums,
                     std::vector<int32_t>& Flags, core::TStringList& Found,
                     core::TStringList& Texts);
  bool IsReplVerb(std::string_view Word) const { return Has(ReplVerb, Word); }
  bool IsReplNoun(std::string_view Word) const { return Has(ReplNoun, Word); }
  bool IsReplPlusWord(std::string_view Word) const { return Has(ReplPlusWord, Word); }

  TGeoPhraseList MinusTE;
  TGeoPhraseList ReplMinusTE;
  TGeoPhraseList MinusNotUseTE;
  core::TStringList MinusBegWords;
  std::vector<int32_t> MinusBegDots;  // parallel: 1 when "." must follow
  core::TStringList ReplTEWords;
  std::vector<int32_t> ReplTENums;  // parallel: -1 when not a number
  core::TStringList ReplTETexts;    // parallel
  core::TStringList ReplVerb;
  core::TStringList ReplNoun;
  core::TStringList ReplPlusWord;

 private:
  static bool Has(const core::TStringList& List, std::string_view Word);
  void ReadReplTE(const std::string& Path);
  void ReadMinusBeg(const std::string& Path);

  std::unique_ptr<TWordIndex> MinusBegIndex;
  std::unique_ptr<TWordIndex> ReplTEIndex;
};

// Tests on a morphological code string (two-letter codes; a final odd
// character is no code): a code whose first letter is ч, ш, щ or ы; a code
// whose second letter is а; a code whose second letter is б.
bool HasCodeInChGroup(std::string_view Codes);
bool HasCodeSecondLetterA(std::string_view Codes);
bool HasCodeSecondLetterB(std::string_view Codes);

}  // namespace thematic
