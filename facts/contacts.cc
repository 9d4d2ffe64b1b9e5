#include "facts/contacts.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 1048576;
constexpr int32_t kLEBegAdr = 10;
constexpr int32_t kLEMinusTel = 20;
constexpr int32_t kLEMinusTelBefore = 21;
constexpr size_t kMaxEmail = 230;
constexpr size_t kMaxPhone = 30;

enum class TStep { Take, Pass, Stop };

// Digit runs of a collected number, in order.
std::vector<std::string> DigitGroups(std::string_view Text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Text) {
    if (c >= '0' && c <= '9') {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

int32_t GroupValue(const std::string& G) { return G.size() > 6 ? -1 : std::stoi(G); }

bool YearGroup(const std::string& G) {
  return G.size() == 4 && GroupValue(G) >= 1000 && GroupValue(G) <= 2999;
}

// The ten or thirteen digits pass the ISBN check ("X" is never collected,
// so a ten-digit number ending in it is not one of these).
bool IsbnDigits(const std::vector<std::string>& Groups) {
  std::string d;
  for (const std::string& g : Groups) d += g;
  int sum = 0;
  if (d.size() == 10) {
    for (size_t i = 0; i < 10; ++i) sum += (10 - static_cast<int>(i)) * (d[i] - '0');
    return sum % 11 == 0;
  }
  if (d.size() == 13) {
    for (size_t i = 0; i < 13; ++i) sum += (i % 2 == 0 ? 1 : 3) * (d[i] - '0');
    return sum % 10 == 0;
  }
  return false;
}

core::TStringListN SortedList(const std::string& FileName) {
  core::TStringListN list;
  list.LoadFromFile(FileName);
  list.SetSorted(true);
  return list;
}

}  // namespace

// The work of one document: the token tests and the three passes.
class TContacts::TPass {
 public:
  TPass(const TContacts& C, const core::TPLMFile& P, dictionaries::TTextEntryList& E)
      : c_(C), p_(P), e_(E) {}

  void Run() {
    dictionaries::TLERes res;
    c_.FDic->ProcPLM(p_, res);
    hits_ = internal::HitsInText(res, p_);
    AfterPhrases();
    Starting();
    EmailsAndPhones();
  }

 private:
  const core::TPLMStr& T(int32_t I) const { return *p_.GetPlmStrs(I); }
  bool Punct(int32_t I, std::string_view S) const {
    return p_.GetPropIsZpr(I) && T(I).FirstStr == S;
  }

  bool FunctionWord(int32_t I) const {
    const std::string codes = p_.GetSumCodeMorphInf(I);
    static const std::string kConj = core::Cp("СОЮЗ"), kPrep = core::Cp("ПРЕДЛ");
    return !codes.empty() && (c_.FAgramTab->MIIsPartOfSpeech(codes, kConj) ||
                              c_.FAgramTab->MIIsPartOfSpeech(codes, kPrep));
  }
  bool Listed(int32_t I) const {
    if (I <= 0 || !p_.GetPropIsLemmaOnly(I)) return false;
    int found = 0;
    for (int32_t j = I; j < internal::ReadingEnd(p_, I); ++j)
      if (c_.FAdrParts.Find(T(j).LemmaStr, &found)) return true;
    return false;
  }
  bool Skippable(int32_t I) const {
    return p_.GetPropIsZpr(I) || p_.GetPropIsRzd(I) || FunctionWord(I);
  }

  TStep Test(int32_t I, bool Right) const {
    if (p_.GetPropIsCk2(I)) return TStep::Take;
    if (p_.GetPropIsLemmaOnly(I))
      return p_.GetPropIsBFirst(I) || FunctionWord(I) || Listed(I) ? TStep::Take : TStep::Stop;
    if (Right && Punct(I, ".") && Listed(p_.Prev(I, 1))) return TStep::Take;
    if (p_.GetPropIsRzd(I) || Punct(I, ",") || Punct(I, "-")) return TStep::Pass;
    return TStep::Stop;
  }

  // The first line of the word that line I belongs to.
  int32_t WordStart(int32_t I) const {
    while (I > 0 && p_.GetPropIsShift(I)) --I;
    return I;
  }

  // The span B..E without punctuation, separators and function words at
  // its ends; false when fewer than two tokens remain. The reading lines
  // of a word go with it: they are not tokens of their own, a span never
  // starts on one, and a word is dropped or kept with all of them.
  bool Trimmed(int32_t& B, int32_t& E, bool Front) const {
    while (B <= E && p_.GetPropIsShift(B)) ++B;
    while (Front && B <= E && Skippable(B)) B = p_.Next(B, 1);
    while (E >= B && Skippable(WordStart(E))) E = WordStart(E) - 1;
    int32_t tokens = 0;
    for (int32_t i = B; i <= E; ++i)
      if (!p_.GetPropIsShift(i)) ++tokens;
    return tokens >= 2;
  }

  bool InFirstPass(int32_t I) const {
    auto it = first_.upper_bound({I, INT32_MAX});
    return it != first_.begin() && std::prev(it)->second >= I;
  }

  void Write(int32_t Group, int32_t B, int32_t E, const std::string& Text) {
    e_.Add(T(B).Pos, T(E).Pos + T(E).FLen - 1, p_.GetSentTextLem(B, E), Text, Group, -1, B, E, "",
           -1, "", 1, 1);
  }

  void AfterPhrases() {
    int32_t last = -1;
    for (const dictionaries::TLEFind& h : hits_) {
      if (h.PLMBegIndex < last || !c_.FDic->LEHaveType(h.LEIndex, kLEBegAdr)) continue;
      const int32_t after = h.PLMEndIndex + 1;
      if (after >= p_.Count()) continue;
      int32_t b = after;
      while (b < p_.Count() && Skippable(b)) b = p_.Next(b, 1);
      if (b >= p_.Count() || T(b).Sentence != T(after).Sentence) continue;
      int32_t i = b, e = b - 1;
      for (; i < p_.Count(); i = p_.Next(i, 1)) {
        if (Test(i, true) == TStep::Stop) break;
        e = i;
      }
      if (!Trimmed(b, e, false)) continue;
      Write(kAddressGroup, b, e, p_.GetSentText(b, e));
      first_.insert({b, e});
      last = e;
    }
  }

  void Starting() {
    int32_t last = -1;
    for (int32_t p = 1; p < p_.Count() - 1; ++p) {
      if (p <= last || !p_.GetPropIsLemma(p) || InFirstPass(p)) continue;
      int found = 0;
      bool starts = c_.FAdrPartsStart.Find(T(p).UpperFirstStr, &found);
      for (int32_t j = p; !starts && j < internal::ReadingEnd(p_, p); ++j)
        starts = c_.FAdrPartsStart.Find(T(j).LemmaStr, &found);
      if (!starts) continue;
      int32_t l = p_.Prev(p, 1);
      for (; l > 0 && l > last && T(l).Sentence == T(p).Sentence && !InFirstPass(l);
           l = p_.Prev(l, 1))
        if (Test(l, false) == TStep::Stop) break;
      int32_t r = p;
      for (; r < p_.Count() && !InFirstPass(r) && (r == p || !p_.GetPropIsSts(r));
           r = p_.Next(r, 1))
        if (Test(r, true) == TStep::Stop) break;
      int32_t b = std::max(l, 0) + 1, e = std::min(r, p_.Count()) - 1;
      if (!Trimmed(b, e, true)) continue;
      Write(kAddressGroup, b, e, p_.GetSentText(b, e));
      last = e;
    }
  }

  void EmailsAndPhones() {
    std::set<int32_t> minus;  // first tokens of the "minustel.pcf" hits
    for (const dictionaries::TLEFind& h : hits_) {
      if (c_.FDic->LEHaveType(h.LEIndex, kLEMinusTel)) minus.insert(h.PLMBegIndex);
      if (c_.FDic->LEHaveType(h.LEIndex, kLEMinusTelBefore)) before_.insert(h.PLMEndIndex);
    }
    for (int32_t p = 1; p < p_.Count(); ++p) {
      if (T(p).UpperFirstStr == "@") {
        Email(p);
      } else if (std::string whole = WholeEmail(p); !whole.empty()) {
        const int32_t e = EmailTail(p, whole);
        Write(kEmailGroup, p, e, whole);
        p = e;
      } else if (p_.GetPropIsCk2(p)) {
        p = Phone(p, minus);
      }
    }
  }

  // The morphology writes an e-mail address it recognises as one service
  // token (kind ЕМЛ) rather than words around a lone "@". Its text is read
  // as the pieces around a lone "@" are: outward from the "@", letters,
  // digits, "_", "-" and "." only, each side bounded like the pieces, no
  // final full stop; the address, or empty when a side has nothing
  // ("+@netgroup", "'s/@DEB").
  std::string WholeEmail(int32_t I) const {
    if (p_.GetPropIsLemma(I) || !p_.GetPropIsLemmaAndSlujebn(I)) return {};
    const std::string& s = T(I).FirstStr;
    const size_t at = s.find('@');
    if (at == std::string::npos) return {};
    const auto part = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return core::IsLetterCp1251(u) || core::IsDigitAscii(u) || c == '_' || c == '-' || c == '.';
    };
    size_t b = at, e = at + 1;
    while (b > 0 && at - b <= kMaxEmail && part(s[b - 1])) --b;
    while (e < s.size() && e - at - 1 <= kMaxEmail && part(s[e])) ++e;
    while (e > at + 1 && s[e - 1] == '.') --e;  // the full stop of the sentence
    if (b == at || e == at + 1) return {};
    return s.substr(b, e - b);
  }

  // The morphology ends its e-mail token at a hyphen of the domain
  // ("office@ivanovo" "-" "gaz" "." "ru"): when the address reaches the
  // token's end, the pieces glued to it continue it as those around a lone
  // "@" do, the sentence's full stop left out. The address's last token.
  int32_t EmailTail(int32_t I, std::string& Address) const {
    const std::string& s = T(I).FirstStr;
    if (s.size() < Address.size() ||
        s.compare(s.size() - Address.size(), Address.size(), Address) != 0)
      return I;
    int32_t e = I;
    std::string tail;
    for (int32_t i = p_.Next(I, 1); i < p_.Count() && Address.size() + tail.size() <= kMaxEmail;
         i = p_.Next(i, 1)) {
      if (p_.GetPropIsRzd(i) || !EmailPart(i)) break;
      tail += T(i).FirstStr;
      e = i;
    }
    while (e > I && (T(e).FirstStr == "." || T(e).FirstStr == "-")) {
      tail.erase(tail.size() - T(e).FirstStr.size());
      e = p_.Prev(e, 1);
    }
    Address += tail;
    return e;
  }

  bool EmailPart(int32_t I) const {
    if (p_.GetPropIsLemma(I)) return true;
    const std::string& s = T(I).FirstStr;
    return s == "_" || s == "-" || (p_.GetPropIsZpr(I) && s == ".");
  }

  void Email(int32_t At) {
    std::string right, left;
    int32_t e = At, b = At;
    for (int32_t i = p_.Next(At, 1); i < p_.Count() && right.size() <= kMaxEmail;
         i = p_.Next(i, 1)) {
      if (p_.GetPropIsRzd(i) || !EmailPart(i)) break;
      right += T(i).FirstStr;
      e = i;
    }
    // The full stop of the sentence is no part of the address.
    while (e > At && p_.GetPropIsZpr(e) && T(e).FirstStr == ".") {
      right.pop_back();
      e = p_.Prev(e, 1);
    }
    for (int32_t i = p_.Prev(At, 1); i > 0 && left.size() <= kMaxEmail; i = p_.Prev(i, 1)) {
      if (p_.GetPropIsRzd(i) || !EmailPart(i)) break;
      left.insert(0, T(i).FirstStr);
      b = i;
    }
    if (b < At && e > At) Write(kEmailGroup, b, e, left + "@" + right);
  }

  // The index to go on after.
  int32_t Phone(int32_t P, const std::set<int32_t>& Minus) {
    const int32_t before = p_.Prev(P, 1);
    if (P != 1 && before > 0 && !p_.GetPropIsRzd(before)) {
      const char c = T(before).FirstStr.empty() ? 0 : T(before).FirstStr[0];
      if (c != '(' && c != '+' && c != '[') return P;
    }
    std::string text;
    int32_t seps = 0, last = P, i = P;
    for (; i < p_.Count() && text.size() <= kMaxPhone; i = p_.Next(i, 1)) {
      const std::string& s = T(i).FirstStr;
      if (p_.GetPropIsRzd(i)) {
        ++seps;
        continue;
      }
      if (p_.GetPropIsCk2(i) && IsPhoneText(s)) {
        text += T(i).UpperFirstStr;
      } else if (p_.GetPropIsDef(i) || s == "-") {
        text += "-";
      } else if (p_.GetPropIsZpr(i) && (s == "(" || s == ")" || s == "[" || s == "]")) {
        text += s;
      } else {
        break;
      }
      last = i;
    }
    // An opening bracket ends no number: it opens what follows it ("+7
    // (8452) 23-45-67 (Саратов)").
    while (last > P && (T(last).FirstStr == "(" || T(last).FirstStr == "[") && !text.empty() &&
           (text.back() == '(' || text.back() == '[')) {
      text.pop_back();
      last = p_.Prev(last, 1);
      while (last > P && p_.GetPropIsRzd(last)) last = p_.Prev(last, 1);
    }
    int32_t b = P;
    if (before > 0 && T(before).FirstStr == "+") {
      b = before;
    } else if (before > 0 && p_.GetPropIsRzd(before)) {
      const int32_t plus = p_.Prev(before, 1);
      if (plus > 0 && T(plus).FirstStr == "+") b = plus;
    }
    const auto count = [&text](std::string_view Of) {
      return std::count_if(text.begin(), text.end(),
                           [Of](char c) { return Of.find(c) != std::string_view::npos; });
    };
    if (b != P) {
      text.insert(0, "+");
    } else if (before > 0 && p_.GetPropIsZpr(before) &&
               (T(before).FirstStr == "(" || T(before).FirstStr == "[") &&
               count("([") < count(")]") && AreaCode(before, text)) {
      // An area code in brackets ("(495) 123-45-67") opens the number with
      // its bracket: left out, the brackets never balance and the number
      // that is found after them has lost its code.
      b = before;
      text.insert(0, T(before).FirstStr);
    }
    if (Minus.count(last + 2) != 0) return P;
    if (text.size() <= 3 || static_cast<size_t>(seps) > text.size() / 2 ||
        count("0123456789") <= 4 || count("([") != count(")]"))
      return P;
    if (!Dialled(text, b)) return P;
    Write(kPhoneGroup, b, last, text);
    return std::min(i, p_.Count() - 1);
  }

  // An area code: three to five digits in the brackets, the opening one not
  // glued to a word ("man(1) 2001" is no number).
  bool AreaCode(int32_t Open, const std::string& Text) const {
    const size_t close = Text.find_first_of(")]");
    const int32_t glued = p_.Prev(Open, 1);
    return close >= 3 && close <= 5 &&
           (glued <= 0 || p_.GetPropIsRzd(glued) || !p_.GetPropIsLemma(glued));
  }

  // Numbers of the form a telephone number has that real text uses for
  // other things: one long run of digits (a count, a version, a date
  // written 20110429), years ("1990-1997", "(c) 2002, 2003"), a date
  // ("2022-10-08"), an ISBN, a number after a word of
  // "minustel_before.pcf" or "№" ("артикул 12-345-67", "заказ № 2010-0458").
  // A number with "+" or brackets is dialled.
  bool Dialled(const std::string& Text, int32_t Beg) const {
    const std::vector<std::string> groups = DigitGroups(Text);
    if (Text[0] == '+' || Text.find_first_of("([") != std::string::npos) return true;
    if (groups.size() < 2) return false;
    if (std::all_of(groups.begin(), groups.end(), YearGroup)) return false;
    if (YearGroup(groups[0]) && groups[1].size() <= 2 && GroupValue(groups[1]) >= 1 &&
        GroupValue(groups[1]) <= 12)
      return false;
    if (groups.size() >= 4 && IsbnDigits(groups)) return false;
    for (int32_t i = p_.Prev(Beg, 1), words = 0; i > 0 && words < 2; i = p_.Prev(i, 1)) {
      if (p_.GetPropIsRzd(i) || T(i).FirstStr == ":") continue;
      static const std::string kNumberSign = core::Cp("№");
      if (T(i).UpperFirstStr == "ISBN" || T(i).FirstStr == kNumberSign || before_.count(i) != 0)
        return false;
      ++words;
    }
    return true;
  }

  const TContacts& c_;
  const core::TPLMFile& p_;
  dictionaries::TTextEntryList& e_;
  std::vector<dictionaries::TLEFind> hits_;
  std::set<std::pair<int32_t, int32_t>> first_;  // first-pass addresses: start, end
  std::set<int32_t> before_;                     // last tokens of the "minustel_before.pcf" hits
};

TContacts::TContacts(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  FDic->LoadFromPCFFile(VocFile(Folder, "begadr.pcf"), kLEBegAdr);
  FDic->LoadFromPCFFile(VocFile(Folder, "minustel.pcf"), kLEMinusTel);
  // Our addition: the words that, before a number, name it as no telephone
  // number; a folder without the file has none.
  if (std::filesystem::exists(VocFile(Folder, "minustel_before.pcf")))
    FDic->LoadFromPCFFile(VocFile(Folder, "minustel_before.pcf"), kLEMinusTelBefore);
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  FAdrParts = SortedList(VocFile(Folder, "adr_parts.txt"));
  FAdrPartsStart = SortedList(VocFile(Folder, "adr_parts_start.txt"));
}

TContacts::~TContacts() = default;

void TContacts::ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2,
                        bool Flag, dictionaries::TTextEntryList* Entries) {
  (void)Aux1;
  (void)Aux2;
  (void)Flag;
  if (Entries != nullptr) TPass(*this, P, *Entries).Run();
}

bool TContacts::IsPhoneText(std::string_view S) {
  return std::all_of(S.begin(), S.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' ||
           c == '-';
  });
}

}  // namespace facts
