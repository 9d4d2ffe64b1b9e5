/*
 * Finds people's names in a text that has already been split into words with morphology, and
 * merges the mentions of one person. ProcPLM drives the work in a fixed order: dictionary hits and
 * other telling words become atoms, neighbouring atoms are linked, atoms become candidate items,
 * and items are folded into persons. Atoms and items live in two growing pools with their own
 * counters, which each run starts again from zero, so one object can handle one text at a time.
 * Later steps refer to earlier results by index into those pools. The results go out as text
 * entries, as XML lines, or both, depending on which outputs the caller passes.
 */
#include "facts/fio_simple.h"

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
#include "facts/internal/fio_parts.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::EndsWith;
using internal::IsKnownWord;
using internal::NameTypeOf;

constexpr int64_t kDicHashSize = 1048576;
// Must stay above zero, because the pools grow by doubling.
constexpr int32_t kFirstCapacity = 1024;

// Converted to code page 1251, where a letter takes one byte, so the string sizes and endings
// compared below count letters.
const std::string kNoun = Cp("С");
const std::string kNominative = Cp("им");
const std::string kPast = Cp("прш");
const std::string kSingular = Cp("ед");

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The atom letter of a dictionary type (the mask of a whole name aside).
std::string LetterOfType(int32_t Type) {
  switch (Type) {
    case kLEPosition:
      return "P";
    case kLECompany:
      return "C";
    case kLEFirstName:
    case kLEMenName:
    case kLEWomenName:
      return "I";
    case kLEMenPatronymic:
    case kLEWomenPatronymic:
      return "O";
    case kLELastName:
      return "F";
    // Whole names and minus phrases end here; AddHitAtom deals with both before it asks for a
    // letter.
    default:
      return {};
  }
}

// Group of the text entry a hit of that type writes, 0 for none.
int32_t GroupOfType(int32_t Type) {
  switch (Type) {
    case kLELastName:
      return 21;
    case kLEFirstName:
    case kLEMenName:
    case kLEWomenName:
      return 22;
    case kLEMenPatronymic:
    case kLEWomenPatronymic:
      return 23;
    // MakeAtoms skips a type without a group, so positions, companies and whole names write no
    // entry of their own there.
    default:
      return 0;
  }
}

}  // namespace

// Gives the nominative of a patronymic written in any of the listed case forms, or an empty string
// if the word is none. It cuts a case ending and checks what remains: "ПЕТРОВИЧЕМ" loses ЕМ and
// leaves ПЕТРОВИЧ, while "ПЕТРОВНОЙ" loses ОЙ, leaves ПЕТРОВН and gets its А back. The word must
// come in upper case.
std::string TFIOSimple::PatronymicOf(std::string_view Upper) {
  static const std::string kMasc = Cp("ИЧ");
  static const std::string kMascEnds[] = {"", Cp("А"), Cp("У"), Cp("ЕМ"), Cp("Е")};
  static const std::string kFemStems[] = {Cp("ВН"), Cp("ЧН")};
  static const std::string kFemEnds[] = {Cp("А"), Cp("Ы"), Cp("Е"), Cp("У"), Cp("ОЙ"), Cp("ОЮ")};
  // "Ильич" is the shortest; shorter words ending so are no patronymics.
  for (const std::string& e : kMascEnds) {
    // The min keeps the length from wrapping round when the word is shorter than the ending.
    const std::string_view stem = Upper.substr(0, Upper.size() - std::min(Upper.size(), e.size()));
    if (EndsWith(Upper, e) && EndsWith(stem, kMasc) && stem.size() >= 5) return std::string(stem);
  }
  for (const std::string& e : kFemEnds) {
    const std::string_view stem = Upper.substr(0, Upper.size() - std::min(Upper.size(), e.size()));
    // The length is measured without the case ending: "ЛЬВОВНА" leaves six letters and passes,
    // "РОВНА" leaves four and is refused.
    if (!EndsWith(Upper, e) || stem.size() < 6) continue;
    for (const std::string& f : kFemStems)
      if (EndsWith(stem, f)) return std::string(stem) + Cp("А");
  }
  return {};
}

namespace {

// The written word is the nominative of a surname whose lemma the
// morphology cut short ("ГАЛАГАНОВ", lemma ГАЛАГАН).
bool SurnameWritten(const std::string& Written, const std::string& Lemma) {
  static const std::string kEnds[] = {Cp("ОВ"), Cp("ЕВ"), Cp("ИН"), Cp("ЫН")};
  // The written form must be strictly longer than the lemma and end like a nominative surname.
  // "ПЕТРОВА" over the lemma ПЕТРОВ fails on the ending, so an oblique form is not mistaken for
  // the normal one.
  return Written.size() > Lemma.size() && Written.compare(0, Lemma.size(), Lemma) == 0 &&
         std::any_of(std::begin(kEnds), std::end(kEnds),
                     [&Written](const std::string& e) { return EndsWith(Written, e); });
}

// Picks the atoms that hold a complete name by themselves. The comparison is exact, so a letter
// that WholeNames has prefixed with "!" no longer matches.
bool IsWholeNameMask(std::string_view Letter) {
  for (const char* m : {"IF", "IOF", "FI", "FIO", "ioF", "Fio", "iF"})
    if (Letter == m) return true;
  return false;
}

// Whether the shorter of two name parts is a prefix of the longer one.
bool CommonPrefixMatches(const std::string& A, const std::string& B) {
  // An initial therefore fits a full name: "П" against "ПЕТР" compares one letter. An empty part
  // would fit anything, which is why MergePerson tests for emptiness first.
  const size_t n = std::min(A.size(), B.size());
  return A.compare(0, n, B, 0, n) == 0;
}

// Lowers the whole string, then raises its first character and each one that follows a character
// of Breaks: "САЛТЫКОВ-ЩЕДРИН" with "-" among the breaks gives "Салтыков-Щедрин". It works byte by
// byte and so relies on a single-byte code page.
std::string TitleCaseAfter(std::string_view S, std::string_view Breaks) {
  std::string out = core::AnsiLowerCaseN(S);
  bool up = true;
  for (char& c : out) {
    if (up) c = core::AnsiUpperCaseN(std::string_view(&c, 1))[0];
    up = Breaks.find(c) != std::string_view::npos;
  }
  return out;
}

}  // namespace

TFIOSimple::TFIOSimple(const std::string& Folder) : FAtoms(kFirstCapacity), FItems(kFirstCapacity) {
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  FDic = std::make_unique<dictionaries::TLEDic>(kDicHashSize);
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  const std::string pcf = VocFile(Folder, "PCF");
  // The type passed with each list comes back from GetLEInfo on a hit and decides the atom letter
  // and the entry group, so loading a list under another type changes what its names turn into.
  FDic->LoadFromPCFFile(VocFile(pcf, "men-name.pcf"), kLEMenName);
  FDic->LoadFromPCFFile(VocFile(pcf, "men-otch.pcf"), kLEMenPatronymic);
  FDic->LoadFromPCFFile(VocFile(pcf, "positions.pcf"), kLEPosition);
  FDic->LoadFromPCFFile(VocFile(pcf, "companies.pcf"), kLECompany);
  FDic->LoadFromPCFFile(VocFile(pcf, "first-name.pcf"), kLEFirstName);
  FDic->LoadFromPCFFile(VocFile(pcf, "last-name.pcf"), kLELastName);
  FDic->LoadFromPCFFile(VocFile(pcf, "women-name.pcf"), kLEWomenName);
  FDic->LoadFromPCFFile(VocFile(pcf, "women-otch.pcf"), kLEWomenPatronymic);
  FDic->LoadFromFIOFile(VocFile(pcf, "fio.pcf"), kLEWholeName);
  FDic->LoadFromTxtFile(VocFile(Folder, "minusfio.txt"), kLEMinus);

  const TKoefIni koef(VocFile(Folder, "koef.ini"));
  // Each coefficient passes its present value as the fallback, so the member's initial value
  // serves as the default.
  Fkoef_zf = koef.Get("koef_zf", Fkoef_zf);
  Fkoef_zi = koef.Get("koef_zi", Fkoef_zi);
  Fkoef_zo = koef.Get("koef_zo", Fkoef_zo);
  FKoefFreqQuality = koef.Get("KoefFreqQuality", FKoefFreqQuality);
  Fkoef_not_im = koef.Get("koef_not_im", Fkoef_not_im);

  core::TStringList pogl;
  pogl.LoadFromFile(VocFile(Folder, "locpogl.tbl"));
  FPogl.Load(pogl);

  core::TStringListN masks;
  masks.LoadFromFile(VocFile(Folder, "good_mask.lst"));
  for (int i = 0; i < masks.Count(); ++i) {
    const std::string m = core::Trim(masks[i]);
    if (m.empty()) continue;
    FGoodMasks.Add(m);
    // Keeps the length of the longest mask, one character per atom letter; blank lines have been
    // skipped and add neither a mask nor a length.
    FMaxMaskLen = std::max<int32_t>(FMaxMaskLen, static_cast<int32_t>(m.size()));
  }
  FGoodMasks.SetSorted(true);
}

// Defined here, where the includes make the dictionary types complete, as std::unique_ptr requires
// in order to delete them.
TFIOSimple::~TFIOSimple() = default;

// Hands out the next slot of the pool, doubling the pool when it is full (1024, then 2048).
// Growing moves the atoms, so a reference from an earlier call must not be used after a new one.
// The slot is reset because it may still hold an atom of the previous text.
TFIOAtom& TFIOSimple::NewAtom() {
  if (FAtomCount == static_cast<int32_t>(FAtoms.size())) FAtoms.resize(FAtoms.size() * 2);
  FAtoms[FAtomCount] = TFIOAtom{};
  return FAtoms[FAtomCount++];
}

// Works like NewAtom, with the same limit on how long the returned reference stays valid.
TFIOItem& TFIOSimple::NewItem() {
  if (FItemCount == static_cast<int32_t>(FItems.size())) FItems.resize(FItems.size() * 2);
  FItems[FItemCount] = TFIOItem{};
  return FItems[FItemCount++];
}

// An index outside the text gives an empty code string instead of a read out of bounds.
std::string TFIOSimple::CodesOf(const core::TPLMFile& P, int32_t Index) {
  if (Index < 0 || Index >= P.Count()) return {};
  return P.GetSumCodeMorphInf(Index);
}

std::string TFIOSimple::TitleCase(std::string_view S) { return TitleCaseAfter(S, " -."); }

// Without the full stop among the breaks "А.С." would come out as "А.с."; BuildDisplayName puts a
// space after each initial, so the names it builds look the same either way.
std::string TFIOSimple::TitleCaseXml(std::string_view S) { return TitleCaseAfter(S, " -"); }

double TFIOSimple::MaskScore(std::string_view Mask, bool AllStrong) const {
  double s = AllStrong ? 1 : Fkoef_not_im;
  if (Contains(Mask, 'Z')) {
    if (!Contains(Mask, 'F'))
      s *= Fkoef_zf;
    else if (!Contains(Mask, 'I'))
      s *= Fkoef_zi;
    else if (!Contains(Mask, 'O'))
      s *= Fkoef_zo;
  }
  return s;
}

// Gives 1 for Cyrillic, 2 for Latin, and 0 when the range mixes both or has letters of neither.
// End is inclusive, and indexes outside the text are clamped.
uint8_t TFIOSimple::AlphabetOf(const core::TPLMFile& P, int32_t Beg, int32_t End) {
  bool latin = false, cyrillic = false;
  for (int32_t i = std::max(Beg, 0); i <= End && i < P.Count(); ++i) {
    for (const char ch : P.GetPlmStrs(i)->UpperFirstStr) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 'A' && c <= 'Z') latin = true;
      if (c >= 0xC0 || c == 0xA8) cyrillic = true;  // А..Я (and lower case), Ё
    }
  }
  if (latin == cyrillic) return 0;
  return cyrillic ? 1 : 2;
}

// Tells whether some word from Beg to End, both inclusive, can be read as a noun in the
// nominative. An empty Lemma accepts every reading; a given one must be in upper case, since the
// reading's lemma is raised before the comparison.
bool TFIOSimple::HasNominative(const core::TPLMFile& P, int32_t Beg, int32_t End,
                               std::string_view Lemma) const {
  for (int32_t i = std::max(Beg, 0); i <= End && i < P.Count(); ++i) {
    if (!P.GetPropIsLemmaOnly(i)) continue;
    // The readings of one word occupy consecutive entries from i up to ReadingEnd, and a single
    // fitting one is enough.
    for (int32_t k = i; k < internal::ReadingEnd(P, i); ++k) {
      const core::TPLMStr* r = P.GetPlmStrs(k);
      if (!Lemma.empty() && core::AnsiUpperCaseN(r->LemmaStr) != Lemma) continue;
      if (!FAgramTab->CheckPadejAndPOS(r->CodeMorphInf, kNoun, kNominative).empty()) return true;
    }
  }
  return false;
}

bool TFIOSimple::Nominative(const core::TPLMFile& P, int32_t Beg, int32_t End) const {
  if (HasNominative(P, Beg, End)) return true;
  // The morphology's guesses for a word outside the lexicon rarely include
  // the nominative; the ending of an oblique case tells.
  static const std::string kOblique[] = {Cp("ОМ"),  Cp("ЕМ"),  Cp("ЫМ"),  Cp("ИМ"), Cp("ОГО"),
                                         Cp("ЕГО"), Cp("ОМУ"), Cp("ЕМУ"), Cp("ОЙ"), Cp("ОЮ"),
                                         Cp("ЕЮ"),  Cp("АМИ"), Cp("ЯМИ"), Cp("ЫХ"), Cp("ИХ")};
  // The last word alone is judged by its ending, and End must be a valid index. "ГОЛЬБАХОМ" fails
  // on ОМ, while "ГОЛЬБАХ" matches no oblique ending and passes as nominative.
  const std::string& w = P.GetPlmStrs(End)->UpperFirstStr;
  for (const std::string& e : kOblique)
    if (EndsWith(w, e)) return false;
  // A dative "-у" after a consonant ("Гольбаху"); "Шоу" keeps its vowel.
  static const std::string kU = Cp("У"), kVowels = Cp("АЕЁИОУЫЭЮЯЬЪЙ");
  if (w.size() >= 3 && EndsWith(w, kU) && kVowels.find(w[w.size() - 2]) == std::string::npos)
    return false;
  return true;
}

// Cuts out the surroundings of a mention for the XML output, measured in words rather than in
// entries, so punctuation does not use up the allowance.
std::string TFIOSimple::ContextText(const core::TPLMFile& P, int32_t Beg, int32_t End) {
  int32_t words = 0;
  int32_t b = Beg - 1;
  while (b > 0 && words < 10) {
    if (P.GetPropIsLemma(b)) ++words;
    --b;
  }
  int32_t e = End + 1;
  // The count carries on from the left side: ten words before the name leave room for two after
  // it, three before leave room for nine.
  while (e < P.Count() && words < 12) {
    if (P.GetPropIsLemma(e)) ++words;
    ++e;
  }
  return core::Trim(P.GetSentText(b, e));
}

// True when a one-word atom stands right after the previous atom in the same sentence and their
// morphology does not agree. False also covers the cases where there is nothing to compare: the
// first atom, a gap between the two, or an atom of several words.
bool TFIOSimple::FollowsWithoutAgreeing(const core::TPLMFile& P, int32_t Index) const {
  if (Index < 1) return false;
  const TFIOAtom& prev = FAtoms[Index - 1];
  const TFIOAtom& cur = FAtoms[Index];
  if (cur.BegIndex != cur.EndIndex) return false;
  const core::TPLMStr* last = P.GetPlmStrs(prev.EndIndex);
  const core::TPLMStr* first = P.GetPlmStrs(cur.BegIndex);
  // Adjacency goes by the word's position in the document, because entry indexes also count extra
  // readings and punctuation. A negative position marks an entry that has none.
  if (last->PosInDoc < 0 || first->PosInDoc != last->PosInDoc + 1) return false;
  if (last->Sentence != first->Sentence) return false;
  return !FAgramTab->CheckCoordinationStr(CodesOf(P, prev.EndIndex), CodesOf(P, cur.BegIndex));
}

// Turns one dictionary hit into an atom, with its letter, normal form and strength. The first type
// of the entry decides how it is treated; some hits leave no atom at all.
void TFIOSimple::AddHitAtom(const core::TPLMFile& P, int32_t HitBeg, int32_t HitEnd, int32_t Sent,
                            int32_t LEIndex, const std::string& LEStr) {
  core::TIntegerList types;
  core::TStringList infos;
  FDic->GetLEInfo(LEIndex, types, infos);
  if (types.Count() == 0) return;
  const int32_t first = types[0];
  // MakeAtoms still steps over the words of a hit dropped here, so a minus phrase keeps them from
  // becoming atoms another way. The same holds for the uncapitalised names dropped next.
  if (first == kLEMinus) return;
  if (first != kLEPosition && !P.GetPropIsBFirst(HitBeg)) return;

  TFIOAtom& a = NewAtom();
  a.LEIndex = LEIndex;
  a.BegIndex = HitBeg;
  a.EndIndex = HitEnd;
  a.SentNo = Sent + 1;
  // Stays "0" for whole names, positions and companies; other names get "10" or "5" below.
  a.Strength = "0";
  a.Alphabet = AlphabetOf(P, HitBeg, HitEnd);
  if (first == kLEWholeName) {
    const std::string info = infos.Count() > 0 ? infos[0] : std::string();
    // For a whole name the entry's own data supply both the normal form and the mask, such as
    // "IOF", that WholeNames later reads word by word.
    a.AtomText = dictionaries::TLEDic::GetParameterFromDOgString(info, 1);
    a.AtomLetter = dictionaries::TLEDic::GetParameterFromDOgString(info, 2);
    return;
  }
  a.AtomLetter = LetterOfType(first);
  a.AtomText = LEStr;
  // Our morphology gives a patronymic the lemma of the first name it comes
  // from ("ПЕТРОВИЧ" -> "ПЕТР"); the list's own form keeps it a patronymic.
  if (a.AtomLetter == "O" && infos.Count() > 0)
    a.AtomText = core::AnsiUpperCaseN(dictionaries::TLEDic::GetParameterFromDOgString(infos[0], 1));
  // A name the list matched by a lemma of another reading ("Петр" has the
  // readings ПЕТР and ПЕТРА, the female name): the nominative reading names
  // it.
  if ((a.AtomLetter == "I" || a.AtomLetter == "F") && HitBeg == HitEnd) {
    // The list's text is replaced only if it equals a lemma of this word. A match found some other
    // way keeps the list's form.
    bool byLemma = false;
    std::string nominative;
    for (int32_t k = HitBeg; k < internal::ReadingEnd(P, HitBeg); ++k) {
      const core::TPLMStr* r = P.GetPlmStrs(k);
      byLemma = byLemma || r->LemmaStr == LEStr;
      if (nominative.empty() &&
          !FAgramTab->CheckPadejAndPOS(r->CodeMorphInf, kNoun, kNominative).empty())
        nominative = r->LemmaStr;
    }
    if (byLemma && !nominative.empty()) a.AtomText = nominative;
    // A last name written in the nominative is its own normal form: the
    // morphology's lemma of "Галаганов" is ГАЛАГАН.
    const std::string& written = P.GetPlmStrs(HitBeg)->UpperFirstStr;
    // Comes after the choice of a nominative lemma, so for a last name the written form wins over
    // it.
    if (a.AtomLetter == "F" && (!nominative.empty() || SurnameWritten(written, LEStr)))
      a.AtomText = written;
  }
  // So the first-name list takes "Владимирович" by that lemma: the written
  // form makes it the patronymic it is.
  if (a.AtomLetter == "I" && HitBeg == HitEnd) {
    const std::string patronymic = PatronymicOf(P.GetPlmStrs(HitBeg)->UpperFirstStr);
    if (!patronymic.empty()) {
      a.AtomLetter = "O";
      a.AtomText = patronymic;
    }
  }
  if (first == kLEPosition || first == kLECompany) return;

  // The atom is already in the pool at this point, which FollowsWithoutAgreeing needs, as it looks
  // up both neighbours by index.
  const int32_t self = FAtomCount - 1;
  const bool followsBadly = FollowsWithoutAgreeing(P, self);
  // Full strength takes two things: the first word of the hit can be a nominative noun, and it
  // does not clash with the atom just before it.
  if (!FAgramTab->CheckPadejAndPOS(CodesOf(P, HitBeg), kNoun, kNominative).empty() &&
      !followsBadly) {
    a.Strength = "10";
    return;
  }
  a.Strength = "5";
  // A patronymic leaves here because the lemma step below would turn it back into the first name
  // it comes from.
  if (a.AtomLetter == "O") return;
  const core::TPLMStr* word = P.GetPlmStrs(HitBeg);
  // With a single lemma there is no doubt about the normal form, so it replaces the list's text.
  if (HitBeg == HitEnd && word->LemCountVar == 1 && word->LemmaStr != a.AtomText)
    a.AtomText = word->LemmaStr;
  // The lemma step may just have cut ГАЛАГАНОВ to ГАЛАГАН; this puts the written surname back.
  if (a.AtomLetter == "F" && HitBeg == HitEnd && SurnameWritten(word->UpperFirstStr, LEStr))
    a.AtomText = word->UpperFirstStr;
  if (followsBadly) {
    // The previous atom exists here, since followsBadly is false for the first one. Each reading
    // that agrees with it overwrites the text, so the last such reading counts, and without one
    // the text stays as it was.
    const std::string prevCodes = CodesOf(P, FAtoms[self - 1].EndIndex);
    for (int32_t k = HitBeg; k < internal::ReadingEnd(P, HitBeg); ++k) {
      const core::TPLMStr* r = P.GetPlmStrs(k);
      if (FAgramTab->CheckCoordinationStr(prevCodes, r->CodeMorphInf)) a.AtomText = r->LemmaStr;
    }
  }
}

// Walks the text once and gives each stretch to the first rule that fits: a dictionary hit, an
// initial, a past-tense verb, then an unexplained capitalised word. The atoms come out in text
// order, which LinkAtoms depends on. With Entries given, the hits are also reported as separate
// name parts.
void TFIOSimple::MakeAtoms(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries) {
  dictionaries::TLERes res;
  FDic->ProcPLM(P, res);
  const int32_t n = P.Count();
  const std::vector<dictionaries::TLEFind> hits = internal::HitsInText(res, P);

  // Moves forward only, so the hits have to be in text order.
  size_t h = 0;
  int32_t i = 0;
  while (i < n) {
    while (h < hits.size() && hits[h].PLMEndIndex < i) ++h;
    // A hit that began before i but still reaches it is taken as well: after one on entries 3 to
    // 5, i is 6, and another on 5 to 6 still makes an atom.
    if (h < hits.size() && hits[h].PLMBegIndex <= i) {
      const dictionaries::TLEFind& f = hits[h];
      AddHitAtom(P, f.PLMBegIndex, f.PLMEndIndex, f.Sent, f.LEIndex, f.LEStr);
      i = f.PLMEndIndex + 1;
      ++h;
      continue;
    }
    const core::TPLMStr* w = P.GetPlmStrs(i);
    if (P.GetPropIsLemmaOnly(i) && w->LemCountVar == 1) {
      const int32_t next = P.Next(i, 1);
      // A single capital letter followed by a full stop is an initial. The full stop stays outside
      // the atom, and LinkAtoms steps over it.
      if (next < n && w->FLen == 1 && P.GetPropIsBFull(i) && P.GetPlmStrs(next)->FirstStr == "." &&
          (!P.GetPropIsKpr(next) || P.GetPropIsLg(next))) {
        TFIOAtom& a = NewAtom();
        a.BegIndex = a.EndIndex = i;
        a.SentNo = w->Sentence + 1;
        a.AtomText = w->LemmaStr;
        a.AtomLetter = "j";
        a.MorphInf = w->CodeMorphInf;
        a.Alphabet = AlphabetOf(P, i, i);
        ++i;
        continue;
      }
      // An uncapitalised past-tense verb in the singular becomes a G atom, so it stands between
      // names in the atom sequence.
      if (!P.GetPropIsBFirst(i) && FAgramTab->CheckGlag(w->CodeMorphInf, kPast, kSingular)) {
        TFIOAtom& a = NewAtom();
        a.BegIndex = a.EndIndex = i;
        a.SentNo = w->Sentence + 1;
        a.AtomText = w->LemmaStr;
        a.AtomLetter = "G";
        ++i;
        continue;
      }
    }
    if (P.GetPropIsLemmaOnly(i) && P.GetPropIsBFirst(i)) {
      // If the entry before lies in the same sentence, the word does not open it, and its capital
      // means something.
      const bool sameSentence = i > 0 && P.GetPlmStrs(i - 1)->Sentence == w->Sentence;
      // A word the lexicon knows only as a name is no common word
      // capitalised for standing first.
      if (sameSentence || !IsKnownWord(P, i) || w->Letter == 'n') {
        TFIOAtom& a = NewAtom();
        a.BegIndex = a.EndIndex = i;
        a.SentNo = w->Sentence + 1;
        // With several lemmas there is no telling which is right, so the written form is kept.
        a.AtomText = w->LemCountVar == 1 ? w->LemmaStr : w->UpperFirstStr;
        a.AtomLetter = "Z";
        a.Alphabet = AlphabetOf(P, i, i);
      }
    }
    ++i;
  }

  if (Entries == nullptr) return;
  // Goes over the hits again rather than the atoms, so each type of an entry is reported, even
  // where AddHitAtom used the first one or dropped the hit.
  for (const dictionaries::TLEFind& f : hits) {
    core::TIntegerList types;
    core::TStringList infos;
    FDic->GetLEInfo(f.LEIndex, types, infos);
    const core::TPLMStr* first = P.GetPlmStrs(f.PLMBegIndex);
    const core::TPLMStr* last = P.GetPlmStrs(f.PLMEndIndex);
    const std::string patronymic =
        f.PLMBegIndex == f.PLMEndIndex ? PatronymicOf(first->UpperFirstStr) : std::string();
    for (int32_t t = 0; t < types.Count() && t < infos.Count(); ++t) {
      int32_t group = GroupOfType(types[t]);
      if (group == 0) continue;
      std::string name = dictionaries::TLEDic::GetParameterFromDOgString(infos[t], 1);
      // The same correction as in AddHitAtom: a patronymic found through the first-name list moves
      // to the patronymic group under its own form.
      if (group == 22 && !patronymic.empty()) group = 23, name = patronymic;
      // The end position is inclusive: a word at 10 with a length of 5 ends at 14.
      Entries->Add(first->Pos, last->Pos + last->FLen - 1, "", TitleCase(name), group, -1,
                   f.PLMBegIndex, f.PLMEndIndex, "", -1, "", 1, 1);
    }
  }
}

// Sets PrevLink on an atom that continues the one before it: no other word lies between them, the
// sentence is the same, and what separates them is allowed.
void TFIOSimple::LinkAtoms(const core::TPLMFile& P) {
  for (int32_t k = 1; k < FAtomCount; ++k) {
    TFIOAtom& cur = FAtoms[k];
    const TFIOAtom& prev = FAtoms[k - 1];
    const core::TPLMStr* last = P.GetPlmStrs(prev.EndIndex);
    const core::TPLMStr* first = P.GetPlmStrs(cur.BegIndex);
    if (last->PosInDoc < 0 || first->PosInDoc != last->PosInDoc + 1) continue;
    if (last->Sentence != first->Sentence) continue;
    // An initial's own full stop belongs to it: "А. С. Пушкин" links as
    // "А.С.Пушкин" does.
    int32_t end = prev.EndIndex;
    if (prev.AtomLetter == "j") {
      const int32_t dot = P.Next(end, 1);
      if (dot < P.Count() && dot != cur.BegIndex && P.GetPlmStrs(dot)->FirstStr == ".") {
        if (P.Next(dot, 1) == cur.BegIndex) {
          cur.PrevLink = k - 1;
          continue;
        }
        end = dot;
      }
    }
    // Exactly one entry may remain between the two atoms. In "А. С." the end has moved on to the
    // full stop, the blank is the one entry between, and the second step lands on "С".
    const int32_t between = P.Next(end, 1);
    if (between >= P.Count() || P.Next(end, 2) != cur.BegIndex) continue;
    if (P.GetPropIsRzd(between) || P.GetPlmStrs(between)->FirstStr == ".") cur.PrevLink = k - 1;
  }
}

// Turns each atom that holds a complete name into a finished item of quality 1, without going
// through candidate masks.
void TFIOSimple::WholeNames() {
  for (int32_t k = 0; k < FAtomCount; ++k) {
    TFIOAtom& a = FAtoms[k];
    if (!IsWholeNameMask(a.AtomLetter)) continue;
    TFIOItem& it = NewItem();
    it.BegIndex = a.BegIndex;
    it.EndIndex = a.EndIndex;
    it.Name = it.DisplayName = a.AtomText;
    it.NameType = a.AtomLetter;
    it.StartMask = it.StartMasks = "[dic]_" + a.AtomLetter;
    std::vector<std::string> words;
    size_t from = 0;
    while (from <= a.AtomText.size()) {
      const size_t sp = a.AtomText.find(' ', from);
      const size_t end = sp == std::string::npos ? a.AtomText.size() : sp;
      // Runs of blanks give no empty words, which would shift the words against the mask letters.
      if (end > from) words.push_back(a.AtomText.substr(from, end - from));
      if (sp == std::string::npos) break;
      from = sp + 1;
    }
    // Letter and word go by the same position: with "FIO" the first word is the last name, the
    // second the first name and the third the patronymic.
    for (size_t p = 0; p < a.AtomLetter.size() && p < words.size(); ++p) {
      switch (a.AtomLetter[p]) {
        case 'I':
          it.FirstName = words[p];
          break;
        case 'O':
          it.SecondName = words[p];
          break;
        case 'F':
          it.LastName = words[p];
          break;
        default:
          break;
      }
    }
    it.Quality = 1;
    // Marks the atom as used while its place in the sequence and its links stay. The item's masks
    // were copied before this and carry no mark.
    a.AtomLetter = "!" + a.AtomLetter;
  }
}

// Adds an item to the first person it is compatible with, or makes it a new person. Persons holds
// indexes into FItems, so a person is simply the item that founded it, and later mentions point to
// it through MergedInto.
void TFIOSimple::MergePerson(int32_t ItemIndex, std::vector<int32_t>& Persons, bool Weak) {
  TFIOItem& it = FItems[ItemIndex];
  for (const int32_t pi : Persons) {
    TFIOItem& p = FItems[pi];
    // The table gives the mask of the combined name for this pair of masks; a negative code means
    // the two must not be joined.
    const int32_t r = FPogl.LookupMasks(p.NameType, it.NameType);
    if (r < 0) continue;
    const std::string m = TPoglTable::MaskOfCode(r);
    if (p.LastName != it.LastName) continue;
    // A part absent on one side is no obstacle, and an initial agrees with a full name that starts
    // with it.
    if (!p.FirstName.empty() && !it.FirstName.empty() &&
        !CommonPrefixMatches(p.FirstName, it.FirstName))
      continue;
    if (!p.SecondName.empty() && !it.SecondName.empty() &&
        !CommonPrefixMatches(p.SecondName, it.SecondName))
      continue;

    if (!Contains(m, 'F'))
      p.LastName.clear();
    else if (!Contains(p.NameType, 'F') && Contains(it.NameType, 'F'))
      p.LastName = it.LastName;
    auto mergePart = [&](char full, char initial, std::string TFIOItem::*part,
                         std::string TFIOItem::*dot) {
      if (!Contains(m, full)) {
        if (!Contains(m, initial)) {
          p.*part = "";
          p.*dot = "";
        } else if (!Contains(p.NameType, initial) && Contains(it.NameType, initial)) {
          p.*part = it.*part;
          p.*dot = ".";
        }
      } else if (!Contains(p.NameType, full) && Contains(it.NameType, full)) {
        p.*part = it.*part;
        p.*dot = "";
      }
    };
    mergePart('I', 'i', &TFIOItem::FirstName, &TFIOItem::FirstDot);
    mergePart('O', 'o', &TFIOItem::SecondName, &TFIOItem::SecondDot);
    // Has to follow both mergePart calls, which compare against the person's old mask.
    p.NameType = m;
    ++p.MentionCount;
    p.StartMasks += "," + it.StartMask;
    // Persons contains no merged items, so one step through MergedInto reaches the person.
    it.MergedInto = pi;
    return;
  }
  // A weak item can support a person already found but cannot found one; zero quality keeps it out
  // of the entries.
  if (Weak) {
    it.Quality = 0;
    return;
  }
  it.MentionCount = 1;
  Persons.push_back(ItemIndex);
}

// Rebuilds the mask and the shown name from the parts. A space is added only after something, so
// absent parts leave no double blanks: "А", ".", "С", "." and "ПУШКИН" give "А. С. ПУШКИН".
void TFIOSimple::BuildDisplayName(TFIOItem& Item) {
  Item.NameType = NameTypeOf(Item);
  std::string d = Item.FirstName + Item.FirstDot;
  if (!d.empty() && d.back() != ' ') d += ' ';
  d += Item.SecondName + Item.SecondDot;
  if (!d.empty() && d.back() != ' ') d += ' ';
  d += Item.LastName;
  Item.DisplayName = d;
}

void TFIOSimple::ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut, core::TStringList* Aux,
                         bool Flag, dictionaries::TTextEntryList* Entries) {
  (void)Aux;
  (void)Flag;
  // Resetting the counters is enough; the pools keep their size, and each slot is cleared when it
  // is handed out again.
  FAtomCount = 0;
  FItemCount = 0;
  MakeAtoms(P, Entries);
  LinkAtoms(P);
  WholeNames();
  Candidates(P);

  std::vector<int32_t> persons;
  // Strong items go first over the whole text, so a weak mention can join a person whose strong
  // mention comes later.
  for (const bool weak : {false, true})
    for (int32_t k = 0; k < FItemCount; ++k)
      if ((FItems[k].WeakOnly != 0) == weak) MergePerson(k, persons, weak);
  // Waits until merging is over, since a merge may still change a person's parts, and its lookup
  // uses the masks set before this call.
  for (int32_t k = 0; k < FItemCount; ++k) BuildDisplayName(FItems[k]);

  if (Entries != nullptr) {
    for (int32_t k = 0; k < FItemCount; ++k) {
      const TFIOItem& it = FItems[k];
      // A merged mention is reported at its own place but under the name and quality of its
      // person, so a short mention shows the fuller name.
      const TFIOItem& person = it.MergedInto >= 0 ? FItems[it.MergedInto] : it;
      if (!(person.Quality > 0)) continue;
      const core::TPLMStr* first = P.GetPlmStrs(it.BegIndex);
      const core::TPLMStr* last = P.GetPlmStrs(it.EndIndex);
      Entries->Add(first->Pos, last->Pos + last->FLen - 1, "", TitleCase(person.DisplayName), 20,
                   -1, it.BegIndex, it.EndIndex, person.NameType, -1, it.StartMask, 1,
                   person.Quality);
    }
  }

  const double words = P.GetFormCount();
  // Runs after the entries are written, because they carry the raw score and this replaces it with
  // a scale that starts at 40.
  for (const int32_t pi : persons) {
    TFIOItem& p = FItems[pi];
    const double s = p.Quality;
    // The score enters squared and is scaled by how often the person occurs for the length of the
    // text, capped at 1. At the cap a score of 1 gives 100 and 0.5 gives 40 + 60 * 0.25 = 55. The
    // 1 added to the word count prevents a division by zero.
    const double q =
        40 + 60 * s * s * std::min(1.0, p.MentionCount * FKoefFreqQuality / (words + 1));
    p.Quality = static_cast<float>(core::Round(q / 0.001L) * 0.001L);
  }

  if (XmlOut == nullptr) return;
  for (const int32_t pi : persons) {
    const TFIOItem& p = FItems[pi];
    // A float cannot hold a value such as 55.123 exactly, so it is rounded to three decimals again
    // in the wider type before printing.
    const long double q = core::Round(static_cast<long double>(p.Quality) / 0.001L) * 0.001L;
    XmlOut->Add("<person>");
    XmlOut->Add("  <name type=\"" + p.NameType + "\" start_mask=\"" + p.StartMasks + "\" cnt=\"" +
                std::to_string(p.MentionCount) + "\" quality=\"" + core::FloatToStr(q) +
                "\" firstname=\"" + p.FirstName + "\" secondname=\"" + p.SecondName +
                "\" lastname=\"" + p.LastName + "\">" + TitleCaseXml(p.DisplayName) + "</name>");
    // The context is that of the mention that founded the person; merged mentions show up in the
    // count and the list of masks.
    XmlOut->Add("  <text>" + ContextText(P, p.BegIndex, p.EndIndex) + "</text>");
    XmlOut->Add("</person>");
  }
}

}  // namespace facts
