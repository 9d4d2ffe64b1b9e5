// TAgramTab: the table of two-byte grammatical codes ("AGRAMTAB.TAB"), each
// code standing for a part of speech and its grammemes, and the questions
// asked of MI strings (runs of codes): which code has given grammemes, do
// two codes agree in gender, number and case, which adjective code agrees
// with a noun code. A code is found by direct indexing with its two bytes
// (first 0xC0..0xFF, second 0xE0..0xFF); an invalid code, "??" included,
// reads as the empty element. Built once, then read-only (safe to share
// between threads after construction).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}

namespace dictionaries {

struct TAgramTabElement {
  std::string PartOfSpeech;
  std::string Gender;
  std::string Animated;
  std::string Number;
  std::string Padej;
  std::string Aspect;
  std::string IsTransVerb;
  std::string Voice;
  std::string Participle;
  std::string AdverbialParticiple;
  std::string Time;
  std::string Infinitiv;
  std::string Imperative;
  std::string NumPerson;
  std::string ShortForm;
  char EngLetter = 0;
  std::string PomentkaVarnosk;
  bool Use = false;
};
using PAgramTabElement = const TAgramTabElement*;

class TAgramTab {
 public:
  explicit TAgramTab(const core::TStringList& SL);
  // Raises core::FileError when the file cannot be read.
  explicit TAgramTab(const std::string& FN);
  TAgramTab(const TAgramTab&) = delete;
  TAgramTab& operator=(const TAgramTab&) = delete;

  PAgramTabElement GetItemByName(std::string_view Name) const;
  static bool GoodIndex(std::string_view TT, int32_t& I, int32_t& J);
  static std::string TifToNg(int32_t I, int32_t J);

  std::string GetFirstPartOfSpeech(std::string_view MI) const;
  bool MIIsPartOfSpeech(std::string_view MI, std::string_view PartOfSpeech) const;
  bool MIIsGlag(std::string_view MI) const;
  bool MIIsGlagTime(std::string_view MI, std::string_view Time) const;
  bool MIIsGlagWithLico(std::string_view MI) const;
  bool MIIsParticiple(std::string_view MI) const;
  bool MIIsParticipleKr(std::string_view MI) const;
  bool MIIsPrilShortForm(std::string_view MI) const;
  bool MIIsNumber(std::string_view MI, std::string_view Numb) const;
  bool CheckNumber(std::string_view MI, std::string_view Num) const { return MIIsNumber(MI, Num); }
  bool MIIsRod(std::string_view MI, std::string_view Rod) const;
  bool CheckGlag(std::string_view MI, std::string_view Time, std::string_view Chislo) const;
  bool CheckImPadejOnly(std::string_view MI) const;
  std::string CheckPadej(std::string_view MI, std::string_view Padej) const;
  std::string CheckPadejAndPOS(std::string_view MI, std::string_view POS,
                               std::string_view Padej) const;
  std::string CheckPadejAndPOSAndCh(std::string_view MI, std::string_view POS,
                                    std::string_view Padej, std::string_view Ch) const;
  // An empty Padej (the default) takes the first code of that part of speech.
  std::string GetRod(std::string_view MI, std::string_view POS, std::string_view Padej = {}) const;
  std::string GetNumber(std::string_view MI, std::string_view POS,
                        std::string_view Padej = {}) const;
  std::string GetNounRod(std::string_view MI) const;

  bool CheckCoordination(std::string_view FirstName, std::string_view SecondName) const;
  bool CheckFullCoordination(std::string_view FirstName, std::string_view SecondName) const;
  bool CheckCoordinationWOROD(std::string_view FirstName, std::string_view SecondName) const;
  std::string GetCoordinationStr(std::string_view FirstName, std::string_view SecondName) const;
  std::string GetCoordinationWORODStr(std::string_view FirstName,
                                      std::string_view SecondName) const;
  bool CheckCoordinationStr(std::string_view MI1, std::string_view MI2) const;
  bool CheckFullCoordinationStr(std::string_view MI1, std::string_view MI2) const;
  bool CheckCoordinationFace(std::string_view MI1, std::string_view MI2) const;

  std::string GetCoordinationForm(std::string_view NounForm) const;
  std::string ChangeGender(std::string_view NounForm, std::string_view NeedGender) const;

 private:
  void Build(const core::TStringList& SL);
  template <class Pred>
  const TAgramTabElement* FirstCode(std::string_view MI, Pred pred) const;
  std::string GetCoordination(std::string_view FirstName, std::string_view SecondName,
                              bool pair_mf) const;
  template <class Match>
  std::string HighestRowMatch(Match match) const;

  TAgramTabElement FItems[64][32];
  TAgramTabElement EmptyElement;
};

}  // namespace dictionaries
