#include "facts/santiment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/phrase_clause.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 131072;
constexpr int32_t kPositive = 1, kNegative = 2, kOperator = 3, kStopWord = 4;
// A weight that reads as this counts as no weight.
constexpr double kNoWeight = -100000;
constexpr double kUnrealFactor = 0.4;

std::string Sign(double S) { return S > 0 ? "+" : "-"; }

}  // namespace

class TPhraseScorer::TPass {
 public:
  TPass(TPhraseScorer& S, const core::TPLMFile& P)
      : s_(S), p_(P), clauses_(P), factors_(P, kUnrealFactor, kUnrealFactor, false) {}

  void Run(dictionaries::TTextEntryList* Entries) {
    dictionaries::TLERes res;
    s_.FDic->ProcPLM(p_, res);
    hits_ = internal::HitsInText(res, p_);
    types_.resize(hits_.size());
    weights_.resize(hits_.size());
    for (size_t k = 0; k < hits_.size(); ++k) {
      const int32_t row = hits_[k].LEIndex;
      types_[k] = row < 0 ? 0 : s_.FDic->GetLEInfoType(row, 0);
      double w = 0;
      weights_[k] = row >= 0 && ReadDecimal(s_.FDic->GetLEInfoStr(row, 0), &w) ? w : 0;
    }
    double sum = 0;
    int32_t used = -1;
    const int32_t n = static_cast<int32_t>(hits_.size());
    for (int32_t i = 0; i < n; ++i) {
      if (i <= used || (types_[i] != kPositive && types_[i] != kNegative)) continue;
      used = i;
      double s = weights_[i];
      if (s == 0) continue;
      while (used + 1 < n && internal::FollowsAfterSeparator(p_, hits_[used], hits_[used + 1])) {
        ++used;
        const double w = weights_[used];
        if (!((w > 0 && s < 0) || (w < 0 && s > 0))) s += w;
      }
      const int32_t first = hits_[i].PLMBegIndex;
      const int32_t last = hits_[used].PLMEndIndex;
      const internal::TClause c = clauses_.Around(first, last);
      s = Operators(i, c, first, last, s);
      s *= factors_.Of(c);
      if (c.Question) s = 0;
      sum += s;
      const double score = std::min(std::fabs(s) / 4, 1.0);
      if (score != 0 && Entries != nullptr) {
        const core::TPLMStr* f = p_.GetPlmStrs(first);
        const core::TPLMStr* l = p_.GetPlmStrs(last);
        Entries->Add(f->Pos, l->Pos + l->FLen - 1, "", Sign(s), s_.FOptions.ItemGroup, -1, first,
                     last, "", -1, "", score, 1);
      }
    }
    if (Entries != nullptr)
      Entries->Add(1, 1, "",
                   sum > 0   ? "+"
                   : sum < 0 ? "-"
                             : "=",
                   s_.FOptions.DocGroup, -1, 1, 1, "", -1, "", std::min(std::fabs(sum) / 4, 1.0),
                   1);
  }

 private:
  // The operators before hit I inside its clause scale the group's weight.
  double Operators(int32_t I, const internal::TClause& C, int32_t First, int32_t Last, double S) {
    for (int32_t k = I - 1; k >= 0; --k) {
      const dictionaries::TLEFind& o = hits_[k];
      if (o.PLMBegIndex < C.Start) break;
      if (types_[k] == kPositive || types_[k] == kNegative || NounOrVerb(o.PLMBegIndex)) break;
      const int32_t back = Word(First) - Word(o.PLMEndIndex);
      if (types_[k] == kOperator) {
        const int32_t d = s_.FOptions.Analytics ? Word(Last) - Word(o.PLMBegIndex) : back;
        if (d < s_.FOperDist) {
          if (weights_[k] > 0) S *= weights_[k];
          continue;
        }
      }
      if (back > s_.FOperDist) break;
    }
    return S;
  }

  int32_t Word(int32_t I) const { return p_.GetPlmStrs(I)->PosInDoc; }

  bool NounOrVerb(int32_t I) const {
    static const std::string kNoun = core::Cp("С"), kVerb = core::Cp("Г");
    for (int32_t r = I; r < internal::ReadingEnd(p_, I); ++r) {
      const std::string& codes = p_.GetPlmStrs(r)->CodeMorphInf;
      if (s_.FAgramTab->MIIsPartOfSpeech(codes, kNoun) ||
          s_.FAgramTab->MIIsPartOfSpeech(codes, kVerb))
        return true;
    }
    return false;
  }

  TPhraseScorer& s_;
  const core::TPLMFile& p_;
  const internal::TClauseTable clauses_;
  internal::TClauseFactors factors_;
  std::vector<dictionaries::TLEFind> hits_;
  std::vector<int32_t> types_;
  std::vector<double> weights_;
};

TPhraseScorer::TPhraseScorer(const std::string& Folder, const TOptions& Options)
    : FOptions(Options), FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  LoadPhrases(VocFile(Folder, "pos.txt"), kPositive);
  LoadPhrases(VocFile(Folder, "neg.txt"), kNegative);
  LoadPhrases(VocFile(Folder, "OPERATORS.txt"), kOperator);
  const core::TStringList stop = RequiredLines(VocFile(Folder, "stopwords.txt"));
  for (int i = 0; i < stop.Count(); ++i) {
    const std::string phrase = core::Trim(stop[i]);
    if (!phrase.empty()) FDic->AddLemEntry(phrase, phrase, kStopWord, false, -1);
  }
  const std::string settings = VocFile(Folder, FOptions.SettingsFile);
  if (FOptions.SettingsRequired) (void)RequiredLines(settings);
  FOperDist = TKoefIni(settings).Int("oper_dist", 3);
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
}

TPhraseScorer::~TPhraseScorer() = default;

// Weights are decimals with "," or "."; a line without one is skipped, but
// the analytics lists take it whole as a phrase of weight 1 or -1.
void TPhraseScorer::LoadPhrases(const std::string& Path, int32_t Type) {
  const core::TStringList lines = RequiredLines(Path);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string phrase;
    double w = 0;
    if (!SplitWeightedLine(lines[i], &phrase, &w) || w == kNoWeight) {
      if (!FOptions.Analytics || Type == kOperator) continue;
      phrase = core::Trim(lines[i]);
      w = Type == kPositive ? 1 : -1;
    }
    if (!phrase.empty()) FDic->AddLemEntry(phrase, core::FloatToStr(w), Type, false, -1);
  }
}

void TPhraseScorer::ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries) {
  TPass(*this, P).Run(Entries);
}

TSantiment::TSantiment(const std::string& Folder)
    : TPhraseScorer(Folder, {false, "sant.ini", true, kSantimentGroup, kSantimentDocGroup}) {}

TAnalytics::TAnalytics(const std::string& Folder)
    : TPhraseScorer(Folder, {true, "conf.ini", false, kAnalyticsGroup, kAnalyticsDocGroup}) {}

}  // namespace facts
