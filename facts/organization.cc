/*
 * Finds organisation names by looking up known names and type words in the text and growing each
 * type word into a full name from the words around it. The constructor loads three phrase lists,
 * whose type codes later decide how a hit is treated. ProcPLM first indexes the quotes, then takes
 * the hits in turn: a whole name stands as the dictionary gives it, while a type word goes through
 * ExpandName, which may widen or reject it. Accepted names are counted by their upper-case form
 * and written as entries at once; the XML blocks follow after the last hit.
 */
#include "facts/organization.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/set_pril_ends.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::ReadingEnd;

constexpr int64_t kDicHashSize = 262144;
constexpr int32_t kLEWholeName = 1;
// ProcPLM treats this type and the next one alike: both are expanded.
constexpr int32_t kLETypeWithNames = 2;
constexpr int32_t kLETypeWithoutNames = 3;
constexpr int32_t kSourceContext = 20;

bool IsUnknownOneReading(const core::TPLMFile& P, int32_t I) {
  const core::TPLMStr* t = P.GetPlmStrs(I);
  return t->LemCountVar <= 1 && t->CodeMorphInf == "??";
}

// Whether Lemma stands as a whole word (blank-separated, case ignored) in Text.
bool IsWordOf(const std::string& Lemma, const std::string& UpperText) {
  if (Lemma.empty()) return false;
  size_t from = 0;
  while ((from = UpperText.find(Lemma, from)) != std::string::npos) {
    const size_t end = from + Lemma.size();
    if ((from == 0 || UpperText[from - 1] == ' ') &&
        (end == UpperText.size() || UpperText[end] == ' '))
      return true;
    // Moves on by one byte, since a match inside a longer word may be followed by a real one:
    // "БАНК" in "СБЕРБАНК БАНК" fails at 4 and succeeds at 9.
    ++from;
  }
  return false;
}

// Cyrillic letters lie above 0x7F in CP1251, so they never pass this test.
bool IsLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name in quotes is a few words: a quote further on closes something else.
constexpr int32_t kMaxQuotedTokens = 16;

// « „ “ and the straight quote, in CP1251.
bool IsOpeningQuote(const std::string& T) {
  return T == "\xAB" || T == "\x84" || T == "\x93" || T == "\"";
}
// » “ ” and the straight quote.
bool IsClosingQuote(const std::string& T) {
  // The mark “ is in both lists because it closes a „ pair and opens a ” pair.
  return T == "\xBB" || T == "\x93" || T == "\x94" || T == "\"";
}

}  // namespace

TOrganization::TOrganization(const std::string& Folder) {
  FDic = std::make_unique<dictionaries::TLEDic>(kDicHashSize);
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  FDic->LoadFromPCFFile(VocFile(Folder, "specific.pcf"), kLEWholeName);
  FDic->LoadFromPCFFile(VocFile(Folder, "with_names.pcf"), kLETypeWithNames);
  std::string without = VocFile(Folder, "without_names.pcf");
  // Falls back to the capitalised file name, which is a different file where the file system tells
  // case apart.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(without, ec))
    without = VocFile(Folder, "Without_names.pcf");
  FDic->LoadFromPCFFile(without, kLETypeWithoutNames);
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  // The table must be created before this line, as its raw pointer is handed over; FAgramTab keeps
  // the ownership.
  FPrilEnds = std::make_unique<TSetPrilEnds>(Folder, FAgramTab.get());
}

TOrganization::~TOrganization() = default;

bool TOrganization::IsMonth(std::string_view Lemma) {
  static const std::string kMonths[] = {Cp("ЯНВАРЬ"),   Cp("ФЕВРАЛЬ"), Cp("МАРТ"),   Cp("АПРЕЛЬ"),
                                        Cp("МАЙ"),      Cp("ИЮНЬ"),    Cp("ИЮЛЬ"),   Cp("АВГУСТ"),
                                        Cp("СЕНТЯБРЬ"), Cp("ОКТЯБРЬ"), Cp("НОЯБРЬ"), Cp("ДЕКАБРЬ")};
  for (const std::string& m : kMonths)
    if (Lemma == m) return true;
  return false;
}

// Builds Name in three steps: the words of the hit, then qualifiers added on the left, then text
// added on the right. B and E move with the growth and may have changed even when the result is
// false, so the caller sets them afresh for each try. The result is true only if the hit grew on
// some side and a capital or a quoted capitalised word was seen.
bool TOrganization::ExpandName(int32_t& B, int32_t& E, const std::string& TypeText,
                               const core::TPLMFile& P, const TQuoteIndex& Quotes,
                               std::string& Name) const {
  static const std::string kNoun = Cp("С"), kAdj = Cp("П"), kOrdinal = Cp("ЧИСЛ-П"),
                           kNumeral = Cp("ЧИСЛ"), kAdverb = Cp("Н"), kVerb = Cp("Г"),
                           kGenitive = Cp("рд"), kPrepositional = Cp("пр");
  static const std::string kPassWords[] = {Cp("ИМ"), Cp("ИМЕНИ"), Cp("ПРИ"), Cp("ПО")};
  const int32_t count = P.Count();
  const int32_t b0 = B, e0 = E;
  Name.clear();
  int32_t caps = 0;
  bool quoted = false;
  const std::string upperType = core::AnsiUpperCaseN(TypeText);

  // The head is the first noun of the hit; adjectives before it take their endings from its codes.
  // Without a noun the head stays at B, and no adjective of the hit is changed.
  int32_t head = B;
  for (int32_t t = B; t <= E; ++t)
    if (P.GetPropIsLemma(t) && FAgramTab->MIIsPartOfSpeech(P.GetSumCodeMorphInf(t), kNoun)) {
      head = t;
      break;
    }
  const std::string headCodes = P.GetSumCodeMorphInf(head);

  // Token 0 never becomes part of a name, hence the lower bound of 1; the left growth stops before
  // it too.
  for (int32_t t = std::max(B, 1); t <= E && t < count; ++t) {
    const core::TPLMStr* tok = P.GetPlmStrs(t);
    if (P.GetPropIsRzd(t)) {
      Name += ' ';
      continue;
    }
    if (tok->FLen == 0 || tok->FirstStr.empty() || P.GetPropIsShift(t)) continue;
    if (P.GetPropIsQuot(t) && tok->SLen == 6) {
      Name += "&quot;";
    } else {
      std::string piece;
      bool done = false;
      // A word whose lemma occurs in the type text is written as that lemma, so an inflected type
      // word comes out in its dictionary form. Other words are tried as adjectives before the
      // head, and what remains is copied as written.
      for (int32_t r = t; r < ReadingEnd(P, t) && !done; ++r)
        if (IsWordOf(P.GetPlmStrs(r)->LemmaStr, upperType)) {
          piece = core::TPLMFile::SetLemBB(P.GetPlmStrs(r)->LemmaStr, tok->Prms, nullptr);
          done = true;
        }
      for (int32_t r = t; r < ReadingEnd(P, t) && !done && t < head; ++r)
        if (FAgramTab->MIIsPartOfSpeech(P.GetPlmStrs(r)->CodeMorphInf, kAdj)) {
          piece = core::TPLMFile::SetLemBB(
              FPrilEnds->ChangeEnding(P.GetPlmStrs(r)->LemmaStr, headCodes), tok->Prms, nullptr);
          done = true;
        }
      Name += done ? piece : tok->FirstStr;
    }
    // Only whether caps is above zero matters at the end, so it need not be an exact count. A
    // capital on the type word itself is enough.
    if (P.GetPropIsBFirst(t)) ++caps;
  }

  // Left growth over the adjectives, ordinals and unknown words before B.
  const int32_t sentence = P.GetPlmStrs(B)->Sentence;
  // Returns the index of the reading that lets token t join on the left, or -1. The index matters
  // because the lemma of that very reading is inflected later.
  auto qualifying = [&](int32_t t) -> int32_t {
    if (IsUnknownOneReading(P, t)) return t;
    for (int32_t r = t; r < ReadingEnd(P, t); ++r) {
      const std::string& codes = P.GetPlmStrs(r)->CodeMorphInf;
      if (FAgramTab->MIIsPartOfSpeech(codes, kAdj) || FAgramTab->MIIsPartOfSpeech(codes, kOrdinal))
        return r;
    }
    return -1;
  };
  // A Latin type word ("GmbH", "Foundation", "University") takes the
  // capitalised Latin words before it as written: our morphology reads them
  // as English words, neither adjectives nor unknown.
  const bool latinType =
      !P.GetPlmStrs(B)->FirstStr.empty() && IsLatinLetter(P.GetPlmStrs(B)->FirstStr[0]);
  auto latinName = [&](int32_t t) {
    const std::string& w = P.GetPlmStrs(t)->FirstStr;
    return latinType && !w.empty() && IsLatinLetter(w[0]) &&
           (P.GetPropIsBFirst(t) || P.GetPropIsBFull(t));
  };
  int32_t left = B;
  // Only finds how far the name reaches. Separators are stepped over without moving left, so the
  // name starts at a word, and the first word that does not qualify ends the search.
  for (int32_t n = P.Prev(B, 1); n > 0 && P.GetPlmStrs(n)->Sentence == sentence; n = P.Prev(n, 1)) {
    if (P.GetPropIsLemma(n) && latinName(n)) {
      left = n;
      continue;
    }
    if (P.GetPropIsLemma(n)) {
      if (qualifying(n) < 0) break;
      if (P.GetPropIsBFirst(n)) {
        for (int32_t r = n; r < ReadingEnd(P, n); ++r) {
          const std::string& codes = P.GetPlmStrs(r)->CodeMorphInf;
          if (IsUnknownOneReading(P, n) || FAgramTab->MIIsPartOfSpeech(codes, kAdj) ||
              FAgramTab->MIIsPartOfSpeech(codes, kOrdinal))
            ++caps;
        }
      }
      left = n;
    } else if (!P.GetPropIsRzd(n) && !P.GetPropIsShift(n)) {
      break;
    }
  }
  const std::string bCodes = P.GetSumCodeMorphInf(B);
  // Goes from the nearest word outwards and puts each one in front, which keeps the order of the
  // text. Adjectives get an ending made from the codes of B, the first token of the hit.
  for (int32_t n = B - 1; n >= left && n > 0; --n) {
    if (!P.GetPropIsLemma(n)) continue;
    if (latinName(n)) {
      Name = P.GetPlmStrs(n)->FirstStr + " " + Name;
      ++caps;
      continue;
    }
    const int32_t r = qualifying(n);
    if (r < 0) continue;
    Name = core::TPLMFile::SetLemBB(FPrilEnds->ChangeEnding(P.GetPlmStrs(r)->LemmaStr, bCodes),
                                    P.GetPlmStrs(n)->Prms, nullptr) +
           " " + Name;
    if (P.GetPropIsBFirst(n)) ++caps;
  }
  B = left;

  // Right growth over genitive words, numbers, Latin names and quotes.
  int32_t m = E;
  for (int32_t j = E + 1; j < count && P.GetPlmStrs(j)->Sentence == sentence; ++j) {
    const core::TPLMStr* tok = P.GetPlmStrs(j);
    if (P.GetPropIsShift(j) || (tok->FirstStr == "." && P.GetPropIsLg(j))) continue;
    if (P.GetPropIsCk(j) || P.GetPropIsCbk(j)) {
      // A number followed by a month is a date and ends the name: in "завод 12 мая" the 12 stays
      // out, while in "школа 57" the 57 is taken.
      int32_t k = j + 1;
      while (k < count && P.GetPlmStrs(k)->Sentence == sentence &&
             (P.GetPropIsRzd(k) || P.GetPropIsShift(k) || P.GetPropIsDef(k) ||
              P.GetPlmStrs(k)->FirstStr == "-"))
        ++k;
      if (k < count && P.GetPlmStrs(k)->Sentence == sentence && IsMonth(P.GetPlmStrs(k)->LemmaStr))
        break;
      m = j;
      continue;
    }
    if (P.GetPropIsLemma(j)) {
      // Unknown words and words all in capitals are taken before any grammar check, so the stop at
      // adverbs and verbs does not touch them.
      if (IsUnknownOneReading(P, j) || P.GetPropIsBFull(j)) {
        m = j;
        continue;
      }
      const std::string codes = P.GetSumCodeMorphInf(j);
      if (FAgramTab->MIIsPartOfSpeech(codes, kAdverb) || FAgramTab->MIIsPartOfSpeech(codes, kVerb))
        break;
      int decision = 0;  // 1 passed over, 2 taken
      // The first reading that decides wins. In "Министерство иностранных дел" the adjective is
      // passed over, then the genitive noun moves m, and both words enter the name. An adjective
      // with nothing accepted after it is left out.
      for (int32_t r = j; r < ReadingEnd(P, j) && decision == 0; ++r) {
        const std::string& rc = P.GetPlmStrs(r)->CodeMorphInf;
        if (FAgramTab->MIIsPartOfSpeech(rc, kAdj) || FAgramTab->MIIsPartOfSpeech(rc, kOrdinal) ||
            FAgramTab->MIIsPartOfSpeech(rc, kNumeral) ||
            std::find(std::begin(kPassWords), std::end(kPassWords), tok->UpperFirstStr) !=
                std::end(kPassWords))
          decision = 1;
        else if (!tok->FirstStr.empty() && IsLatinLetter(tok->FirstStr[0]))
          decision = 2;
        else if (!FAgramTab->CheckPadejAndPOS(rc, kNoun, kGenitive).empty() ||
                 !FAgramTab->CheckPadejAndPOS(rc, kNoun, kPrepositional).empty())
          decision = 2;
      }
      // No reading fits, for example a noun in neither the genitive nor the prepositional case, so
      // the name ends before this word.
      if (decision == 0) break;
      if (decision == 2) m = j;
      continue;
    }
    // Our morphology marks no quote on «» and „“ and nothing inside them:
    // a name in such quotes is taken up to its closing quote in the
    // sentence, as a marked one is.
    if (!P.GetPropIsQuot(j) && IsOpeningQuote(tok->FirstStr)) {
      int32_t close = -1;
      for (int32_t k = j + 1; k < count && k <= j + kMaxQuotedTokens; ++k) {
        if (P.GetPlmStrs(k)->Sentence != sentence) break;
        if (IsClosingQuote(P.GetPlmStrs(k)->FirstStr)) {
          close = k;
          break;
        }
      }
      // The pair must enclose at least one token. An empty or unclosed pair ends the growth before
      // the opening quote.
      if (close > j + 1) {
        for (int32_t k = j + 1; k < close; ++k)
          if (P.GetPropIsLemma(k) && P.GetPropIsBFirst(k)) quoted = true;
        m = close;
        // Jumping to the closing quote keeps the quoted words out of the grammar checks above.
        j = close;
        continue;
      }
      break;
    }
    if (P.GetPropIsQuot(j)) {
      const int32_t next = j + 1;
      if (next < count && P.GetPropIsLemma(next) && P.GetPropInParentheses(next) &&
          !P.GetPropInParenthesesCitate(next)) {
        // The difference of the two prefix counts is the number of capitalised tokens from next up
        // to, but not including, the closing quote.
        const int32_t close = Quotes.Close[next];
        if (Quotes.CapsUpTo[close] - Quotes.CapsUpTo[next] > 0) quoted = true;
        m = close;
        j = close;
        continue;
      }
      break;
    }
    if (P.GetPropIsRzd(j)) continue;
    break;
  }
  for (int32_t t = E + 1; t <= m; ++t)
    if (P.GetPropIsLemma(t) && P.GetPropIsBFirst(t)) ++caps;
  // Token E + 1 alone does not count as growth. With E at 5, a separator at 6 and an accepted word
  // at 7, m is 7 and tokens 6 to 7 are added as written, without changing their endings.
  if (m > E + 1) {
    Name = core::Trim(Name) + " " + core::Trim(P.GetSentText(E + 1, m));
    E = m;
  }
  Name = core::Trim(Name);
  // One byte is one letter in CP1251, so this raises exactly the first letter.
  if (!Name.empty()) Name = core::AnsiUpperCaseN(Name.substr(0, 1)) + Name.substr(1);
  // "Министерство финансов" passes: it grew by a genitive and has a capital. "Министерство" alone
  // did not grow, and "министерство финансов" has no capital, so both are rejected.
  return (B < b0 || E > e0) && (caps > 0 || quoted);
}

void TOrganization::ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut,
                            core::TStringList* Aux, bool Flag,
                            dictionaries::TTextEntryList* Entries) {
  (void)Aux;
  (void)Flag;
  const int32_t count = P.Count();
  TQuoteIndex quotes;
  // Both tables have one slot more than there are tokens, as CapsUpTo[t] counts the capitalised
  // tokens before t and so needs an end value.
  quotes.Close.assign(count + 1, count - 1);
  quotes.CapsUpTo.assign(count + 1, 0);
  for (int32_t t = 0; t < count; ++t)
    quotes.CapsUpTo[t + 1] = quotes.CapsUpTo[t] + (P.GetPropIsBFirst(t) ? 1 : 0);
  // Close[t]: the first quote at or after t that is the last token or whose
  // next token stands outside quotes; the last token when there is none.
  for (int32_t t = count - 1; t >= 0; --t) {
    const bool closing = P.GetPropIsQuot(t) && (t == count - 1 || !P.GetPropInParentheses(t + 1));
    quotes.Close[t] = closing ? t : (t + 1 < count ? quotes.Close[t + 1] : count - 1);
  }

  dictionaries::TLERes res;
  FDic->ProcPLM(P, res);
  struct TOrg {
    int32_t Count = 0;
    std::string Lemma, Type, Source;
  };
  std::map<std::string, TOrg> orgs;  // by the name, exact byte order
  std::unordered_map<std::string, std::string> byUpper;
  for (int32_t h = 0; h < res.Count(); ++h) {
    const dictionaries::TLEFind f = res.GetLEItems(h);
    // ExpandName and the text calls below index tokens by these bounds without checking them
    // again, so a hit outside the text must be dropped here.
    if (f.LEIndex < 0 || f.PLMBegIndex < 0 || f.PLMEndIndex >= count ||
        f.PLMBegIndex > f.PLMEndIndex)
      continue;
    core::TIntegerList types;
    core::TStringList infos;
    FDic->GetLEInfo(f.LEIndex, types, infos);
    std::string name, typeText;
    int32_t b = f.PLMBegIndex, e = f.PLMEndIndex;
    // A phrase may carry several infos; the first that yields a name wins, and a rejected type
    // word lets the next one be tried.
    for (int32_t t = 0; t < types.Count() && t < infos.Count() && name.empty(); ++t) {
      const std::string first = dictionaries::TLEDic::GetParameterFromDOgString(infos[t], 1);
      if (types[t] == kLEWholeName) {
        // A whole name that is a part of a hyphenated word names nothing
        // ("Инвест" of "«Восток-Инвест»").
        if (f.PLMBegIndex == f.PLMEndIndex && P.FindInParams(f.PLMBegIndex, core::PrmDe12) &&
            P.GetPlmStrs(f.PLMBegIndex)->UpperFirstStr != core::AnsiUpperCaseN(first))
          continue;
        name = typeText = first;
        b = f.PLMBegIndex;
        e = f.PLMEndIndex;
      } else if (types[t] == kLETypeWithNames || types[t] == kLETypeWithoutNames) {
        typeText = first;
        // Set again for every info, since an earlier rejected expansion may have moved b and e.
        b = f.PLMBegIndex;
        e = f.PLMEndIndex;
        if (!ExpandName(b, e, typeText, P, quotes, name)) name.clear();
      }
    }
    if (name.empty()) continue;
    // Guillemets become straight quotes before the look-up, so names that differ only in these
    // marks are counted as one.
    name = core::StringReplaceN(name, "\xAB", "\"", core::rfReplaceAll);
    name = core::StringReplaceN(name, "\xBB", "\"", core::rfReplaceAll);
    const std::string upper = core::AnsiUpperCaseN(name);
    const auto known = byUpper.find(upper);
    // "Банк Мир" followed by "Банк МИР" gives one organisation with count 2 under the first
    // spelling. Its type, source and lemma stay those of the first mention.
    if (known != byUpper.end()) {
      ++orgs[known->second].Count;
    } else {
      byUpper.emplace(upper, name);
      TOrg& o = orgs[name];
      o.Count = 1;
      o.Type = typeText;
      // The context is cut to the tokens 1 to count - 1: with b = 5, e = 8 and 100 tokens it spans
      // 1 to 28.
      o.Source =
          P.GetSentText(std::max(b - kSourceContext, 1), std::min(count - 1, e + kSourceContext));
      o.Lemma = core::Trim(P.GetSentTextLem(b, e));
    }
    if (Entries != nullptr) {
      const core::TPLMStr* bt = P.GetPlmStrs(b);
      const core::TPLMStr* et = P.GetPlmStrs(e);
      // Every mention gets an entry with its own spelling, repeated ones too. The end position is
      // inclusive: a last token at Pos 40 with FLen 5 ends at 44.
      Entries->Add(bt->Pos, et->Pos + et->FLen - 1, "", name, 10, -1, b, e, "", -1, "", 1, 1);
    }
  }
  if (XmlOut == nullptr) return;
  // The map gives the blocks in byte order of the names, not in order of appearance.
  for (const auto& [name, o] : orgs) {
    XmlOut->Add("  <org quality=\"1\" cnt=\"" + std::to_string(o.Count) + "\">");
    XmlOut->Add("    <name>" + name + "</name>");
    XmlOut->Add("    <lem_name>" + o.Lemma + "</lem_name>");
    XmlOut->Add("    <type>" + o.Type + "</type>");
    XmlOut->Add("    <source>" + o.Source + "</source>");
    XmlOut->Add("  </org>");
  }
}

}  // namespace facts
