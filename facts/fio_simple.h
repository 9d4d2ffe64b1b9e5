// TFIOSimple: the person-name extractor. From name-like tokens of a PLM
// text and the hits of its name dictionaries it builds short chains of
// atoms, accepts a chain whose letter mask is a good mask, splits it into
// first name, patronymic and last name, merges the mentions of one person
// by the mask agreement table and scores each person. Results go to the
// document's text-entry list (groups 20..23) and, when asked, to
// "<person>" blocks. The vocabularies are loaded by the constructor and
// only read afterwards; the work arrays are members, so one object serves
// one document at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list_n.h"
#include "facts/pogl_table.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core

namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

// Entry types of the name dictionary.
inline constexpr int32_t kLEPosition = 1;
inline constexpr int32_t kLECompany = 2;
inline constexpr int32_t kLEFirstName = 31;
inline constexpr int32_t kLELastName = 32;
inline constexpr int32_t kLEMenName = 41;
inline constexpr int32_t kLEMenPatronymic = 42;
inline constexpr int32_t kLEWomenName = 51;
inline constexpr int32_t kLEWomenPatronymic = 52;
inline constexpr int32_t kLEWholeName = 99;
inline constexpr int32_t kLEMinus = 256;

struct TFIOAtom {
  int32_t LEIndex = -1;
  int32_t BegIndex = 0;
  int32_t EndIndex = 0;
  int32_t SentNo = 0;
  std::string AtomText;
  std::string AtomLetter;  // "!" in front once a candidate used the atom
  std::string Strength;
  std::string MorphInf;
  int32_t PrevLink = -1;
  uint8_t Alphabet = 0;
};

struct TFIOItem {
  int32_t BegIndex = 0;
  int32_t EndIndex = 0;
  std::string Name;
  std::string DisplayName;
  std::string NameType;
  std::string StartMask;
  std::string StartMasks;
  std::string LastName;
  std::string FirstName;
  std::string SecondName;
  std::string FirstDot;
  std::string SecondDot;
  uint8_t WeakOnly = 0;
  float Quality = 1;
  int32_t MergedInto = -1;
  int32_t MentionCount = 0;
};

class TFIOSimple {
 public:
  // Folder: the "FIO" vocabulary folder. Raises when AGRAMTAB.TAB,
  // locpogl.tbl or good_mask.lst cannot be read or the table is out of range.
  explicit TFIOSimple(const std::string& Folder);
  ~TFIOSimple();
  TFIOSimple(const TFIOSimple&) = delete;
  TFIOSimple& operator=(const TFIOSimple&) = delete;

  // XmlOut receives the "<person>" blocks, Entries the text entries; either
  // may be null. Aux and Flag are not used.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut, core::TStringList* Aux,
               bool Flag, dictionaries::TTextEntryList* Entries);

  static std::string TitleCase(std::string_view S);
  static std::string TitleCaseXml(std::string_view S);
  // The nominative of a patronymic written in any case ("ВЛАДИМИРОВИЧА" ->
  // "ВЛАДИМИРОВИЧ", "ПЕТРОВНОЙ" -> "ПЕТРОВНА"), empty for other words.
  static std::string PatronymicOf(std::string_view Upper);
  double MaskScore(std::string_view Mask, bool AllStrong) const;

  // The atoms and items of the last document, for tests.
  int32_t TEST_AtomCount() const { return FAtomCount; }
  const TFIOAtom& TEST_Atom(int32_t I) const { return FAtoms[I]; }
  int32_t TEST_ItemCount() const { return FItemCount; }
  const TFIOItem& TEST_Item(int32_t I) const { return FItems[I]; }
  int32_t MaxMaskLen() const { return FMaxMaskLen; }

 private:
  TFIOAtom& NewAtom();
  TFIOItem& NewItem();
  void MakeAtoms(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries);
  void AddHitAtom(const core::TPLMFile& P, int32_t HitBeg, int32_t HitEnd, int32_t Sent,
                  int32_t LEIndex, const std::string& LEStr);
  void LinkAtoms(const core::TPLMFile& P);
  void WholeNames();
  void Candidates(const core::TPLMFile& P);
  bool TryCandidate(const core::TPLMFile& P, int32_t First, int32_t Last);
  void FillNameParts(const core::TPLMFile& P, TFIOItem& Item, int32_t First, int32_t Last,
                     const std::string& Mask);
  void MergePerson(int32_t ItemIndex, std::vector<int32_t>& Persons, bool Weak);
  static void BuildDisplayName(TFIOItem& Item);
  bool HasNominative(const core::TPLMFile& P, int32_t Beg, int32_t End,
                     std::string_view Lemma = {}) const;
  static uint8_t AlphabetOf(const core::TPLMFile& P, int32_t Beg, int32_t End);
  // HasNominative, or else no ending of an oblique case.
  bool Nominative(const core::TPLMFile& P, int32_t Beg, int32_t End) const;
  static std::string ContextText(const core::TPLMFile& P, int32_t Beg, int32_t End);
  // Grammatical codes of every reading of a token.
  static std::string CodesOf(const core::TPLMFile& P, int32_t Index);
  // Whether atom K directly follows atom K-1 (adjacent word positions, one
  // sentence) and the two words do not agree.
  bool FollowsWithoutAgreeing(const core::TPLMFile& P, int32_t Index) const;

  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  std::unique_ptr<dictionaries::TLEDic> FDic;
  TPoglTable FPogl;
  core::TStringListN FGoodMasks;
  int32_t FMaxMaskLen = 0;
  double Fkoef_zf = 0.8;
  double Fkoef_zi = 0.7;
  double Fkoef_zo = 0.6;
  double FKoefFreqQuality = 50;
  double Fkoef_not_im = 0.5;

  // Grown by doubling from 1024 and kept between documents; only the
  // counts are reset.
  std::vector<TFIOAtom> FAtoms;
  int32_t FAtomCount = 0;
  std::vector<TFIOItem> FItems;
  int32_t FItemCount = 0;
};

}  // namespace facts
