// The candidates of the person extractor: chains of atoms tried as name
// masks, longest first, and the name parts an accepted one gives.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/fio_simple.h"
#include "facts/internal/fio_parts.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::EndsWith;
using internal::IsKnownWord;
using internal::NameTypeOf;

const std::string kFeminine = Cp("жр");

// A woman's form of a man's surname in capitals: "-ов", "-ев", "-ин",
// "-ын" take "-а", "-ский", "-цкий", "-ой", "-ый" become "-ская", "-цкая",
// "-ая"; others ("Миллер", "Шевченко") are the same for both.
std::string FeminineSurname(const std::string& Upper) {
  static const std::string kTakeA[] = {Cp("ОВ"), Cp("ЕВ"), Cp("ЁВ"), Cp("ИН"), Cp("ЫН")};
  static const std::pair<std::string, std::string> kSwap[] = {{Cp("СКИЙ"), Cp("СКАЯ")},
                                                              {Cp("ЦКИЙ"), Cp("ЦКАЯ")},
                                                              {Cp("ОЙ"), Cp("АЯ")},
                                                              {Cp("ЫЙ"), Cp("АЯ")}};
  if (Upper.size() < 4) return Upper;
  for (const std::string& e : kTakeA)
    if (EndsWith(Upper, e)) return Upper + Cp("А");
  for (const auto& [from, to] : kSwap)
    if (EndsWith(Upper, from)) return Upper.substr(0, Upper.size() - from.size()) + to;
  return Upper;
}

bool IsWeakMask(std::string_view Mask) {
  for (const char* m : {"ZI", "Zj", "jZ", "Z", "F", "I"})
    if (Mask == m) return true;
  return false;
}

// Letters of atoms that only frame a name (companies, verbs, positions).
bool IsFrameLetter(std::string_view Letter) {
  if (Letter.empty()) return false;
  const char c = Letter[0];
  return c == 'C' || c == 'G' || c == 'P' || c == '\xD0' /* Р */ || c == '\xD1' /* С */;
}

bool IsAlphabetLetter(std::string_view Letter) {
  return Letter == "j" || Letter == "I" || Letter == "F" || Letter == "O" || Letter == "Z";
}

// A word the lexicon knows only as a person's name (the morphology's mark
// 'n'), or not at all.
bool NameLike(const core::TPLMFile& P, int32_t Index) {
  const char letter = P.GetPlmStrs(Index)->Letter;
  return letter == 'n' || (letter != 'g' && letter != 'o' && !IsKnownWord(P, Index));
}

}  // namespace

void TFIOSimple::FillNameParts(const core::TPLMFile& P, TFIOItem& Item, int32_t First, int32_t Last,
                               const std::string& Mask) {
  int32_t firstAtom = -1, lastAtom = -1;
  auto letter = [&](int32_t k) -> std::string_view {
    if (k < First || k > Last) return {};
    return FAtoms[k].AtomLetter;
  };
  const int32_t count = Last - First + 1;
  for (int32_t k = First; k <= Last; ++k) {
    const std::string_view l = letter(k);
    const std::string& text = FAtoms[k].AtomText;
    const std::string_view prev = letter(k - 1);
    const std::string_view next = letter(k + 1);
    if (l == "I") {
      Item.FirstName = text;
      firstAtom = k;
    } else if (l == "O") {
      Item.SecondName = text;
    } else if (l == "F") {
      Item.LastName = text;
      lastAtom = k;
    } else if (l == "j") {
      if (prev == "j") {
        Item.SecondName = text;
        Item.SecondDot = ".";
      } else {
        Item.FirstName = text;
        Item.FirstDot = ".";
      }
    } else if (l == "Z") {
      if (prev == "I" && next == "F") {
        Item.SecondName = text;
      } else if (next == "F" || next == "O") {
        Item.FirstName = text;
        firstAtom = k;
      } else if (count == 2 && next == "I") {
        Item.LastName = text;
        lastAtom = k;
      } else if (count == 1 || prev == "j" || prev == "O" || prev == "I") {
        Item.LastName = text;
        lastAtom = k;
      } else if (prev == "F") {
        Item.FirstName = text;
        firstAtom = k;
      }
    }
  }
  Item.NameType = NameTypeOf(Item);
  Item.StartMask = Item.StartMasks = Mask;
  if (firstAtom >= 0 && lastAtom >= 0) {
    const core::TPLMFile& p = P;
    const int32_t fw = FAtoms[firstAtom].BegIndex;
    const int32_t lw = FAtoms[lastAtom].BegIndex;
    const std::string lastUpper = p.GetPlmStrs(lw)->UpperFirstStr;
    // As written when both words read as nominatives: a first name alone
    // in the nominative may be a plural ("Людмилы Андреевны Рыбаковой").
    // Otherwise the lemma of the last name's reading that agrees with a
    // reading of the first name, any of them.
    Item.LastName = lastUpper;
    if (!HasNominative(p, fw, fw, Item.FirstName) || !HasNominative(p, lw, lw)) {
      bool agreed = false;
      for (int32_t a = fw; a < internal::ReadingEnd(p, fw) && !agreed; ++a) {
        const core::TPLMStr* fr = p.GetPlmStrs(a);
        if (core::AnsiUpperCaseN(fr->LemmaStr) != Item.FirstName) continue;
        for (int32_t b = lw; b < internal::ReadingEnd(p, lw); ++b) {
          const core::TPLMStr* lr = p.GetPlmStrs(b);
          if (FAgramTab->CheckFullCoordinationStr(fr->CodeMorphInf, lr->CodeMorphInf)) {
            agreed = true;
            Item.LastName = lr->LemmaStr;
            // The lexicon's lemma of a woman's surname is the man's
            // ("Сидоровой": СИДОРОВ): her name takes its feminine.
            if (FAgramTab->MIIsRod(fr->CodeMorphInf, kFeminine))
              Item.LastName = FeminineSurname(Item.LastName);
            break;
          }
        }
      }
    }
  }
  Item.Name = core::Trim(Item.FirstName + Item.FirstDot + " " + Item.SecondName + Item.SecondDot) +
              " " + Item.LastName;
}

bool TFIOSimple::TryCandidate(const core::TPLMFile& P, int32_t First, int32_t Last) {
  std::string mask;
  int32_t alphabet = -1;
  bool allStrong = true;
  for (int32_t k = First; k <= Last; ++k) {
    const TFIOAtom& a = FAtoms[k];
    mask += a.AtomLetter;
    if (a.Strength != "10") allStrong = false;
    if (IsAlphabetLetter(a.AtomLetter)) {
      if (alphabet >= 0 && alphabet != a.Alphabet) return false;
      alphabet = a.Alphabet;
    }
  }
  if (alphabet != 1 && alphabet != 2) return false;
  int found = 0;
  // Names the lists lack: a capitalised word the lexicon knows only as a
  // name (or not at all) beside an initial or another such word is a name
  // part ("К. Мелихан", "Кэтлин Норрис", "Сьюзан Г. Клейман"); as the
  // first of two, the first name. Each word must read as a nominative.
  bool named = false;  // a Z made a name part here, its nominative checked
  if (!FGoodMasks.Find(mask, &found) || mask == "jZ" || mask == "jjZ" || mask == "ZI") {
    std::string parts = mask;
    bool ok = true;
    for (int32_t k = First; k <= Last && ok; ++k) {
      const size_t at = static_cast<size_t>(k - First);
      if (mask[at] != 'Z') continue;
      // Cyrillic words only: Latin ones outside the lexicon are as often
      // products and firms ("Microsoft CTRL-ALT-DEL", "Unifix GmbH").
      const int32_t w = FAtoms[k].BegIndex;
      // After an initial any word but a place's or a firm's will do
      // ("А. Подводный").
      const char letter = P.GetPlmStrs(w)->Letter;
      const bool afterInitial = k > First && FAtoms[k - 1].AtomLetter == "j";
      // In another case the word must agree with a neighbouring name word
      // ("с Клаусом Вагнером").
      const auto agrees = [&](int32_t j) {
        return j >= First && j <= Last && j != k && FAtoms[j].AtomLetter != "j" &&
               FAgramTab->CheckCoordinationStr(CodesOf(P, FAtoms[std::min(j, k)].EndIndex),
                                               CodesOf(P, FAtoms[std::max(j, k)].BegIndex));
      };
      ok = alphabet == 1 && P.GetPlmStrs(w)->FLen > 2 && !P.GetPropIsBFull(w) &&
           (NameLike(P, w) || (afterInitial && letter != 'g' && letter != 'o')) &&
           (Nominative(P, w, FAtoms[k].EndIndex) || agrees(k - 1) || agrees(k + 1));
      const bool last = k == Last;
      const char after = last ? 0 : mask[at + 1];
      parts[at] = last ? 'F'
                  : (after == 'Z' || after == 'F' || after == 'j' || after == 'O' || after == 'I')
                      ? 'I'
                      : 'Z';
    }
    // "Уолдо Фрэнк": a first name after such a word is the last name;
    // "Джордж Бернард Шоу": before a last name, the middle name.
    // Two first names that agree: the second is the last name ("Пол
    // Харрис", "с Клаусом Вагнером": the lexicon has both as first names).
    // Not when a name word follows: the second is then a middle name
    // ("Джордж Бернард Шоу"), unless it is a last name too or stands in
    // another case.
    const auto lastNameOrOblique = [&](int32_t k) {
      const bool more = k + 1 < FAtomCount && FAtoms[k + 1].PrevLink == k;
      return !more ||
             (FAtoms[k].LEIndex >= 0 && FDic->LEHaveType(FAtoms[k].LEIndex, kLELastName)) ||
             !HasNominative(P, FAtoms[k].BegIndex, FAtoms[k].EndIndex);
    };
    if (mask == "ZI" || (mask == "II" && lastNameOrOblique(Last) &&
                         FAgramTab->CheckCoordinationStr(CodesOf(P, FAtoms[First].EndIndex),
                                                         CodesOf(P, FAtoms[Last].BegIndex))))
      parts = "IF";
    if (parts == "IIF") parts = "IOF";
    // "Петров Петр Петрович": last name first before a patronymic.
    if (mask == "ZZO" || mask == "ZIO") parts = "FIO";
    if (ok && parts != mask &&
        (parts == "IF" || parts == "jF" || parts == "jjF" || parts == "IjF" || parts == "IOF" ||
         parts == "FIO")) {
      for (int32_t k = First; k <= Last; ++k) {
        TFIOAtom& a = FAtoms[k];
        // The word stands in the nominative: as written it is the normal
        // form ("Ипохорская", not the lemma ИПОХОРСКИЙ).
        // In another case its lemma is ("Клаусом": КЛАУС).
        const core::TPLMStr* word = P.GetPlmStrs(a.BegIndex);
        const std::string& normal =
            Nominative(P, a.BegIndex, a.EndIndex) ? word->UpperFirstStr : word->LemmaStr;
        if (mask[static_cast<size_t>(k - First)] == 'Z') a.AtomText = normal;
        // A first name's hit in another case has its normal form already.
        if (mask[static_cast<size_t>(k - First)] == 'I' &&
            parts[static_cast<size_t>(k - First)] != 'I' &&
            HasNominative(P, a.BegIndex, a.EndIndex))
          a.AtomText = word->UpperFirstStr;
        a.AtomLetter = std::string(1, parts[static_cast<size_t>(k - First)]);
      }
      mask = parts;
      named = true;
    }
  }
  if (!FGoodMasks.Find(mask, &found)) return false;
  if (mask[0] == 'P' || ((mask == "IF" || mask == "FI") && !named)) {
    // A first name and a last name in another case name a person when the
    // two agree ("с Ольгой Сидоровой", "Джона Смита"): the nominative
    // alone lost every name a sentence puts in an oblique case.
    const bool agreeing =
        mask[0] != 'P' && FAgramTab->CheckCoordinationStr(CodesOf(P, FAtoms[First].EndIndex),
                                                          CodesOf(P, FAtoms[Last].BegIndex));
    for (int32_t k = First; k <= Last && !agreeing; ++k)
      if (!HasNominative(P, FAtoms[k].BegIndex, FAtoms[k].EndIndex)) return false;
  }
  if (mask == "IZ" || mask == "ZI") {
    if (!HasNominative(P, FAtoms[First].BegIndex, FAtoms[Last].EndIndex)) return false;
    // "Тони Наджентом": the two together read as a nominative by "Тони".
    const int32_t zAtom = mask[0] == 'Z' ? First : Last;
    if (!Nominative(P, FAtoms[zAtom].BegIndex, FAtoms[zAtom].EndIndex)) return false;
    const int32_t z = mask[0] == 'Z' ? First : Last;
    const int32_t zw = FAtoms[z].BegIndex;
    if (FAgramTab->CheckCoordinationStr(CodesOf(P, FAtoms[First].EndIndex),
                                        CodesOf(P, FAtoms[Last].BegIndex)) &&
        P.GetPlmStrs(zw)->Letter == 'n') {
      mask[z - First] = 'F';
      FAtoms[z].AtomLetter = "F";
    }
  }

  TFIOItem& it = NewItem();
  FillNameParts(P, it, First, Last, mask);
  int32_t b = First, e = Last;
  while (b < e && IsFrameLetter(FAtoms[b].AtomLetter)) ++b;
  while (e > b && IsFrameLetter(FAtoms[e].AtomLetter)) --e;
  it.BegIndex = FAtoms[b].BegIndex;
  it.EndIndex = FAtoms[e].EndIndex;
  it.DisplayName = it.Name;
  for (int32_t k = First; k <= Last; ++k) FAtoms[k].AtomLetter = "!" + FAtoms[k].AtomLetter;
  it.Quality = static_cast<float>(MaskScore(mask, allStrong));
  it.WeakOnly = IsWeakMask(mask) ? 1 : 0;
  return true;
}

void TFIOSimple::Candidates(const core::TPLMFile& P) {
  for (int32_t i = 0; i < FAtomCount; ++i) {
    if (!FAtoms[i].AtomLetter.empty() && FAtoms[i].AtomLetter[0] == '!') continue;
    int32_t last = i;
    while (last + 1 < FAtomCount && last - i + 1 < FMaxMaskLen &&
           FAtoms[last + 1].PrevLink == last &&
           (FAtoms[last + 1].AtomLetter.empty() || FAtoms[last + 1].AtomLetter[0] != '!'))
      ++last;
    for (int32_t e = last; e >= i; --e)
      if (TryCandidate(P, i, e)) break;
  }
}

}  // namespace facts
