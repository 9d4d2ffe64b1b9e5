/*
 * Chooses among the concept candidates at each text position the one that fits its surroundings
 * best, and records the choice in the candidates' marks. Resolve flattens the request into
 * records, scores each concept against those already taken anywhere in the request, then goes
 * through the groups of records with the same start position and adds scores from neighbouring
 * groups. The order is fixed: the local stage reads the global scores, and a choice made for one
 * group is visible in the marks when later groups look back. Taken records serve as evidence and
 * keep their mark.
 */
#include "polysemy/out_stat.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/cp1251.h"
#include "core/number_text.h"

namespace polysemy {

namespace {

struct TConceptInfo {
  TConceptTree up, down;
  int tCount = 0;
  int otherCount = 0;
  int64_t globalScore = 0;
};

struct TRecord {
  int32_t conceptId = 0;
  int32_t key = 0;  // start position of its entry
  std::string mark;
  // Points into TScoring::concepts; a std::map does not move its nodes, so the pointer holds while
  // more candidates are added.
  TConceptInfo* info = nullptr;
};

// Only the exact mark "T" is taken; "T_A" and the like count as open and may change.
bool IsTaken(const std::string& mark) { return mark == "T"; }

// One call's working state.
class TScoring {
 public:
  TScoring(const TThesTree& tree, const TPolysemySettings& s) : tree_(tree), s_(s) {}

  std::vector<TRecord> records;
  std::map<int32_t, TConceptInfo> concepts;

  void Read(const core::TPolysemyCandidateStream& request) {
    for (const auto& e : request.Entries)
      for (const auto& v : e.Variants)
        for (const auto& c : v.Candidates) {
          TRecord r;
          r.conceptId = c.ConceptId;
          r.key = e.BegPos;
          // Resolve returns this trimmed mark, so marks come back without outer blanks even when
          // nothing was decided.
          r.mark = core::Trim(c.Mark);
          auto [it, fresh] = concepts.try_emplace(c.ConceptId);
          if (fresh) {
            it->second.up = tree_.BuildTree(c.ConceptId, s_.LocalDepth, 0);
            it->second.down = tree_.BuildTree(c.ConceptId, s_.LocalDepth, 1);
          }
          r.info = &it->second;
          records.push_back(std::move(r));
        }
  }

  void GlobalScores() {
    int f = 0;
    for (const TRecord& r : records) {
      if (IsTaken(r.mark))
        ++r.info->tCount;
      else
        ++r.info->otherCount;
    }
    for (const auto& [id, c] : concepts) f = std::max(f, c.tCount);
    for (auto& [x, cx] : concepts) {
      if (cx.otherCount <= 0) continue;
      int64_t score = 0;
      for (const auto& [y, cy] : concepts) {
        if (y == x || cy.tCount <= 0) continue;
        score += std::max<int64_t>(0, GlobalPrice(x, cx, y, cy, cy.tCount));
      }
      score += 7 * static_cast<int64_t>(cx.tCount);
      // A larger f damps the scores: with LogBase 2 and f 8 the divisor is 3, so 30 becomes 10.
      if (f >= s_.LogBase) {
        const long double logF = std::log2(static_cast<long double>(f)) /
                                 std::log2(static_cast<long double>(s_.LogBase));
        score = core::Round(static_cast<long double>(score) / logF);
      }
      cx.globalScore = score;
    }
  }

  void LocalStage() {
    size_t s = 0;
    while (s < records.size()) {
      size_t e = s;
      while (e + 1 < records.size() && records[e + 1].key == records[s].key) ++e;
      HandleGroup(s, e);
      s = e + 1;
    }
  }

 private:
  int GlobalMark(const std::string& text) const {
    return text.empty() || text == "1" || text == "2" ? 0 : s_.GlobalMarkPrice;
  }

  int64_t GlobalPrice(int32_t x, const TConceptInfo& cx, int32_t y, const TConceptInfo& cy,
                      int n) const {
    const int64_t m = s_.NoFrequencyFactor == 0 ? n : 1;
    const int g = s_.GlobalityPrice, dg = s_.GlobalDepth;
    bool any = false;
    int64_t best = 0;
    auto take = [&](int64_t v) {
      if (!any || v > best) best = v;
      any = true;
    };
    auto direct = [&](const TConceptTree& t, int32_t id) {
      const int k = t.IndexOf(id);
      if (k >= 0 && t.Level[k] <= dg) take((10 - g - t.Level[k] - GlobalMark(t.Text[k])) * m);
    };
    direct(cx.up, y);
    direct(cy.up, x);
    direct(cx.down, y);
    direct(cy.down, x);
    // A direct relation settles the price, even when a common concept would give more. With g 1,
    // Level 2, no mark price and m 3 it is (10 - 1 - 2) * 3 = 21.
    if (any) return best;
    const TConceptTree* xs[] = {&cx.up, &cx.up, &cx.down, &cx.down};
    const TConceptTree* ys[] = {&cy.up, &cy.down, &cy.up, &cy.down};
    for (int p = 0; p < 4; ++p) {
      const TConceptTree &a = *xs[p], &b = *ys[p];
      ForEachCommonConcept(a, b, [&](size_t i, size_t j) {
        if (a.Level[i] > dg || b.Level[j] > dg) return;
        int64_t v = (10 - g - a.Level[i] - b.Level[j] - GlobalMark(a.Text[i]) -
                     GlobalMark(b.Text[j]) - s_.GlobalBendPrice(a.Code[i], b.Code[j])) *
                    m;
        if (p == 0 && a.Code[i] == kRelBroader && b.Code[j] == kRelBroader &&
            tree_.HasBroader(a.Ids[i]))
          v -= s_.GlobalTopPrice;
        take(v);
      });
    }
    return any ? best : 0;
  }

  // Local price of the open records against one neighbouring entry.
  void ScoreContext(const std::vector<size_t>& open, std::vector<int64_t>& scores,
                    const std::vector<size_t>& context) {
    if (context.empty()) return;
    // A concept shared with the neighbour rules out the tree comparison. Only a taken record there
    // counts, and it gives 10 to the last open record of its concept, if there is one.
    bool shared = false;
    for (size_t u : open)
      for (size_t c : context)
        if (records[u].conceptId == records[c].conceptId) shared = true;
    if (shared) {
      const TRecord* taken = nullptr;
      for (size_t c : context)
        if (IsTaken(records[c].mark)) taken = &records[c];
      if (taken == nullptr) return;
      for (size_t k = open.size(); k-- > 0;)
        if (records[open[k]].conceptId == taken->conceptId) {
          scores[k] += 10;
          break;
        }
      return;
    }
    const bool ambiguous =
        context.size() >= 2 || records[context[0]].mark == "A" || records[context[0]].mark == "T_A";
    for (size_t k = 0; k < open.size(); ++k) {
      const TRecord& u = records[open[k]];
      int64_t best = 0;
      for (size_t ci : context) {
        const TRecord& c = records[ci];
        const TConceptTree* us[] = {&u.info->up, &u.info->up, &u.info->down, &u.info->down};
        const TConceptTree* cs[] = {&c.info->up, &c.info->down, &c.info->up, &c.info->down};
        for (int p = 0; p < 4; ++p) {
          const TPairPrice pp = tree_.ComparePair(*us[p], *cs[p], u.conceptId, c.conceptId,
                                                  s_.LocalMarkPrice, s_.LocalTopPrice);
          int64_t v = pp.Price;
          if (pp.CodeA >= 1 && pp.CodeB >= 1) v -= s_.LocalBendPrice(pp.CodeA, pp.CodeB);
          // A neighbour that is itself uncertain counts for less: with PolysemyPrice 2 a price of
          // 6 becomes 3 by division or 4 by subtraction.
          if (ambiguous) {
            if (s_.SubtractPolysemy == 0)
              v = core::Round(static_cast<long double>(v) / s_.PolysemyPrice);
            else
              v -= s_.PolysemyPrice;
          }
          best = std::max(best, std::max<int64_t>(0, v));
        }
      }
      scores[k] += best;
    }
  }

  // One side of the window scan; step is -1 (backward) or +1 (forward).
  void Scan(size_t origin, int step, int& cursor, const std::vector<size_t>& open,
            std::vector<int64_t>& scores) {
    const int64_t n = static_cast<int64_t>(records.size());
    const int64_t edge = step < 0 ? 0 : n - 1;
    // Neighbours are gathered into one context until the key changes. With Window 1 and keys 5, 9,
    // 9, 12, a forward scan from 5 reads both 9s and the 12; the 12 ends the context, the two 9s
    // are scored together, and the 12 is dropped on return with cursor at 4.
    std::vector<size_t> context;
    bool hasKey = false;
    int32_t prevKey = 0;
    for (int rep = 1; rep <= s_.Window; ++rep) {
      while (true) {
        const int64_t idx = static_cast<int64_t>(origin) + step * cursor;
        if (idx < 0 || idx >= n) break;
        const TRecord& r = records[static_cast<size_t>(idx)];
        ++cursor;
        if (hasKey && r.key != prevKey) {
          ScoreContext(open, scores, context);
          context.clear();
          context.push_back(static_cast<size_t>(idx));
          prevKey = r.key;
          break;
        }
        context.push_back(static_cast<size_t>(idx));
        prevKey = r.key;
        hasKey = true;
        if (idx == edge && rep < s_.Window) {
          ScoreContext(open, scores, context);
          context.clear();
          hasKey = false;
          break;
        }
      }
    }
  }

  // The chosen index into open, or -1.
  int Decide(const std::vector<size_t>& open, const std::vector<int64_t>& scores, int j) const {
    if (open.size() == 1) return scores[0] > s_.LocalAThreshold ? 0 : -1;
    const int64_t top = *std::max_element(scores.begin(), scores.end());
    const int m = s_.LocalMThreshold;
    std::vector<size_t> q;
    for (size_t k = 0; k < scores.size(); ++k)
      if (scores[k] == top) q.push_back(k);
    if (top <= m) return -1;
    if (q.size() == 1) {
      if (j >= 2) return static_cast<int>(q[0]);
      // With a threshold of 3, scores of 12 and 10 stay undecided in the first pass, since a lead
      // of 2 is too small; the second pass takes the 12.
      for (size_t k = 0; k < scores.size(); ++k)
        if (scores[k] < top && top - scores[k] <= m) return -1;
      return static_cast<int>(q[0]);
    }
    if (j < 2) return -1;
    // A tie goes to the concept whose down tree holds the other tied ones; without such a concept
    // nothing is chosen.
    for (size_t a : q) {
      const TConceptTree& lower = records[open[a]].info->down;
      bool all = true;
      for (size_t b : q)
        if (b != a && lower.IndexOf(records[open[b]].conceptId) < 0) all = false;
      if (all) return static_cast<int>(a);
    }
    return -1;
  }

  void HandleGroup(size_t s, size_t e) {
    std::vector<size_t> open;
    for (size_t i = s; i <= e; ++i)
      if (!IsTaken(records[i].mark)) open.push_back(i);
    if (open.empty()) return;
    std::vector<int64_t> scores(open.size(), 0);
    int j = 0, b = 1, f = 1, chosen = -1;
    while (true) {
      // A lone candidate with a global score above the threshold skips the scan, so j stays 0 and
      // no second pass follows.
      if (open.size() >= 2 || records[open[0]].info->globalScore <= s_.GlobalAThreshold) {
        ++j;
        // A scan that read nothing leaves its cursor at 1, and the step back below makes that 0,
        // which is the group's own record. Setting it to 1 keeps the group out of its own context.
        if (j == 2 && b == 0) b = 1;
        if (j == 2 && f == 0) f = 1;
        Scan(s, -1, b, open, scores);
        Scan(e, +1, f, open, scores);
      }
      // Added once only, since the scores carry over into the second pass.
      if (j < 2)
        for (size_t k = 0; k < open.size(); ++k) scores[k] += records[open[k]].info->globalScore;
      chosen = Decide(open, scores, j);
      if (chosen < 0 && j == 1 && open.size() >= 2 && s_.DynamicWindow == 0) {
        // Steps back over the record that ended the last scored context, so that the second pass
        // reads it again as the start of its own context.
        --b;
        --f;
        continue;
      }
      break;
    }
    if (j == 2 || chosen >= 0 || open.size() == 1) {
      // The marks hold the outcome: a chosen "A" becomes "T_A", and a "T_A" that was not chosen
      // goes back to "A".
      for (size_t k = 0; k < open.size(); ++k) {
        std::string& mark = records[open[k]].mark;
        const bool startsT = !mark.empty() && mark[0] == 'T';
        if (static_cast<int>(k) == chosen) {
          if (!startsT) mark.insert(0, "T_");
        } else if (startsT) {
          mark.erase(0, std::min<size_t>(2, mark.size()));
        }
      }
    }
  }

  const TThesTree& tree_;
  const TPolysemySettings& s_;
};

}  // namespace

core::TPolysemyCandidateStream TOutStat::Resolve(
    const core::TPolysemyCandidateStream& request) const {
  TScoring scoring(*tree_, settings_);
  scoring.Read(request);
  scoring.GlobalScores();
  scoring.LocalStage();
  core::TPolysemyCandidateStream response = request;
  // Marks are matched by position alone, so these loops must visit the candidates in the same
  // order as Read.
  size_t i = 0;
  for (auto& e : response.Entries)
    for (auto& v : e.Variants)
      for (auto& c : v.Candidates) c.Mark = scoring.records[i++].mark;
  return response;
}

}  // namespace polysemy
