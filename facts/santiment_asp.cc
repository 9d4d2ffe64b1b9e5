/*
 * Turns a document into weighted entries for its sentiment phrases, aspects, aspect groups and the
 * whole text. The constructor fills two phrase dictionaries, one of sentiment and operator phrases
 * and one of aspect words, and the sorted aspect and group tables; LoadAspects has to run before
 * LoadGroups, which looks aspect names up. ProcPLM makes a TPass whose stages hand their work on
 * through items_: phrases and mentions go in and are sorted, unweighted mentions borrow a weight,
 * and Totals sums up. The caller's list is filled after the last stage, so a throw in an earlier
 * one leaves it as it was.
 */
#include "facts/santiment_asp.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/cp1251.h"
#include "core/errors.h"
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
constexpr int32_t kPositive = 1, kNegative = 2, kOperator = 3, kStopWord = 4, kFree = 5;
constexpr int32_t kAspectWord = 11;
// A line of the weighted files with exactly this weight is left out of the dictionary.
constexpr double kNoWeight = -100000;

std::string Num(double V) { return core::FloatToStr(V); }

// Index of Name in a sorted unique list, -1 when absent.
int32_t IndexOf(const std::vector<std::string>& Sorted, const std::string& Name) {
  const auto it = std::lower_bound(Sorted.begin(), Sorted.end(), Name);
  return it != Sorted.end() && *it == Name ? static_cast<int32_t>(it - Sorted.begin()) : -1;
}

// A name already present is dropped, so the list stays sorted and unique, as the binary search of
// IndexOf needs. An insertion shifts the positions behind it, so an index may be kept only once
// all names are in.
void InsertSorted(std::vector<std::string>& Sorted, const std::string& Name) {
  const auto it = std::lower_bound(Sorted.begin(), Sorted.end(), Name);
  if (it == Sorted.end() || *it != Name) Sorted.insert(it, Name);
}

// A trimmed line "*name" of at least two characters: the name, trimmed.
bool StarName(const std::string& Line, std::string* Name) {
  const std::string t = core::Trim(Line);
  if (t.size() < 2 || t[0] != '*') return false;
  *Name = core::Trim(t.substr(1));
  return true;
}

// Freq is the sum of the other three: Count raises it together with exactly one of them, and Add
// preserves that.
struct TCounts {
  int32_t Freq = 0, Plus = 0, Minus = 0, Zero = 0;
  void Count(double W) {
    ++Freq;
    if (W > 0)
      ++Plus;
    else if (W < 0)
      ++Minus;
    else
      ++Zero;
  }
  void Add(const TCounts& O) {
    Freq += O.Freq;
    Plus += O.Plus;
    Minus += O.Minus;
    Zero += O.Zero;
  }
  std::string Text() const {
    return "Freq=" + std::to_string(Freq) + ",FreqPlus=" + std::to_string(Plus) +
           ",FreqMinus=" + std::to_string(Minus) + ",Freq0=" + std::to_string(Zero);
  }
};

// One item of a comma text, quoted when it holds a blank, a control
// character, a comma or a double quote.
std::string CommaItem(const std::string& S) {
  // The cast matters: where char is signed, the Cyrillic bytes of cp1251 are negative and would
  // pass for control characters.
  const bool quote = std::any_of(S.begin(), S.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == '"';
  });
  if (!quote) return S;
  std::string q = "\"";
  for (char c : S) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

class TSantimentAsp::TPass {
 public:
  TPass(TSantimentAsp& A, const core::TPLMFile& P, dictionaries::TTextEntryList& E)
      : a_(A), p_(P), e_(E), clauses_(P), factors_(P, A.FUnrealFactor, A.FUnrealFactor, true) {}

  void Run() {
    dictionaries::TLERes res, asp;
    a_.FDic->ProcPLM(p_, res);
    a_.FAspDic->ProcPLM(p_, asp);
    s_ = internal::HitsInText(res, p_);
    aspHits_ = internal::HitsInText(asp, p_);
    // types_ and weights_ stay parallel to s_. A hit without a dictionary entry gets type 0 and
    // weight 0 and so cannot start a phrase; information that does not read as a decimal number
    // also counts as 0.
    for (const dictionaries::TLEFind& h : s_) {
      types_.push_back(h.LEIndex < 0 ? 0 : a_.FDic->GetLEInfoType(h.LEIndex, 0));
      double w = 0;
      weights_.push_back(
          h.LEIndex >= 0 && ReadDecimal(a_.FDic->GetLEInfoStr(h.LEIndex, 0), &w) ? w : 0);
    }
    Phrases();
    Mentions();
    // Nearest walks to both sides by index and stops at the first item out of reach, so phrases
    // and mentions, added one kind after the other, must stand in text order first.
    InListOrder();
    Nearest();
    Totals();
    // Added in list order, each goes after the ones before it: no entry of
    // the list moves more than once.
    InListOrder();
    for (const dictionaries::TTextEntry& x : items_)
      e_.Add(x.BegPos, x.EndPos, x.LEStr, x.TEStr, x.GroupId, -1, x.BegPLMIndex, x.EndPLMIndex,
             x.ConcStr, x.ConcId, x.DopInfo, x.Weight, 1);
  }

 private:
  struct TPhrase {
    int32_t First, Last;
    double Weight;
    std::string Lemmas;
  };

  const core::TPLMStr& T(int32_t I) const { return *p_.GetPlmStrs(I); }

  // The extractor's entries are collected first, with the list's single
  // precision weights, and join the list at the end.
  void Add(int32_t First, int32_t Last, const std::string& LE, const std::string& TE, int32_t Group,
           const std::string& Conc, int32_t ConcId, const std::string& Dop, double W) {
    dictionaries::TTextEntry x;
    x.GroupId = Group;
    x.TEStr = TE;
    x.LEStr = LE;
    x.ConcStr = Conc;
    x.ConcId = ConcId;
    // The document entry covers characters 1 to 1 without consulting T, so its positions need no
    // word in the text. Ends are inclusive: a word at 10 of length 5 ends at 14.
    x.BegPos = First == 1 && Last == 1 && Group == kAspDocGroup ? 1 : T(First).Pos;
    x.EndPos =
        First == 1 && Last == 1 && Group == kAspDocGroup ? 1 : T(Last).Pos + T(Last).FLen - 1;
    x.BegPLMIndex = First;
    x.EndPLMIndex = Last;
    x.DopInfo = Dop;
    x.Weight = static_cast<float>(W);
    items_.push_back(std::move(x));
  }

  // By start and end, equal spans in the order they came: the list's order.
  void InListOrder() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
      return a.BegPos != b.BegPos ? a.BegPos < b.BegPos : a.EndPos < b.EndPos;
    });
  }

  // Code 301, after the repeated phrases are divided.
  void Phrases() {
    static const std::string kPochemu = core::Cp("ПОЧЕМУ"), kZachem = core::Cp("ЗАЧЕМ");
    std::vector<TPhrase> phrases;
    const int32_t n = static_cast<int32_t>(s_.size());
    // Index of the last hit already joined to a phrase; hits up to it start no other one.
    int32_t used = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (i <= used || (types_[i] != kPositive && types_[i] != kNegative)) continue;
      int32_t first = i;
      used = i;
      double w = weights_[i];
      if (w == 0) continue;
      // Weights of one sign add up. A negative after a positive sum replaces it, and a positive
      // after a negative one widens the phrase without counting. Hits of 2, 1, -3 and 5 give 2, 3,
      // -3 and again -3. The sum therefore never comes back to 0 here.
      while (used + 1 < n && internal::FollowsAfterSeparator(p_, s_[used], s_[used + 1])) {
        ++used;
        const double w2 = weights_[used];
        if (w2 > 0 && w < 0) continue;
        w = w2 < 0 && w > 0 ? w2 : w + w2;
      }
      const internal::TClause c = clauses_.Around(s_[i].PLMBegIndex, s_[used].PLMEndIndex);
      // Walks back over the hits before the phrase, up to the clause start or another sentiment
      // hit. Operators multiply the weight, so one of 2 turns -3 into -6. Operators and free words
      // move the start of the phrase; other hits are passed over and fall inside it only when
      // something before them is taken. The distance is measured from the phrase itself, not from
      // the hit taken last.
      for (int32_t k = i - 1; k >= 0; --k) {
        if (s_[k].PLMBegIndex < c.Start || types_[k] == kPositive || types_[k] == kNegative) break;
        const int32_t d = T(s_[i].PLMEndIndex).PosInDoc - T(s_[k].PLMBegIndex).PosInDoc;
        if (d > 1) break;
        if (types_[k] == kOperator) w *= weights_[k];
        if (types_[k] == kOperator || types_[k] == kFree) first = k;
      }
      w *= factors_.Of(c);
      // A question scales the phrase by the unreal factor, unless its sentence begins with one of
      // the two words for "why", which leave the weight alone. With the default factor 1 a
      // question changes nothing; with 0 it removes the phrase.
      if (clauses_.QuestionAfter(c.End)) {
        const std::string& head = T(clauses_.SentenceHead(c.Start)).LemmaStr;
        if (head != kPochemu && head != kZachem) w *= a_.FUnrealFactor;
      }
      // An operator of weight 0, the clause factor or the question can each cancel the phrase; it
      // then gives no entry and does not count as a repeat below.
      if (w == 0) continue;
      const int32_t f = s_[first].PLMBegIndex, l = s_[used].PLMEndIndex;
      phrases.push_back({f, l, w, p_.GetSentTextLem(f, l)});
    }
    // Phrases count as repeats when the lemmas of their whole span agree, operators included. Each
    // of k repeats is divided by k - 1: two keep their weight, while three of weight 3 become 1.5
    // each.
    std::map<std::string, int32_t> repeats;
    for (const TPhrase& ph : phrases) ++repeats[ph.Lemmas];
    for (TPhrase& ph : phrases) {
      const int32_t k = repeats[ph.Lemmas];
      if (k >= 2) ph.Weight /= std::max(1, k - 1);
      Add(ph.First, ph.Last, "", ph.Weight > 0 ? "+" : "-", kAspPhraseGroup, "", -1, ph.Lemmas,
          ph.Weight);
    }
  }

  // Code 302. The aspect's index goes to ConcId: ids stay unique.
  void Mentions() {
    for (const dictionaries::TLEFind& m : aspHits_) {
      if (m.LEIndex < 0 || a_.FAspDic->GetLEInfoType(m.LEIndex, 0) != kAspectWord) continue;
      // The information has the form LoadAspects stored, index@weight: parameter 1 is the aspect,
      // parameter 2 its weight.
      const std::string info = a_.FAspDic->GetLEInfoStr(m.LEIndex, 0);
      const int32_t aspect =
          core::StrToInt(dictionaries::TLEDic::GetParameterFromDOgString(info, 1));
      // Nearest and Totals use ConcId as a vector index without a check of their own, so a bad
      // index has to stop here.
      if (aspect < 0 || aspect >= static_cast<int32_t>(a_.FAspects.size()))
        throw core::Exception("Aspect index out of range: " + info);
      double w = 0;
      if (!ReadDecimal(dictionaries::TLEDic::GetParameterFromDOgString(info, 2), &w)) w = 0;
      Add(m.PLMBegIndex, m.PLMEndIndex, "", a_.FAspects[aspect], kAspMentionGroup, "", aspect, "",
          w);
    }
  }

  bool InText(const dictionaries::TTextEntry& X) const {
    return X.BegPLMIndex >= 0 && X.BegPLMIndex < p_.Count();
  }
  int32_t GroupOf(const dictionaries::TTextEntry& X) const {
    return a_.FAspectGroup[static_cast<size_t>(X.ConcId)];
  }

  // An unweighted mention takes the weight of the nearest phrase or
  // weighted mention of its sentence within asp_dist words.
  void Nearest() {
    const int32_t n = static_cast<int32_t>(items_.size());
    for (int32_t i = 0; i < n; ++i) {
      const dictionaries::TTextEntry& e = items_[i];
      if (e.GroupId != kAspMentionGroup || e.Weight != 0 || !InText(e)) continue;
      // Distances run from first word to first word, whatever the length of the phrase or mention.
      const int32_t pe = T(e.BegPLMIndex).PosInDoc, se = T(e.BegPLMIndex).Sentence;
      // Conditions that end the search on one side. A mention from another aspect group is a
      // barrier: a phrase beyond it is not borrowed. Aspects without a group all have -1, so they
      // do not block one another.
      auto stops = [&](const dictionaries::TTextEntry& x, int32_t Dist) {
        return Dist > a_.FAspDist || T(x.BegPLMIndex).Sentence != se ||
               (x.GroupId == kAspMentionGroup && GroupOf(x) != GroupOf(e));
      };
      // A mention of negative weight is no source itself, but LoadAspects put its word into FDic
      // as well, so it can act through its phrase entry.
      auto source = [](const dictionaries::TTextEntry& x) {
        return x.GroupId == kAspPhraseGroup || (x.GroupId == kAspMentionGroup && x.Weight > 0);
      };
      int32_t left = -1, leftDist = 0;
      for (int32_t k = i - 1; k >= 0; --k) {
        const dictionaries::TTextEntry& x = items_[k];
        if (!InText(x)) continue;
        const int32_t d = pe - T(x.BegPLMIndex).PosInDoc;
        if (stops(x, d)) break;
        if (source(x)) {
          left = k;
          leftDist = d;
          break;
        }
      }
      int32_t taken = left;
      // The right side wins only when strictly nearer. With sources 3 words away on both sides the
      // left one is taken; with 3 on the left and 2 on the right, the right one.
      for (int32_t k = i + 1; k < n; ++k) {
        const dictionaries::TTextEntry& x = items_[k];
        if (!InText(x)) continue;
        const int32_t d = T(x.BegPLMIndex).PosInDoc - pe;
        if (stops(x, d)) break;
        if (source(x) && (left < 0 || d < leftDist)) {
          taken = k;
          break;
        }
      }
      // Written at once, so a mention that received a positive weight is a source for later ones.
      // With asp_dist 10, a phrase at word 1 reaches a mention at 9 and, through it, one of the
      // same group at 17, although that is 16 words from the phrase.
      if (taken >= 0) items_[i].Weight = items_[taken].Weight;
    }
  }

  void Totals() {
    const size_t na = a_.FAspects.size();
    std::vector<double> sum(na, 0), value(na, 0);
    std::vector<TCounts> counts(na);
    std::vector<dictionaries::TTextEntry> phrases;
    for (const dictionaries::TTextEntry& x : items_) {
      if (x.GroupId == kAspPhraseGroup) phrases.push_back(x);
      if (x.GroupId != kAspMentionGroup) continue;
      sum[static_cast<size_t>(x.ConcId)] += x.Weight;
      counts[static_cast<size_t>(x.ConcId)].Count(x.Weight);
    }
    // The aspect and group entries all take the span of the first aspect hit. The fallback 1
    // reaches no entry: without hits no aspect has a count.
    const int32_t f = aspHits_.empty() ? 1 : aspHits_.front().PLMBegIndex;
    const int32_t l = aspHits_.empty() ? 1 : aspHits_.front().PLMEndIndex;
    // At least 1, so that a text without words does not divide by zero.
    const double words = std::max(p_.WordsCount(), 1);
    double mean = 0;
    int32_t used = 0;
    TCounts all;
    for (size_t a = 0; a < na; ++a) {
      const TCounts& c = counts[a];
      if (c.Freq < 1) continue;
      // Weighted mentions per hundred words, capped at 1, so that a few mentions in a long text
      // weigh little. Mentions still without a weight count a quarter in the divisor. In 1000
      // words, 3 positive, 1 negative and 4 zero mentions with sum 6 give scale 0.4, divisor 5 and
      // value 0.48. Freq is at least 1 here, so the divisor is never below 0.25.
      const double scale = std::min((c.Plus + c.Minus) * 100.0 / words, 1.0);
      const double denominator = c.Plus + c.Minus + c.Zero / 4.0;
      value[a] = scale * sum[a] / denominator;
      const std::string formula = "((SumWt = " + Num(sum[a]) +
                                  ") / (SumFreq = " + Num(denominator) +
                                  ")) * (Min(1,...) = " + Num(scale) + ")";
      Add(f, l, a_.FAspects[a], a_.FAspects[a], kAspectGroup, formula, static_cast<int32_t>(a),
          c.Text(), value[a]);
      mean += value[a];
      ++used;
      all.Add(c);
    }
    // The mean runs over the mentioned aspects only, each counting once however often it occurs. A
    // mean of exactly 0 is marked "-".
    if (used > 0) mean /= used;
    if (!aspHits_.empty())
      Add(f, l, "@", "@", kAspectGroup, mean > 0 ? "+" : "-", -1, all.Text(), mean);
    for (size_t g = 0; g < a_.FGroups.size(); ++g) {
      const TGroup& group = a_.FGroups[g];
      if (!group.HasPairs) continue;
      std::string items, lines;
      TCounts c;
      double v = 0, wsum = 0;
      for (const auto& [weight, aspect] : group.Pairs) {
        // The item list names every aspect of the group, mentioned or not; counts, value and
        // formula lines take only the mentioned ones.
        items += (items.empty() ? "" : ",") + std::to_string(aspect);
        const size_t a = static_cast<size_t>(aspect);
        if (counts[a].Freq == 0) continue;
        c.Add(counts[a]);
        v += weight * value[a];
        wsum += weight;
        lines += a_.FAspects[a] + " (" + Num(value[a]) + " * " + Num(weight) + ")\r\n";
      }
      if (c.Freq <= 0) continue;
      // Shares out the weights anew among the mentioned aspects. With weights 0.5, 0.25 and 0.25,
      // values 1 and 2 and the third aspect absent, 1 / 0.75 gives about 1.33. A weight sum not
      // above 0 leaves v undivided.
      if (wsum > 0) v /= wsum;
      // CommaItem keeps a list of several aspects together as one quoted item, "Items=0,2", so its
      // commas do not split the comma text.
      Add(f, l, group.Name, group.Name, kAspRubricGroup, lines, static_cast<int32_t>(g),
          CommaItem("Items=" + items) + "," + c.Text(), v);
    }
    double total = 0;
    int32_t nonZero = 0;
    TCounts pc;
    for (const dictionaries::TTextEntry& x : phrases) {
      total += x.Weight;
      if (x.Weight != 0) ++nonZero;
      pc.Count(x.Weight);
    }
    const std::string sign = total > 0 ? "+" : "-";
    // Written for every document; without phrases its weight is 0. Otherwise it is the mean over
    // the phrases of non-zero weight.
    Add(1, 1, "", "@", kAspDocGroup, "", -1, pc.Text(), nonZero > 0 ? total / nonZero : total);
    // The sign here is that of the whole document, not of the word, and ConcId holds the number of
    // non-zero phrases. The weight is the dictionary's absolute value, before operators, clause
    // factors and repeats.
    for (size_t k = 0; k < s_.size(); ++k) {
      if (types_[k] != kPositive && types_[k] != kNegative) continue;
      Add(s_[k].PLMBegIndex, s_[k].PLMEndIndex, s_[k].LEStr, sign, kAspWordGroup, "", nonZero, "",
          std::fabs(weights_[k]));
    }
  }

  TSantimentAsp& a_;
  const core::TPLMFile& p_;
  dictionaries::TTextEntryList& e_;
  const internal::TClauseTable clauses_;
  internal::TClauseFactors factors_;
  std::vector<dictionaries::TLEFind> s_, aspHits_;
  std::vector<dictionaries::TTextEntry> items_;
  std::vector<int32_t> types_;
  std::vector<double> weights_;
};

TSantimentAsp::TSantimentAsp(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)),
      FAspDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  FAspDic->SetCheckWithForm(true);
  const std::pair<const char*, int32_t> weighted[] = {
      {"pos.txt", kPositive}, {"neg.txt", kNegative}, {"OPERATORS.txt", kOperator}};
  for (const auto& [file, type] : weighted) {
    const core::TStringList lines = RequiredLines(VocFile(Folder, file));
    for (int i = 0; i < lines.Count(); ++i) {
      std::string phrase;
      double w = 0;
      // The weight is stored as text and read back by ReadDecimal in Run.
      if (SplitWeightedLine(lines[i], &phrase, &w) && w != kNoWeight && !phrase.empty())
        FDic->AddLemEntry(phrase, Num(w), type, false, -1);
    }
  }
  const core::TStringList free = RequiredLines(VocFile(Folder, "free.txt"));
  for (int i = 0; i < free.Count(); ++i) {
    const std::string phrase = core::Trim(free[i]);
    // The weight "0" lets a free word widen a phrase without starting one.
    if (!phrase.empty()) FDic->AddLemEntry(phrase, "0", kFree, false, -1);
  }
  const core::TStringList stop = RequiredLines(VocFile(Folder, "stopwords.txt"));
  for (int i = 0; i < stop.Count(); ++i) {
    const std::string phrase = core::Trim(stop[i]);
    if (!phrase.empty()) FDic->AddLemEntry(phrase, phrase, kStopWord, false, -1);
  }
  // RequiredLines is called only to fail when the file is missing; the values come from TKoefIni,
  // with 1 and 10 as defaults.
  const std::string ini = VocFile(Folder, "sant.ini");
  (void)RequiredLines(ini);
  const TKoefIni settings(ini);
  FUnrealFactor = settings.Get("unreal_factor", 1);
  FAspDist = settings.Int("asp_dist", 10);
  LoadAspects(VocFile(Folder, "aspects_words.txt"));
  LoadGroups(VocFile(Folder, "aspect_rubr.txt"));
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
}

// Defined here because the header only declares the types that the unique_ptr members delete.
TSantimentAsp::~TSantimentAsp() = default;

// "*name" lines open an aspect; its lines are words, each optionally with a
// weight (a weighted word is a sentiment phrase as well).
void TSantimentAsp::LoadAspects(const std::string& Path) {
  const core::TStringList lines = RequiredLines(Path);
  // The names are collected in a pass of their own: the second pass writes aspect indexes into
  // FAspDic, and a name inserted later would shift them.
  std::string name;
  for (int i = 0; i < lines.Count(); ++i)
    if (StarName(lines[i], &name) && !name.empty()) InsertSorted(FAspects, name);
  FAspectGroup.assign(FAspects.size(), -1);
  int32_t current = -1;
  for (int i = 0; i < lines.Count(); ++i) {
    if (core::Trim(lines[i]).size() < 2) continue;
    if (StarName(lines[i], &name)) {
      // A header that occurs twice continues the same aspect. Words before the first header belong
      // to none and are skipped.
      current = IndexOf(FAspects, name);
      continue;
    }
    if (current < 0) continue;
    std::string word;
    double w = 0;
    if (!SplitWeightedLine(lines[i], &word, &w)) {
      word = core::Trim(lines[i]);
      w = 0;
    }
    if (const size_t at = word.find('@'); at != std::string::npos)
      word = core::Trim(word.substr(0, at));
    if (word.empty()) continue;
    // A word of aspect 3 with weight -1.5 is stored as 3@-1.5; one without a weight gets 0 and is
    // left for Nearest to fill.
    FAspDic->AddLemEntry(word, std::to_string(current) + "@" + Num(w), kAspectWord, false, -1);
    if (w != 0) FDic->AddLemEntry(word, Num(w), w > 0 ? kPositive : kNegative, false, -1);
  }
}

// "*name" lines open a group; its lines are aspect names, each optionally
// with a weight. Weights 0 become equal shares; all are then divided by
// their sum.
void TSantimentAsp::LoadGroups(const std::string& Path) {
  const core::TStringList lines = RequiredLines(Path);
  std::vector<std::string> names;
  std::string name;
  for (int i = 0; i < lines.Count(); ++i)
    if (StarName(lines[i], &name) && !name.empty()) InsertSorted(names, name);
  // FGroups takes the order of names, so an index from IndexOf(names, ...) is valid for both.
  for (const std::string& n : names) FGroups.push_back({n, false, {}});
  int32_t current = -1;
  for (int i = 0; i < lines.Count(); ++i) {
    if (core::Trim(lines[i]).size() < 2) continue;
    if (StarName(lines[i], &name)) {
      current = IndexOf(names, name);
      continue;
    }
    if (current < 0) continue;
    std::string aspect;
    double w = 0;
    if (!SplitWeightedLine(lines[i], &aspect, &w)) {
      aspect = core::Trim(lines[i]);
      w = 0;
    }
    TGroup& g = FGroups[static_cast<size_t>(current)];
    g.HasPairs = true;
    // Names must match byte for byte; an aspect unknown to LoadAspects is skipped.
    const int32_t a = IndexOf(FAspects, aspect);
    if (a < 0) continue;
    // An aspect listed in several groups stays in the pairs of each, but the last one read is its
    // group for Nearest.
    FAspectGroup[static_cast<size_t>(a)] = current;
    g.Pairs.emplace_back(w, a);
  }
  for (TGroup& g : FGroups) {
    if (g.Pairs.empty()) continue;
    double sum = 0;
    for (auto& [w, a] : g.Pairs) {
      // Weights 1 and 0 become 1 and 0.5, and after the division by 1.5 about 0.67 and 0.33.
      if (w == 0) w = 1.0 / static_cast<double>(g.Pairs.size());
      sum += w;
    }
    // Reached with weights of opposite sign, such as 1 and -1, where the division below has no
    // meaning.
    if (sum == 0) throw core::Exception("Aspect group weights sum to zero: " + g.Name);
    for (auto& [w, a] : g.Pairs) w /= sum;
  }
}

void TSantimentAsp::ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries) {
  TPass(*this, P, Entries).Run();
}

}  // namespace facts
