// TPLMFile: the in-memory model of one PLM text, the annotated form of a
// document or query that the morphology library writes (one token per line,
// with lemmas, grammatical codes, marker words, sentence and paragraph
// marks). The constructor parses every line at once into TPLMStr records,
// numbers the words inside sentences and the text, finds quoted spans and
// the hidden <NOIND>/<NOMORPH> areas, groups the lemma lines of a word and
// builds the sentence table; everything after that is read-only queries.
//
// Text is CP1251; comparisons are byte comparisons, case-sensitive unless a
// method says otherwise. Methods taking a record index do not check it
// unless they say so. Pointers handed out (GetPlmStrs, GetDefLemmaByNum)
// stay valid while the object lives. Not thread-safe: one reader at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/pchar_list.h"
#include "core/typed_list.h"

namespace core {

class TStringList;

// Mark bits of TPLMStr::Prms.
inline constexpr uint32_t PrmCk = 0x1;
inline constexpr uint32_t PrmCbk = 0x2;
inline constexpr uint32_t PrmRzd = 0x4;
inline constexpr uint32_t PrmLg = 0x8;
inline constexpr uint32_t PrmDef = 0x10;
inline constexpr uint32_t PrmObor = 0x20;
inline constexpr uint32_t PrmLe = 0x40;
inline constexpr uint32_t PrmKpr = 0x80;
inline constexpr uint32_t PrmKst = 0x100;
inline constexpr uint32_t PrmZpr = 0x200;
inline constexpr uint32_t PrmAbz = 0x400;
inline constexpr uint32_t PrmSts = 0x800;
inline constexpr uint32_t PrmHidden = 0x1000;
inline constexpr uint32_t PrmInParentheses = 0x2000;
inline constexpr uint32_t PrmInParenthesesCitate = 0x4000;
inline constexpr uint32_t PrmPrb = 0x8000;
inline constexpr uint32_t PrmDe1 = 0x10000;
inline constexpr uint32_t PrmDe2 = 0x20000;
inline constexpr uint32_t PrmDe12 = 0x40000;
inline constexpr uint32_t PrmIsShift = 0x80000;
inline constexpr uint32_t PrmIsLemma = 0x100000;
inline constexpr uint32_t PrmIle = 0x200000;
inline constexpr uint32_t PrmQuot = 0x400000;
inline constexpr uint32_t BBBB = 0x800000;
inline constexpr uint32_t BBBS = 0x1000000;
inline constexpr uint32_t BBSS = 0x2000000;
inline constexpr uint32_t PrmCk2 = 0x4000000;
inline constexpr uint32_t PrmKod = 0x8000000;
inline constexpr uint32_t PrmIsSlujebn = 0x10000000;

// Text the morphology library writes for a separator token, and the
// sentence-end byte; the reader tests neither.
inline constexpr unsigned char Space = 0x81;
inline constexpr unsigned char EndOfSent = 0xAB;

// One input line of the PLM text.
struct TPLMStr {
  std::string FirstStr;       // token text as written
  std::string UpperFirstStr;  // FirstStr upper-cased (CP1251 table)
  std::string LemmaStr;       // lemma of this line, upper-cased; empty when none
  uint16_t FLen = 0;          // column 1; 65534 (-2) when not a number
  int32_t Pos = 0;            // column 2 (offset); -2 when not a number
  int16_t PosInSent = 0;      // word position in the sentence from 1; -1 not a word
  int32_t PosInDoc = 0;       // running word number from 1; -1 not a word
  uint16_t SLen = 0;          // column 3 (source length); 65534 when not a number
  uint32_t Prms = 0;          // mark bits
  char Znak = 0;              // sign opening the lemma part: + - * =
  char Letter = 0;            // one-character column just before the sign
  std::string CodeMorphInf;   // grammatical code after the lemma
  int32_t Paragraph = 0;      // -1 inside hidden areas
  int32_t Sentence = 0;       // sentence ordinal (0-based); -1 inside hidden areas
  int16_t LemCountVar = 0;    // main line: lemma lines of the word; -1 counted variant
};
using PPLMStr = TPLMStr*;

class TPLMFile {
 public:
  // PLMSL: the lines of one PLM text; AMaxLemInParentheses: words a quoted
  // span may hold and still count as a short quotation (callers pass 5).
  TPLMFile(const TStringList& PLMSL, int32_t AMaxLemInParentheses);
  TPLMFile(const TPLMFile&) = delete;
  TPLMFile& operator=(const TPLMFile&) = delete;

  int32_t Count() const { return static_cast<int32_t>(PlmStrs.size()); }
  int32_t WordsCount() const { return WordsCount_; }
  int32_t MaxSentNum() const { return MaxSentNum_; }
  // Sentence table: number written in the mark, first and last record.
  const std::vector<int32_t>& SentNum() const { return SentNum_; }
  const std::vector<int32_t>& SentBegInd() const { return SentBegInd_; }
  const std::vector<int32_t>& SentEndInd() const { return SentEndInd_; }

  PPLMStr GetPlmStrs(int32_t Index) { return &PlmStrs[Index]; }
  const TPLMStr* GetPlmStrs(int32_t Index) const { return &PlmStrs[Index]; }
  bool FindInParams(int32_t Index, uint32_t Pr) const { return (PlmStrs[Index].Prms & Pr) != 0; }
  int32_t Next(int32_t Index, int32_t Step) const;
  int32_t Prev(int32_t Index, int32_t Step) const;
  void CreatePosIndex();
  int32_t GetCountByPos() const { return static_cast<int32_t>(PosIndex.size()); }
  PPLMStr GetItemByPos(int32_t N) { return &PlmStrs[PosIndex[N]]; }
  int32_t GetFormCount() const;
  int32_t GetSentBegIndex(int32_t IndexInSent) const;
  int32_t GetSentEndIndex(int32_t IndexInSent) const;

  bool GetPropInParentheses(int32_t I) const { return Has(I, PrmInParentheses); }
  bool GetPropInParenthesesCitate(int32_t I) const { return Has(I, PrmInParenthesesCitate); }
  bool GetPropIsBFirst(int32_t I) const { return Has(I, BBBB | BBBS); }
  bool GetPropIsBFull(int32_t I) const { return Has(I, BBBB); }
  bool GetPropIsBs(int32_t I) const { return Has(I, BBBS); }
  bool GetPropIsCbk(int32_t I) const { return HasMain(I, PrmCbk); }
  bool GetPropIsCk(int32_t I) const { return HasMain(I, PrmCk); }
  bool GetPropIsCk2(int32_t I) const { return HasMain(I, PrmCk2); }
  bool GetPropIsDef(int32_t I) const { return Has(I, PrmDef); }
  bool GetPropIsKpr(int32_t I) const { return Has(I, PrmKpr); }
  bool GetPropIsKst(int32_t I) const { return Has(I, PrmKst); }
  bool GetPropIsLemma(int32_t I) const { return HasMain(I, PrmIsLemma); }
  bool GetPropIsLemmaOnly(int32_t I) const { return HasMain(I, PrmLe | PrmIle); }
  bool GetPropIsLemmaAndSlujebn(int32_t I) const { return HasMain(I, PrmIsLemma | PrmIsSlujebn); }
  bool GetPropIsLg(int32_t I) const { return Has(I, PrmLg); }
  bool GetPropIsObor(int32_t I) const { return Has(I, PrmObor); }
  bool GetPropIsPrb(int32_t I) const { return Has(I, PrmPrb); }
  bool GetPropIsQuot(int32_t I) const { return Has(I, PrmQuot); }
  bool GetPropIsRzd(int32_t I) const { return Has(I, PrmRzd); }
  bool GetPropIsShift(int32_t I) const { return Has(I, PrmIsShift); }
  bool GetPropIsSts(int32_t I) const { return Has(I, PrmSts); }
  bool GetPropIsZpr(int32_t I) const { return Has(I, PrmZpr); }
  bool GetPropIsHidden(int32_t I) const { return Has(I, PrmHidden); }

  // Surface text of records BegIndex..EndIndex (indexes <= 0 or >= Count left out).
  std::string GetSentText(int32_t BegIndex, int32_t EndIndex) const;
  // Text of sentence SentIndex; ClearEndRzd drops trailing separators that
  // carry "КСТ" or "ПРБ".
  std::string GetSentText(int32_t SentIndex, bool ClearEndRzd) const;
  std::string GetSentTextLem(int32_t BegIndex, int32_t EndIndex) const;
  void SaveTextToFile(const std::string& FileName) const;
  std::string GetSumCodeMorphInf(int32_t Ind) const;
  // UpperWords: sorted list of words kept in capitals; may be null.
  static std::string SetLemBB(std::string_view LemStr, uint32_t InPrms,
                              const TStringList* UpperWords);
  static std::string StringList2String(const TStringList& SL);

  int32_t GetDefCount(int32_t Ind) const;
  // Appends to ResSL the lemmas of part LemNum (from 1) of the hyphenated
  // word at Ind. Always false; callers use ResSL and IndexOfLem.
  bool GetDefLemmaByNum(int32_t Ind, int32_t LemNum, bool GetForm, TPCharList& ResSL,
                        int32_t& IndexOfLem);
  // Appends the distinct lemmas in sorted order and their line counts.
  void GetLemFreqInfo(TStringList& Res, TIntegerList& ResFreq) const;
  static int32_t HaveSentWM(std::string_view MrfStr);
  // One value per sentence; MestLemListForSent is sorted and may be null.
  void GetListSentHaveMest(TIntegerList& Res, int32_t MaxWrdPosInSent,
                           const TStringList* MestLemListForSent) const;
  int32_t FindSentenceAsHeader(const std::string& HeaderTag, int32_t IdenticalHeaderBegLem,
                               double LikenessHeaderCoef, int32_t& SentenceHeaderBeg,
                               int32_t& SentenceHeaderEnd) const;
  static int32_t Compare2SL(const TStringList& SL1, const TStringList& SL2);
  static double CompareLem(const TStringList& SL1, const TStringList& SL2);

 private:
  bool Has(int32_t I, uint32_t mask) const { return (PlmStrs[I].Prms & mask) != 0; }
  bool HasMain(int32_t I, uint32_t mask) const {
    return (PlmStrs[I].Prms & mask) != 0 && (PlmStrs[I].Prms & PrmIsShift) == 0;
  }
  void ParseLine(int32_t I, std::string_view line, int32_t& paragraph, int32_t& sentence);
  void NewSentence(int32_t I, int32_t number, int32_t& sentence);
  void SecondPass();

  std::vector<TPLMStr> PlmStrs;
  int32_t FMaxLemInParentheses;
  std::deque<std::string> ForPCharList;  // owns the texts GetDefLemmaByNum hands out
  std::vector<int32_t> PosIndex;
  std::vector<int32_t> SentNum_;
  std::vector<int32_t> SentBegInd_;
  std::vector<int32_t> SentEndInd_;
  int32_t WordsCount_ = 0;
  int32_t MaxSentNum_ = 0;
};

}  // namespace core
