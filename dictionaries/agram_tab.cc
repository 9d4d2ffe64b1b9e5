/*
 * Parses grammeme lines into a 64 by 32 table of cells and answers questions about two-byte codes
 * from it. Build fills the cells from the constructors; after that, queries turn code bytes into a
 * cell through GetItemByName and compare the cell's strings. Queries over runs of codes often go
 * through FirstCode, which stops at the first cell a predicate accepts, while the agreement checks
 * compare two cells field by field. The reverse way, from wanted grammemes to a code, is a table
 * scan by HighestRowMatch.
 */
#include "dictionaries/agram_tab.h"

#include <filesystem>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"

namespace dictionaries {
namespace {

// The grammeme words of the table file, as CP1251 bytes.
struct Words {
  std::string S = core::Cp("С"), P = core::Cp("П"), G = core::Cp("Г"), Im = core::Cp("им"),
              Mn = core::Cp("мн"), Prch = core::Cp("прч"), Kr = core::Cp("кр"), Mr = core::Cp("мр"),
              Zhr = core::Cp("жр"), Da = core::Cp("да"), Bb = core::Cp("бб"), Bg = core::Cp("бг");
};
const Words& W() {
  static const Words w;
  return w;
}

using Field = std::string TAgramTabElement::*;

// Grammeme token -> field, first matching row.
const std::vector<std::pair<std::string, Field>>& GrammemeTable() {
  static const std::vector<std::pair<std::string, Field>> table = [] {
    std::vector<std::pair<std::string, Field>> t;
    auto add = [&t](std::initializer_list<const char*> tokens, Field f) {
      for (const char* s : tokens) t.emplace_back(core::Cp(s), f);
    };
    add({"мр", "жр", "мр-жр", "ср"}, &TAgramTabElement::Gender);
    add({"од", "но"}, &TAgramTabElement::Animated);
    add({"ед", "мн"}, &TAgramTabElement::Number);
    add({"им", "рд", "дт", "вн", "тв", "пр"}, &TAgramTabElement::Padej);
    add({"св", "нс"}, &TAgramTabElement::Aspect);
    add({"пе", "нп"}, &TAgramTabElement::IsTransVerb);
    add({"дст", "стр"}, &TAgramTabElement::Voice);
    add({"прч"}, &TAgramTabElement::Participle);
    add({"дпр"}, &TAgramTabElement::AdverbialParticiple);
    add({"прш", "нст", "буд"}, &TAgramTabElement::Time);
    add({"инф"}, &TAgramTabElement::Infinitiv);
    add({"пвл"}, &TAgramTabElement::Imperative);
    add({"1л", "2л", "3л"}, &TAgramTabElement::NumPerson);
    add({"кр"}, &TAgramTabElement::ShortForm);
    add({"#1", "#2"}, &TAgramTabElement::PomentkaVarnosk);
    return t;
  }();
  return table;
}

// An empty value is a wildcard here: a missing grammeme agrees with whatever the other code has.
bool Compatible(const std::string& a, const std::string& b) {
  return a == b || a.empty() || b.empty();
}

// Also accepts a combined gender, so мр-жр agrees with мр and with жр, but мр does not agree with
// жр.
bool GenderContains(const std::string& a, const std::string& b) {
  return Compatible(a, b) || a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

// Accepts мр with жр in either order, but unlike GenderContains it does not accept мр-жр with мр.
bool GenderPairMF(const std::string& a, const std::string& b) {
  const Words& w = W();
  return Compatible(a, b) || (a == w.Mr && b == w.Zhr) || (a == w.Zhr && b == w.Mr);
}

// Equal, or one occurs in the other; an empty value occurs in no other.
bool GenderEqualOrWithin(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

bool IsUnknown(std::string_view code) { return code == "??"; }

}  // namespace

TAgramTab::TAgramTab(const core::TStringList& SL) { Build(SL); }

TAgramTab::TAgramTab(const std::string& FN) {
  if (!std::filesystem::is_regular_file(FN))
    throw core::FileError("Cannot open file \"" + FN + "\". No such file");
  core::TStringList sl;
  sl.LoadFromFile(FN);
  Build(sl);
}

void TAgramTab::Build(const core::TStringList& SL) {
  EmptyElement = TAgramTabElement();
  for (int i = 0; i < SL.Count(); ++i) {
    const std::string& line = SL.Strings(i);
    // A usable line is two code bytes, a space, a Latin letter, a space and at least one more
    // byte; other lines are skipped silently. For example, "аа A С мр,ед,им" sets row 32, column 0
    // to part of speech С, Gender мр, Number ед and Padej им.
    if (line.size() <= 5) continue;
    const auto b = [&line](size_t k) { return static_cast<unsigned char>(line[k]); };
    if (b(0) < 0xC0 || b(1) < 0xE0 || line[2] != ' ' || line[4] != ' ') continue;
    if (!((b(3) >= 'A' && b(3) <= 'Z') || (b(3) >= 'a' && b(3) <= 'z'))) continue;
    TAgramTabElement& cell = FItems[b(0) - 0xC0][b(1) - 0xE0];
    cell.EngLetter = line[3];
    // A later line with the same code reuses the cell: these two fields are emptied, and the other
    // grammemes keep their value unless the line sets them.
    cell.Participle.clear();
    cell.AdverbialParticiple.clear();
    const std::string rest = line.substr(5);
    const size_t space = rest.find(' ');
    cell.PartOfSpeech = rest.substr(0, space);
    if (space == std::string::npos) continue;
    const std::string grammemes = rest.substr(space + 1);
    // Splits at commas, including the last token that has no comma after it. Tokens are not
    // trimmed, and one that is not in GrammemeTable is ignored.
    for (size_t s = 0, e;; s = e + 1) {
      e = grammemes.find(',', s);
      const std::string token =
          grammemes.substr(s, e == std::string::npos ? std::string::npos : e - s);
      for (const auto& [word, field] : GrammemeTable()) {
        if (word == token) {
          cell.*field = token;
          break;
        }
      }
      if (e == std::string::npos) break;
    }
  }
}

bool TAgramTab::GoodIndex(std::string_view TT, int32_t& I, int32_t& J) {
  if (TT.size() < 2) return false;
  I = static_cast<unsigned char>(TT[0]) - 192;
  J = static_cast<unsigned char>(TT[1]) - 224;
  return I >= 0 && I < 64 && J >= 0 && J < 32;
}

std::string TAgramTab::TifToNg(int32_t I, int32_t J) {
  return std::string{static_cast<char>(192 + I), static_cast<char>(224 + J)};
}

// Does not return null: a bad code yields EmptyElement. The pointer refers to this table's own
// storage, so it lives as long as the table.
PAgramTabElement TAgramTab::GetItemByName(std::string_view Name) const {
  int32_t i = 0, j = 0;
  return GoodIndex(Name, i, j) ? &FItems[i][j] : &EmptyElement;
}

// Tests the codes of MI from left to right and returns the first accepted cell, or nullptr. A
// trailing odd byte is ignored. An invalid code is still tested, as the empty element, so a
// predicate that accepts empty fields accepts it too.
template <class Pred>
const TAgramTabElement* TAgramTab::FirstCode(std::string_view MI, Pred pred) const {
  for (size_t k = 0; k + 1 < MI.size(); k += 2) {
    const TAgramTabElement* e = GetItemByName(MI.substr(k, 2));
    if (pred(*e)) return e;
  }
  return nullptr;
}

std::string TAgramTab::GetFirstPartOfSpeech(std::string_view MI) const {
  if (IsUnknown(MI)) return W().S;
  if (MI.size() < 2) return "??";
  return GetItemByName(MI.substr(0, 2))->PartOfSpeech;
}

bool TAgramTab::MIIsPartOfSpeech(std::string_view MI, std::string_view PartOfSpeech) const {
  return FirstCode(MI, [&](const TAgramTabElement& e) { return e.PartOfSpeech == PartOfSpeech; }) !=
         nullptr;
}

// A Г code can also carry Participle or AdverbialParticiple, so both must be empty here;
// MIIsGlagTime and MIIsGlagWithLico do not exclude such codes.
bool TAgramTab::MIIsGlag(std::string_view MI) const {
  return FirstCode(MI, [](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && e.Participle.empty() && e.AdverbialParticiple.empty();
         }) != nullptr;
}

bool TAgramTab::MIIsGlagTime(std::string_view MI, std::string_view Time) const {
  return FirstCode(MI, [&](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && e.Time == Time;
         }) != nullptr;
}

bool TAgramTab::MIIsGlagWithLico(std::string_view MI) const {
  return FirstCode(MI, [](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && !e.NumPerson.empty();
         }) != nullptr;
}

bool TAgramTab::MIIsParticiple(std::string_view MI) const {
  return FirstCode(MI, [](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && e.Participle == W().Prch;
         }) != nullptr;
}

bool TAgramTab::MIIsParticipleKr(std::string_view MI) const {
  return FirstCode(MI, [](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && e.Participle == W().Prch && e.ShortForm == W().Kr;
         }) != nullptr;
}

bool TAgramTab::MIIsPrilShortForm(std::string_view MI) const {
  return FirstCode(MI, [](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().P && e.ShortForm == W().Kr;
         }) != nullptr;
}

bool TAgramTab::MIIsNumber(std::string_view MI, std::string_view Numb) const {
  return FirstCode(MI, [&](const TAgramTabElement& e) { return e.Number == Numb; }) != nullptr;
}

// Gender matches when either text contains the other, so Rod мр finds a мр-жр code. Emptiness is
// handled first because an empty string is found in every string; an empty Rod matches just the
// codes without gender.
bool TAgramTab::MIIsRod(std::string_view MI, std::string_view Rod) const {
  const std::string rod(Rod);
  return FirstCode(MI, [&](const TAgramTabElement& e) {
           if (e.Gender.empty() || rod.empty()) return e.Gender == rod;
           return e.Gender == rod || rod.find(e.Gender) != std::string::npos ||
                  e.Gender.find(rod) != std::string::npos;
         }) != nullptr;
}

bool TAgramTab::CheckGlag(std::string_view MI, std::string_view Time,
                          std::string_view Chislo) const {
  return FirstCode(MI, [&](const TAgramTabElement& e) {
           return e.PartOfSpeech == W().G && e.Time == Time && e.AdverbialParticiple.empty() &&
                  e.Participle.empty() && e.Number == Chislo;
         }) != nullptr;
}

// Only С codes count. One им code not marked мн is enough, whatever else is present; a мн one
// counts only when no С code has another case. So ед,им with ед,вн gives true, but мн,им with
// мн,вн gives false.
bool TAgramTab::CheckImPadejOnly(std::string_view MI) const {
  bool sing_nom = false, plur_nom = false, other = false;
  FirstCode(MI, [&](const TAgramTabElement& e) {
    if (e.PartOfSpeech == W().S) {
      if (e.Padej == W().Im) {
        (e.Number == W().Mn ? plur_nom : sing_nom) = true;
      } else {
        other = true;
      }
    }
    return false;  // every code is looked at
  });
  return sing_nom || (plur_nom && !other);
}

std::string TAgramTab::CheckPadej(std::string_view MI, std::string_view Padej) const {
  for (size_t k = 0; k + 1 < MI.size(); k += 2)
    if (GetItemByName(MI.substr(k, 2))->Padej == Padej) return std::string(MI.substr(k, 2));
  return std::string();
}

std::string TAgramTab::CheckPadejAndPOS(std::string_view MI, std::string_view POS,
                                        std::string_view Padej) const {
  for (size_t k = 0; k + 1 < MI.size(); k += 2) {
    const TAgramTabElement* e = GetItemByName(MI.substr(k, 2));
    if (e->PartOfSpeech == POS && e->Padej == Padej) return std::string(MI.substr(k, 2));
  }
  return std::string();
}

// Here an empty Padej accepts any case, whereas Ch must equal Number exactly, empty included.
std::string TAgramTab::CheckPadejAndPOSAndCh(std::string_view MI, std::string_view POS,
                                             std::string_view Padej, std::string_view Ch) const {
  for (size_t k = 0; k + 1 < MI.size(); k += 2) {
    const TAgramTabElement* e = GetItemByName(MI.substr(k, 2));
    if (e->PartOfSpeech == POS && (Padej.empty() || e->Padej == Padej) && e->Number == Ch)
      return std::string(MI.substr(k, 2));
  }
  return std::string();
}

// The first matching code decides even if its Gender is empty, so an empty result does not prove
// that no code matched.
std::string TAgramTab::GetRod(std::string_view MI, std::string_view POS,
                              std::string_view Padej) const {
  const TAgramTabElement* e = FirstCode(MI, [&](const TAgramTabElement& x) {
    return x.PartOfSpeech == POS && (Padej.empty() || x.Padej == Padej);
  });
  return e == nullptr ? std::string() : e->Gender;
}

std::string TAgramTab::GetNumber(std::string_view MI, std::string_view POS,
                                 std::string_view Padej) const {
  const TAgramTabElement* e = FirstCode(MI, [&](const TAgramTabElement& x) {
    return x.PartOfSpeech == POS && (Padej.empty() || x.Padej == Padej);
  });
  return e == nullptr ? std::string() : e->Number;
}

std::string TAgramTab::GetNounRod(std::string_view MI) const {
  const TAgramTabElement* e = FirstCode(
      MI, [](const TAgramTabElement& x) { return x.PartOfSpeech == W().S && !x.Gender.empty(); });
  return e == nullptr ? std::string() : e->Gender;
}

bool TAgramTab::CheckCoordination(std::string_view FirstName, std::string_view SecondName) const {
  if (IsUnknown(FirstName) || IsUnknown(SecondName)) return true;
  int32_t i, j;
  // Here i and j serve the validity test alone. Without it an invalid code would read as the empty
  // element, whose empty fields agree with everything.
  if (!GoodIndex(FirstName, i, j) || !GoodIndex(SecondName, i, j)) return false;
  const TAgramTabElement& a = *GetItemByName(FirstName);
  const TAgramTabElement& b = *GetItemByName(SecondName);
  return GenderContains(a.Gender, b.Gender) && Compatible(a.Number, b.Number) &&
         Compatible(a.Padej, b.Padej);
}

bool TAgramTab::CheckFullCoordination(std::string_view FirstName,
                                      std::string_view SecondName) const {
  if (IsUnknown(FirstName) || IsUnknown(SecondName)) return true;
  int32_t i, j;
  if (!GoodIndex(FirstName, i, j) || !GoodIndex(SecondName, i, j)) return false;
  const TAgramTabElement& a = *GetItemByName(FirstName);
  const TAgramTabElement& b = *GetItemByName(SecondName);
  return GenderContains(a.Gender, b.Gender) && Compatible(a.PartOfSpeech, b.PartOfSpeech) &&
         Compatible(a.Number, b.Number) && Compatible(a.Padej, b.Padej);
}

bool TAgramTab::CheckCoordinationWOROD(std::string_view FirstName,
                                       std::string_view SecondName) const {
  if (IsUnknown(FirstName) || IsUnknown(SecondName)) return true;
  const Words& w = W();
  // These pairs are accepted in both orders before the table is consulted, whatever number and
  // case their cells hold.
  if ((FirstName == w.Da && (SecondName == w.Bb || SecondName == w.Bg)) ||
      ((FirstName == w.Bb || FirstName == w.Bg) && SecondName == w.Da))
    return true;
  int32_t i, j;
  if (!GoodIndex(FirstName, i, j) || !GoodIndex(SecondName, i, j)) return false;
  const TAgramTabElement& a = *GetItemByName(FirstName);
  const TAgramTabElement& b = *GetItemByName(SecondName);
  return Compatible(a.Number, b.Number) && Compatible(a.Padej, b.Padej);
}

std::string TAgramTab::GetCoordination(std::string_view FirstName, std::string_view SecondName,
                                       bool pair_mf) const {
  const bool free =
      FirstName.empty() || SecondName.empty() || IsUnknown(FirstName) || IsUnknown(SecondName);
  if (!free) {
    int32_t i, j;
    if (!GoodIndex(FirstName, i, j) || !GoodIndex(SecondName, i, j)) return std::string();
    const TAgramTabElement& a = *GetItemByName(FirstName);
    const TAgramTabElement& b = *GetItemByName(SecondName);
    const bool gender = pair_mf ? GenderPairMF(a.Gender, b.Gender) : Compatible(a.Gender, b.Gender);
    if (!gender || !Compatible(a.Number, b.Number) || !Compatible(a.Padej, b.Padej))
      return std::string();
  }
  if (IsUnknown(FirstName)) return std::string(SecondName);
  if (IsUnknown(SecondName)) return std::string(FirstName);
  return std::string(FirstName) + std::string(SecondName);
}

std::string TAgramTab::GetCoordinationStr(std::string_view FirstName,
                                          std::string_view SecondName) const {
  return GetCoordination(FirstName, SecondName, false);
}

std::string TAgramTab::GetCoordinationWORODStr(std::string_view FirstName,
                                               std::string_view SecondName) const {
  return GetCoordination(FirstName, SecondName, true);
}

bool TAgramTab::CheckCoordinationStr(std::string_view MI1, std::string_view MI2) const {
  for (size_t a = 0; a + 1 < MI1.size(); a += 2)
    for (size_t b = 0; b + 1 < MI2.size(); b += 2)
      if (CheckCoordination(MI1.substr(a, 2), MI2.substr(b, 2))) return true;
  return false;
}

bool TAgramTab::CheckFullCoordinationStr(std::string_view MI1, std::string_view MI2) const {
  for (size_t a = 0; a + 1 < MI1.size(); a += 2)
    for (size_t b = 0; b + 1 < MI2.size(); b += 2)
      if (CheckFullCoordination(MI1.substr(a, 2), MI2.substr(b, 2))) return true;
  return false;
}

// Compares NumPerson exactly, so two codes that both lack a person, invalid ones included, count
// as agreeing.
bool TAgramTab::CheckCoordinationFace(std::string_view MI1, std::string_view MI2) const {
  for (size_t a = 0; a + 1 < MI1.size(); a += 2)
    for (size_t b = 0; b + 1 < MI2.size(); b += 2)
      if (GetItemByName(MI1.substr(a, 2))->NumPerson == GetItemByName(MI2.substr(b, 2))->NumPerson)
        return true;
  return false;
}

// Scans unfilled cells too, whose fields are all empty. With matches at 40,3 and 40,7 and 35,0 the
// result is the code for 40,3, bytes 232 and 227.
template <class Match>
std::string TAgramTab::HighestRowMatch(Match match) const {
  // The first match of each row; the highest row with one wins.
  for (int32_t i = 63; i >= 0; --i)
    for (int32_t j = 0; j < 32; ++j)
      if (match(FItems[i][j])) return TifToNg(i, j);
  return std::string();
}

// Number and case must be equal, and gender is tested with GenderEqualOrWithin instead of
// GenderContains, so that a noun code without gender does not pick a cell with some arbitrary
// gender.
std::string TAgramTab::GetCoordinationForm(std::string_view NounForm) const {
  if (IsUnknown(NounForm)) return std::string();
  const TAgramTabElement& n = *GetItemByName(NounForm);
  return HighestRowMatch([&](const TAgramTabElement& c) {
    return c.PartOfSpeech == W().P && c.Number == n.Number && c.Padej == n.Padej &&
           GenderEqualOrWithin(c.Gender, n.Gender);
  });
}

// Keeps the part of speech, Animated and Voice of the given code as well, and requires NeedGender
// exactly. When no cell fits, NounForm comes back unchanged, so the result alone does not show
// whether a change was possible.
std::string TAgramTab::ChangeGender(std::string_view NounForm, std::string_view NeedGender) const {
  const TAgramTabElement& n = *GetItemByName(NounForm);
  const std::string found = HighestRowMatch([&](const TAgramTabElement& c) {
    return c.PartOfSpeech == n.PartOfSpeech && c.Gender == NeedGender && c.Number == n.Number &&
           c.Padej == n.Padej && c.Animated == n.Animated && c.Voice == n.Voice;
  });
  return found.empty() ? std::string(NounForm) : found;
}

}  // namespace dictionaries
