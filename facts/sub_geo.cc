#include "facts/sub_geo.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/set_pril_ends.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::ReadingEnd;

const std::string& Separator() {
  static const std::string kSep = Cp("@РЗД@");
  return kSep;
}

bool IsRunStart(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF);
}

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '@'; }

// The first adjective reading of a token, -1 when none.
int32_t AdjectiveReading(const core::TPLMFile& P, const dictionaries::TAgramTab& Tab, int32_t I) {
  static const std::string kAdj = Cp("П");
  for (int32_t r = I; r < ReadingEnd(P, I); ++r)
    if (Tab.MIIsPartOfSpeech(P.GetPlmStrs(r)->CodeMorphInf, kAdj)) return r;
  return -1;
}

}  // namespace

TSubGeo::TSubGeo(const std::string& Folder) {
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  FPrilEnds = std::make_unique<TSetPrilEnds>(Folder, FAgramTab.get());
  const std::string path = VocFile(Folder, "subgeo.dsq");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  core::TStringList lines;
  lines.LoadFromFile(path);
  LoadPhrases(lines);
}

TSubGeo::~TSubGeo() = default;

std::string TSubGeo::NormToken(std::string_view Text) {
  if (Text == "\x97") return "-";
  return std::string(Text);
}

std::vector<std::string> TSubGeo::PhraseTokens(std::string_view Name) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < Name.size()) {
    const unsigned char c = static_cast<unsigned char>(Name[i]);
    if (IsRunStart(c)) {
      size_t e = i + 1;
      while (e < Name.size() && (IsRunStart(static_cast<unsigned char>(Name[e])) || Name[e] == '-'))
        ++e;
      out.emplace_back(Name.substr(i, e - i));
      i = e;
    } else if (IsBlank(Name[i])) {
      out.push_back(Separator());
      ++i;
    } else {
      out.push_back(NormToken(Name.substr(i, 1)));
      ++i;
    }
  }
  return out;
}

void TSubGeo::LoadPhrases(const core::TStringList& Lines) {
  for (int i = 0; i < Lines.Count(); ++i) {
    const std::string& line = Lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = core::AnsiUpperCaseN(line.substr(0, eq));
    std::replace(name.begin(), name.end(), '\xA8', '\xC5');  // Ё reads as Е
    std::vector<std::string> tokens = PhraseTokens(name);
    if (tokens.empty()) continue;
    TPhrase phrase;
    phrase.Value = core::Trim(core::AnsiUpperCaseN(line.substr(eq + 1)));
    phrase.Further.assign(tokens.begin() + 1, tokens.end());
    std::vector<int32_t>& chain = FFirst[tokens[0]];
    chain.insert(chain.begin(), static_cast<int32_t>(FPhrases.size()));
    FPhrases.push_back(std::move(phrase));
  }
}

bool TSubGeo::MatchPhrase(const core::TPLMFile& P, int32_t Index, std::string& Value,
                          int32_t& End) const {
  const int32_t count = P.Count();
  if (Index < 0 || Index >= count) return false;
  const core::TPLMStr* t = P.GetPlmStrs(Index);
  auto first = FFirst.find(NormToken(t->UpperFirstStr));
  if (first == FFirst.end() && !t->LemmaStr.empty()) first = FFirst.find(NormToken(t->LemmaStr));
  if (first == FFirst.end() && P.GetPropIsRzd(Index)) first = FFirst.find(Separator());
  if (first == FFirst.end()) return false;
  for (const int32_t id : first->second) {
    const TPhrase& ph = FPhrases[id];
    int32_t at = Index;
    bool ok = true;
    for (const std::string& want : ph.Further) {
      at = P.Next(at, 1);
      if (at >= count) {
        ok = false;
        break;
      }
      if (want == Separator()) {
        ok = P.GetPropIsRzd(at);
      } else {
        ok = NormToken(P.GetPlmStrs(at)->UpperFirstStr) == want;
        for (int32_t r = at; r < ReadingEnd(P, at) && !ok; ++r)
          ok = P.GetPlmStrs(r)->LemmaStr == want;
      }
      if (!ok) break;
    }
    if (ok) {
      Value = ph.Value;
      End = at;
      return true;
    }
  }
  return false;
}

void TSubGeo::ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut, core::TStringList* Aux,
                      bool Flag, dictionaries::TTextEntryList* Entries) {
  (void)XmlOut;
  (void)Aux;
  (void)Flag;
  if (Entries == nullptr || FPhrases.empty()) return;
  static const std::string kNoun = Cp("С"), kUnknown = "??";
  const int32_t count = P.Count();
  // Quote tokens before and after each token, so that no walk rescans.
  std::vector<int32_t> prevQuote(count, -1), nextQuote(count, -1);
  for (int32_t t = 1; t < count; ++t)
    prevQuote[t] = P.GetPropIsQuot(t - 1) ? t - 1 : prevQuote[t - 1];
  for (int32_t t = count - 2; t >= 0; --t)
    nextQuote[t] = P.GetPropIsQuot(t + 1) ? t + 1 : nextQuote[t + 1];
  auto quotedStart = [&](int32_t t) {
    return t >= 0 && t < count && P.GetPropInParentheses(t) && !P.GetPropInParenthesesCitate(t);
  };
  auto capitalWord = [&](int32_t t) { return P.GetPropIsLemma(t) && P.GetPropIsBFirst(t); };

  for (int32_t i = 1; i < count;) {
    std::string value;
    int32_t e = i;
    if (P.GetPropInParentheses(i) || P.GetPropInParenthesesCitate(i) ||
        !MatchPhrase(P, i, value, e)) {
      ++i;
      continue;
    }
    const core::TPLMStr* it = P.GetPlmStrs(i);
    const std::string iCodes = P.GetSumCodeMorphInf(i);
    const int32_t sentence = it->Sentence;
    std::string text = core::TPLMFile::SetLemBB(value, it->Prms, nullptr);

    // Left part.
    int32_t lb = -1, le = -1;
    for (int32_t t = P.Prev(i, 1); t > 0; t = P.Prev(t, 1)) {
      if (P.GetPlmStrs(t)->Sentence != sentence) break;
      const int32_t before = P.Prev(t, 1);
      const bool prevSame = before >= 0 && P.GetPlmStrs(before)->Sentence == sentence;
      const bool prevCapital = before > 0 && prevSame && capitalWord(before);
      if ((capitalWord(t) && prevSame) ||
          (P.GetPropIsLemma(t) && !P.GetPropIsBFirst(t) && prevCapital) || P.GetPropIsCk(t) ||
          P.GetPropIsCbk(t)) {
        lb = t;
        if (le < 0) le = t;
        continue;
      }
      if (le < 0 && P.GetPropIsQuot(t) && quotedStart(P.Prev(t, 1))) {
        le = t;
        lb = std::max(prevQuote[t], 1);
        break;
      }
      if (!P.GetPropIsRzd(t)) break;
    }
    if (le >= 0) {
      const int32_t adj = lb == le ? AdjectiveReading(P, *FAgramTab, lb) : -1;
      if (adj >= 0 && iCodes != kUnknown)
        text =
            core::TPLMFile::SetLemBB(FPrilEnds->ChangeEnding(P.GetPlmStrs(adj)->LemmaStr, iCodes),
                                     P.GetPlmStrs(lb)->Prms, nullptr) +
            " " + text;
      else
        text = P.GetSentText(lb, le) + " " + text;
    }

    // Right part.
    int32_t rb = -1, re = -1, previous = e;
    const int32_t eSentence = P.GetPlmStrs(e)->Sentence;
    for (int32_t t = P.Next(e, 1); t < count && P.GetPlmStrs(t)->Sentence == eSentence;
         t = P.Next(t, 1)) {
      bool take = false, goOn = false;
      if (P.GetPropIsCk2(t)) {
        take = true;
        goOn = P.GetPropIsBFirst(t);
      } else if (capitalWord(t) || (P.GetPropIsLemma(t) && P.GetPropIsCk2(previous))) {
        take = true;
        goOn = P.GetPropIsBFirst(t);
      } else if (P.GetPropIsLemma(t)) {
        const int32_t adj = AdjectiveReading(P, *FAgramTab, previous);
        if (adj >= 0 && FAgramTab->MIIsPartOfSpeech(iCodes, kNoun) &&
            FAgramTab->CheckCoordinationStr(iCodes, P.GetPlmStrs(adj)->CodeMorphInf)) {
          take = true;
          goOn = false;
        }
      }
      if (take) {
        if (rb < 0) rb = t;
        re = t;
        if (!goOn) break;
        previous = t;
        continue;
      }
      if (rb < 0 && P.GetPropIsQuot(t) && quotedStart(P.Next(t, 1))) {
        rb = t;
        re = nextQuote[t] >= 0 ? nextQuote[t] : count - 1;
        break;
      }
      if (!P.GetPropIsRzd(t)) break;
    }
    int32_t last = e;
    bool right = false;
    if (rb >= 0 && (re > rb || P.GetPropIsLemmaOnly(rb))) {
      right = true;
      const int32_t adj = rb == re ? AdjectiveReading(P, *FAgramTab, rb) : -1;
      if (adj >= 0 && iCodes != kUnknown)
        text += " " + core::TPLMFile::SetLemBB(
                          FPrilEnds->ChangeEnding(P.GetPlmStrs(adj)->LemmaStr, iCodes),
                          P.GetPlmStrs(rb)->Prms, nullptr);
      else
        text += " " + P.GetSentText(rb, re);
      last = re;
    }
    if (le < 0 && !right) {
      ++i;
      continue;
    }
    const int32_t first = le >= 0 ? lb : i;
    const core::TPLMStr* ft = P.GetPlmStrs(first);
    const core::TPLMStr* lt = P.GetPlmStrs(last);
    Entries->Add(ft->Pos, lt->Pos + lt->FLen - 1, P.GetSentTextLem(first, last), text, 35, -1,
                 first, last, "", -1, "", 1, 1);
    i = last + 1;
  }
}

}  // namespace facts
