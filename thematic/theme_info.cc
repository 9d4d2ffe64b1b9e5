/*
 * Turns the lemma entries of a text, or of a byte range of it, into concept frequencies, thematic
 * nodes, main and local themes and scored rubrics. The constructor runs the whole analysis as a
 * chain of stages that pass results through FConcInfo, FThemes and FRubricators, so the order of
 * the stages matters. Occurrences are counted first, then neighbourhoods, then concepts are
 * grouped into linked nodes, the nodes are graded by weight, and the weights become relevance
 * values and rubric scores. Items and the node sets use indexes into the concept list, while
 * TextRelIds and RelIds hold concept ids, so FConcepts converts between the two.
 */
#include "thematic/theme_info.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "core/console.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/round_up.h"
#include "core/typed_list.h"
#include "thematic/concept_index.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy_vocs.h"

namespace thematic {

// The messages are spelled as byte escapes, so the bytes printed do not depend on how the source
// file or the compiler encodes text. The constructor's guard prints one when its stage throws.
const char kTextRelError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF \xE8\xED\xE4\xE5\xEA\xF1\xE0 "
    "\xF2\xE5\xEA\xF1\xF2\xEE\xE2\xEE\xE9 \xF1\xE2\xFF\xE7\xED\xEE\xF1\xF2\xE8!";
const char kNodesError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xE8\xE8 "
    "\xF3\xE7\xEB\xEE\xE2!";
const char kThemesError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xE8\xE8 \xF2\xE5\xEC!";
const char kPseudoThemesError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xE8\xE8 "
    "\xEF\xF1\xE5\xE2\xE4\xEE-\xF2\xE5\xEC!";

const char kRubricsError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEA\xEB\xE0\xF1\xF1\xE8\xF4\xE8\xEA\xE0\xF6\xE8\xE8!";
const char kTreesError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEF\xEE\xF1\xF2\xEE\xE5\xED\xE8\xE8 "
    "\xE4\xE5\xF0\xE5\xE2\xFC\xE5\xE2!";
const char kAnnotationError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xF1\xEE\xF1\xF2\xE0\xE2\xEB\xE5\xED\xE8\xE8 "
    "\xE0\xED\xED\xEE\xF2\xE0\xF6\xE8\xE8!";
const char kThematicAnnotationError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xF1\xEE\xF1\xF2\xE0\xE2\xEB\xE5\xED\xE8\xE8 "
    "\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xEE\xE9 \xE0\xED\xED\xEE\xF2\xE0\xF6\xE8\xE8!";

namespace {

// Packs an ordered pair into one map key: Key(1, 2) is 0x0000000100000002 and Key(2, 1) is a
// different key. The casts through uint32_t keep a negative b from spreading its sign bits over
// the half that holds a.
uint64_t Key(int32_t a, int32_t b) {
  return static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
}

// Position of v in an ascending vector, inserted when absent; fresh tells.
size_t SortedInsert(std::vector<int32_t>& v, int32_t x, bool& fresh) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  fresh = it == v.end() || *it != x;
  // The insertion moves every later element up by one, so a caller with parallel vectors must
  // insert into them at the returned position too, or the columns drift apart.
  if (fresh) it = v.insert(it, x);
  return static_cast<size_t>(it - v.begin());
}

// Binary search, so v must be ascending; an absent value gives -1.
int32_t SortedFind(const std::vector<int32_t>& v, int32_t x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  return it != v.end() && *it == x ? static_cast<int32_t>(it - v.begin()) : -1;
}

}  // namespace

// One set shared by all instances. A code put here makes the stage with that code throw in every
// later construction until the set is cleared.
std::set<int32_t>& TThemInfo::TEST_FailStages() {
  static std::set<int32_t> stages;
  return stages;
}

// A stage that throws does not end the run: later stages still work on whatever was left behind,
// and Code keeps the code of the last failure. With stages 1030 and 1045 failing, Code ends as
// 1045; it stays 0 when none fails.
TThemInfo::TThemInfo(const TLemEntrys& LemEntrys, const TConcepts& Concepts, int32_t BegPos,
                     int32_t EndPos, const TIniParam& IniParam, TQuorvyVocs& Vocs, int32_t& Code)
    : FLemEntrys(LemEntrys), FConcepts(Concepts), FIniParam(IniParam) {
  Code = 0;
  FConcInfo.Count = Concepts.FCount();
  FConcInfo.Items.resize(static_cast<size_t>(FConcInfo.Count));
  auto guard = [&](int32_t code, const char* message, auto&& fn) {
    try {
      // Thrown before fn runs, so an injected failure leaves the stage's output untouched instead
      // of half built.
      if (TEST_FailStages().count(code) != 0) throw core::Exception("test failure");
      fn();
    } catch (...) {
      Code = code;
      if (message != nullptr && core::IsConsoleProgram()) std::cout << message << std::endl;
    }
  };
  guard(1010, nullptr, [&] { Statistics(BegPos, EndPos); });
  guard(1020, kTextRelError, [&] { TextConnectivity(); });
  guard(1030, kNodesError, [&] { MakeNodes(); });
  guard(1040, kThemesError, [&] { MakeThemes(); });
  guard(1045, kPseudoThemesError, [&] { MakePseudoThemes(); });
  guard(1050, kRubricsError, [&] { MakeRubrics(Vocs); });
  guard(1060, kTreesError, [&] { MakeTrees(Vocs); });
  // A failed annotation leaves none rather than a part of one.
  guard(1070, kAnnotationError, [&] {
    try {
      MakeAnnotation();
    } catch (...) {
      FAnnotation = {};
      throw;
    }
  });
  guard(1080, kThematicAnnotationError, [&] { MakeThematicAnnotation(); });
  guard(1080, kThematicAnnotationError, [&] { MakeKeyWords(); });
}

// Looks up with find and treats a missing pair as 0, so asking about a pair adds no entry and the
// map holds just the pairs that occur.
int32_t TThemInfo::SentRelOf(int32_t A, int32_t B) const {
  auto it = FConcInfo.SentRel.find(Key(A, B));
  return it == FConcInfo.SentRel.end() ? 0 : it->second;
}

// A and B are both indexes, but the neighbour list is sorted by concept id, so B is translated
// through FIds before the search.
int32_t TThemInfo::TextRelOf(int32_t A, int32_t B) const {
  const TConcItem& a = FConcInfo.Items[static_cast<size_t>(A)];
  int32_t p = SortedFind(a.TextRelIds, FConcepts.FIds[static_cast<size_t>(B)]);
  return p < 0 ? 0 : a.TextRelCnt[static_cast<size_t>(p)];
}

void TThemInfo::Statistics(int32_t BegPos, int32_t EndPos) {
  TConcInfo& ci = FConcInfo;
  for (const TLemEntry& e : FLemEntrys.FItems) {
    // -1 leaves that side open. Otherwise an entry must lie wholly inside the range: with 0 and 3,
    // an entry at 0..3 counts and one at 5..8 does not.
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    // An entry without a selected reading and concept is left out of the frequencies and of the
    // occurrence sequence.
    if (e.SelTE < 0 || e.SelConcept < 0) continue;
    const int32_t id =
        e.TextEntries[static_cast<size_t>(e.SelTE)].Concepts[static_cast<size_t>(e.SelConcept)].Id;
    const int32_t a = FConcepts.IndexOf(id);
    if (a < 0) continue;
    // Concepts of a no-junction domain still count towards Freq, but take no place in the
    // occurrence sequence. Distances measured in occurrences therefore skip over them. The three
    // Occ vectors must grow together, since they are read with one index.
    if (!FIniParam.IsNoJunctionDomain(FConcepts.FItems[static_cast<size_t>(a)].Domain)) {
      ci.OccIds.push_back(id);
      ci.OccSents.push_back(e.Sentence);
      ci.OccIdx.push_back(a);
    }
    ci.Items[static_cast<size_t>(a)].Absent = false;
    ++ci.Items[static_cast<size_t>(a)].Freq;
  }
  int64_t sum = 0;
  int32_t with = 0;
  for (const TConcItem& it : ci.Items) {
    ci.MaxFreq = std::max(ci.MaxFreq, it.Freq);
    sum += it.Freq;
    with += it.Freq > 0;
  }
  // The average runs over the concepts that occur, not over the whole list: ten occurrences of
  // four concepts give 2.5. The fallback of 1.0 avoids a division by zero when the range holds
  // nothing.
  ci.AvgFreq = with > 0 ? static_cast<double>(sum) / with : 1.0;
}

// Builds two separate measures. Pairs at most TextRelStep occurrences apart go to the TextRel
// lists; pairs farther apart, but within SentRelStep sentences, go to SentRel. For A X X X B with
// steps 3 and 7, A gets X with count 3, and A and B, four occurrences apart, gain a sentence
// relation if B is in sentence 9 and A in 2, but not if B is in sentence 10.
void TThemInfo::TextConnectivity() {
  TConcInfo& ci = FConcInfo;
  const int32_t n = static_cast<int32_t>(ci.OccIds.size());
  const int32_t w = FIniParam.TextRelStep;
  const int32_t s = FIniParam.SentRelStep;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = ci.OccIdx[static_cast<size_t>(i)];
    TConcItem& item = ci.Items[static_cast<size_t>(a)];
    // Looks both ways but updates only the concept at i; the other concept gets its count when the
    // outer loop reaches j. That keeps the counts symmetric.
    for (int32_t j = std::max(i - w, 0); j <= std::min(i + w, n - 1); ++j) {
      const int32_t id = ci.OccIds[static_cast<size_t>(j)];
      if (id == ci.OccIds[static_cast<size_t>(i)]) continue;
      bool fresh = false;
      size_t p = SortedInsert(item.TextRelIds, id, fresh);
      if (fresh) {
        // The three TextRel vectors are columns of one table ordered by id, so the count and the
        // index go in at the same position as the id.
        item.TextRelCnt.insert(item.TextRelCnt.begin() + static_cast<std::ptrdiff_t>(p), 1);
        item.TextRelIdx.insert(item.TextRelIdx.begin() + static_cast<std::ptrdiff_t>(p),
                               FConcepts.IndexOf(id));
      } else {
        ++item.TextRelCnt[p];
      }
    }
    // Stops at the first occurrence past the sentence limit, which relies on the occurrences being
    // in sentence order.
    for (int32_t j = i;
         j < n && ci.OccSents[static_cast<size_t>(j)] <= ci.OccSents[static_cast<size_t>(i)] + s;
         ++j) {
      const int32_t b = ci.OccIdx[static_cast<size_t>(j)];
      // Closer pairs were already counted above, so one pair of occurrences never feeds both
      // measures. This scan only looks forward, hence the two keys, which let SentRelOf answer in
      // either order.
      if (j > i + w && a != b) {
        ++ci.SentRel[Key(a, b)];
        ++ci.SentRel[Key(b, a)];
      }
    }
  }
}

// Tries to make concept z the centre of a node and to gather its related concepts around it. State
// 0 means free, 1 a centre and 2 attached to one. As a concept leaves state 0 only once, the order
// of the calls decides who gets a concept, and repeated calls for the same z do nothing.
void TThemInfo::TryNode(int32_t z) {
  TConcInfo& ci = FConcInfo;
  TConcItem& zi = ci.Items[static_cast<size_t>(z)];
  const TTextConcept& zc = FConcepts.FItems[static_cast<size_t>(z)];
  if (zi.Absent || zi.State != 0) return;
  bool stopped = false;
  for (int32_t k = 0; k < FIniParam.StopIds.Count(); ++k)
    stopped = stopped || FIniParam.StopIds.Get(k) == zc.Id;
  // A stop-listed concept may still be a centre if it is frequent enough. With a parameter of 3
  // and frequency 6, an average of 2.0 lets it pass (6 is not below 6), while 2.5 rejects it (6 is
  // below 7.5).
  if (stopped && zi.Freq < FIniParam.StopListParam * ci.AvgFreq) return;
  if (!FIniParam.IsCenterAllowedDomain(zc.Domain)) return;
  std::vector<bool> attached(zc.RelIds.size(), false);
  auto attach = [&](size_t k, int32_t r) {
    TConcItem& ri = ci.Items[static_cast<size_t>(r)];
    attached[k] = true;
    // Setting state 2 makes the concept unusable for later nodes, so it belongs to one node at
    // most.
    ri.State = 2;
    ++ri.NodeRefs;
    ri.Nodes.push_back(z);
    bool fresh = false;
    size_t p = SortedInsert(zi.RelIds, zc.RelIds[k], fresh);
    if (fresh) {
      zi.RelKinds.insert(zi.RelKinds.begin() + static_cast<std::ptrdiff_t>(p), zc.RelKinds[k]);
      zi.RelMarks.insert(zi.RelMarks.begin() + static_cast<std::ptrdiff_t>(p), zc.RelMarks[k]);
    }
  };
  auto usable = [&](int32_t r) {
    const TConcItem& ri = ci.Items[static_cast<size_t>(r)];
    return r >= 0 && ri.Freq > 0 && !ri.Absent && ri.State == 0;
  };
  bool any = false;
  for (size_t k = 0; k < zc.RelIds.size(); ++k) {
    const int32_t r = FConcepts.IndexOf(zc.RelIds[k]);
    if (r < 0 || r == z || !usable(r)) continue;
    const int32_t sr = SentRelOf(r, z), tr = TextRelOf(r, z);
    // The concepts must meet at a distance, and either hardly ever side by side or less often
    // there than at a distance. sr 3 with tr 2 attaches, sr 1 with tr 1 attaches, sr 2 with tr 2
    // does not.
    if (sr > 0 && (tr <= 1 || tr < sr)) {
      attach(k, r);
      any = true;
    }
  }
  // The second pass takes related concepts that show practically no contact with z. It runs only
  // if the first pass attached something, so such concepts alone cannot form a group.
  if (any) {
    for (size_t k = 0; k < zc.RelIds.size(); ++k) {
      const int32_t r = FConcepts.IndexOf(zc.RelIds[k]);
      if (r < 0 || r == z || attached[k] || !usable(r)) continue;
      if (SentRelOf(r, z) == 0 && TextRelOf(r, z) <= 1) attach(k, r);
    }
  }
  zi.State = 1;
  // The centre lists itself as its node, so the linking in MakeNodes can treat centres and
  // attached concepts alike. A node with no attached concepts is valid.
  zi.Nodes.push_back(z);
  FThemes.Nodes.insert(z);
}

void TThemInfo::MakeNodes() {
  TConcInfo& ci = FConcInfo;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < ci.Count; ++i)
    if (ci.Items[static_cast<size_t>(i)].Freq > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return ci.Items[static_cast<size_t>(a)].Freq > ci.Items[static_cast<size_t>(b)].Freq;
  });
  // The concepts of the first five occurrences get the first choice of related concepts, ahead of
  // more frequent ones. The frequency pass then offers every occurring concept; equal frequencies
  // keep index order.
  for (size_t k = 0; k < ci.OccIdx.size() && k < 5; ++k) TryNode(ci.OccIdx[k]);
  for (int32_t z : order) TryNode(z);
  // Links between the nodes of concepts that are text relations.
  for (int32_t i = 0; i < ci.Count; ++i) {
    const TConcItem& it = ci.Items[static_cast<size_t>(i)];
    if (it.Freq <= 0 || it.Absent) continue;
    for (size_t t = 0; t < it.TextRelIds.size(); ++t) {
      const int32_t j = it.TextRelIdx[t];
      if (j < 0) continue;
      const TConcItem& jt = ci.Items[static_cast<size_t>(j)];
      if (jt.Freq <= 0 || jt.Absent) continue;
      // Each neighbour count is credited to the link from the node of i to the node of j; pairs
      // inside one node are skipped. Because the counts are symmetric, the opposite link gets the
      // same sum when i and j change places.
      const int32_t k = it.TextRelCnt[t];
      for (int32_t x : it.Nodes) {
        for (int32_t y : jt.Nodes) {
          if (y == x) continue;
          TConcItem& xi = ci.Items[static_cast<size_t>(x)];
          bool fresh = false;
          size_t p = SortedInsert(xi.Links, y, fresh);
          if (fresh)
            xi.LinkWeights.insert(xi.LinkWeights.begin() + static_cast<std::ptrdiff_t>(p), k);
          else
            xi.LinkWeights[p] += k;
        }
      }
    }
  }
  // MakeThemes removes nodes from Nodes as it places them, so the complete set is saved first for
  // the later stages.
  FThemes.AllNodes = FThemes.Nodes;
  for (int32_t x : FThemes.Nodes) {
    TConcItem& xi = ci.Items[static_cast<size_t>(x)];
    for (size_t l = 0; l < xi.Links.size(); ++l) {
      int32_t& w = xi.LinkWeights[l];
      // Halving rounds up, so a raw weight of 5 becomes 3 and 1 stays 1; no existing link drops to
      // zero. The ends of the heaviest link become the main nodes, and links that tie with it add
      // theirs.
      w = core::RoundUpInt(w / 2.0);
      if (w > ci.MaxLinkWeight) {
        ci.MaxLinkWeight = w;
        FThemes.MainNodes.clear();
        FThemes.MainNodes.insert(x);
        FThemes.MainNodes.insert(xi.Links[l]);
      } else if (w == ci.MaxLinkWeight) {
        FThemes.MainNodes.insert(x);
        FThemes.MainNodes.insert(xi.Links[l]);
      }
    }
  }
  // With a maximum of 1 all links tie, and every linked node would be main. Clearing before each
  // insertion leaves just the two ends of the last link walked, in ascending node order.
  if (ci.MaxLinkWeight == 1) {
    FThemes.MainNodes.clear();
    for (int32_t x : FThemes.Nodes) {
      const TConcItem& xi = ci.Items[static_cast<size_t>(x)];
      for (size_t l = 0; l < xi.Links.size(); ++l)
        if (xi.LinkWeights[l] == 1) {
          FThemes.MainNodes.clear();
          FThemes.MainNodes.insert(x);
          FThemes.MainNodes.insert(xi.Links[l]);
        }
    }
  }
}

void TThemInfo::MakeThemes() {
  TConcInfo& ci = FConcInfo;
  TThemes& th = FThemes;
  auto item = [&](int32_t i) -> TConcItem& { return ci.Items[static_cast<size_t>(i)]; };
  // From here on Nodes holds only the nodes not yet placed; each step below moves nodes out of it
  // into MainNodes or LocalNodes.
  for (int32_t m : th.MainNodes) th.Nodes.erase(m);
  std::vector<int32_t> cands;
  for (int32_t x : th.Nodes)
    if (item(x).Links.size() > 1) cands.push_back(x);
  std::stable_sort(cands.begin(), cands.end(), [&](int32_t a, int32_t b) {
    if (item(a).Links.size() != item(b).Links.size())
      return item(a).Links.size() > item(b).Links.size();
    return item(a).Freq > item(b).Freq;
  });
  auto linked = [&](int32_t x, int32_t y) { return SortedFind(item(x).Links, y) >= 0; };
  // A candidate must be linked to every main node, including those accepted a moment ago. The
  // sorting above therefore matters: better linked, then more frequent, candidates set the
  // condition for the rest.
  for (int32_t c : cands) {
    bool all = true;
    for (int32_t m : th.MainNodes) all = all && linked(c, m);
    if (all) {
      th.MainNodes.insert(c);
      th.Nodes.erase(c);
    }
  }
  // Without main nodes, frequency decides: a node's own occurrences plus those of its attached
  // concepts are compared with a share of the word count of the whole text, not of the selected
  // range. With 100 words and a factor of 0.25, a total of 26 passes and 25 does not.
  if (th.MainNodes.empty()) {
    const double words = FLemEntrys.FWordsCount;
    for (auto it = th.Nodes.begin(); it != th.Nodes.end();) {
      const int32_t x = *it;
      int64_t m = item(x).Freq;
      for (int32_t r : item(x).RelIds) {
        int32_t ri = FConcepts.IndexOf(r);
        if (ri >= 0) m += item(ri).Freq;
      }
      if (m > words * FIniParam.MainFreqFactor) {
        th.MainNodes.insert(x);
        it = th.Nodes.erase(it);
      } else if (m > words * FIniParam.LocalFreqFactor) {
        th.LocalNodes.insert(x);
        it = th.Nodes.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (th.MainNodes.size() < 3 && FIniParam.AddThemes) {
    for (auto it = th.Nodes.begin(); it != th.Nodes.end();) {
      size_t into = 0;
      for (int32_t y : item(*it).Links) into += th.MainNodes.count(y);
      // The threshold grows with each promotion, since a new main node must be linked to by the
      // next one. The limit of three is tested once before the loop, so more than three can
      // result. If there is still no main node, 0 >= 0 promotes the first node left.
      if (into >= th.MainNodes.size()) {
        th.MainNodes.insert(*it);
        it = th.Nodes.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto it = th.Nodes.begin(); it != th.Nodes.end();) {
    size_t into = 0;
    for (int32_t y : item(*it).Links) into += th.MainNodes.count(y);
    if (into >= 2) {
      th.LocalNodes.insert(*it);
      it = th.Nodes.erase(it);
    } else {
      ++it;
    }
  }
  auto attached = [&](int32_t x) {
    std::vector<int32_t> out;
    for (int32_t r : item(x).RelIds) {
      int32_t ri = FConcepts.IndexOf(r);
      if (ri >= 0) out.push_back(ri);
    }
    return out;
  };
  // A concept may receive its group weight before or after its own turn in this loop. The
  // comparisons keep both orders equal: an attached concept already at 0.5 or 0.3 is not lowered
  // to 0.2, and one at 0.2 is raised later. The limits lie between the weights so that rounding of
  // the literals does not matter.
  for (int32_t i = 0; i < ci.Count; ++i) {
    TConcItem& it = item(i);
    if (th.MainNodes.count(i) != 0) {
      it.Weight = 0.9;
      for (int32_t a : attached(i)) item(a).Weight = 0.5;
    } else if (th.LocalNodes.count(i) != 0) {
      it.Weight = 0.6;
      for (int32_t a : attached(i))
        if (item(a).Weight < 0.31) item(a).Weight = 0.3;
    } else if (!it.Absent && it.Freq > 0) {
      if (it.Weight < 0.21) it.Weight = 0.2;
    } else {
      it.Weight = it.Freq < 1 ? 0 : 0.1;
    }
  }
  th.TotalFreq = 0;
  th.WeightedCount = 0;
  for (const TConcItem& it : ci.Items) {
    th.TotalFreq += it.Freq;
    th.WeightedCount += it.Weight > 0.29;
  }
  // Scans every reading of every entry, also unselected ones and those outside the range, for main
  // centres and their attached concepts. The exact test against 0.5 works because that value is
  // assigned as a literal and is exact in binary.
  for (const TLemEntry& e : FLemEntrys.FItems)
    for (const TTextEntry& te : e.TextEntries)
      for (const TSynConcept& c : te.Concepts) {
        const int32_t i = FConcepts.IndexOf(c.Id);
        if (i < 0) continue;
        TConcItem& it = item(i);
        if ((it.Weight > 0.89 || it.Weight == 0.5) && it.FirstSent == -1) it.FirstSent = e.Sentence;
      }
  std::set<int32_t> placed;
  // A row starts with its centre, followed by the attached concepts in descending index order.
  // Main rows are built first, so that local rows can leave out concepts already shown in one.
  auto row = [&](int32_t x, bool skip_placed) {
    std::vector<int32_t> r{x};
    std::vector<int32_t> members = attached(x);
    std::sort(members.rbegin(), members.rend());
    for (int32_t m : members)
      if (!skip_placed || placed.count(m) == 0) r.push_back(m);
    return r;
  };
  for (int32_t x : th.MainNodes) {
    th.MainThemes.push_back(row(x, false));
    placed.insert(th.MainThemes.back().begin(), th.MainThemes.back().end());
  }
  for (int32_t x : th.LocalNodes) th.LocalThemes.push_back(row(x, true));
  for (int32_t i = 0; i < ci.Count; ++i)
    if (item(i).Weight < 0.21 && !item(i).Absent && item(i).Freq > 0) th.OtherConcepts.push_back(i);
}

void TThemInfo::MakePseudoThemes() {
  TThemes& th = FThemes;
  // One row per node, in the ascending order of AllNodes; ConceptRelevance pairs row k with the
  // k-th node.
  th.PseudoThemes.assign(th.AllNodes.size(), {});
  try {
    const std::vector<int32_t> nodes(th.AllNodes.begin(), th.AllNodes.end());
    for (int32_t i = 0; i < FConcInfo.Count; ++i) {
      if (!FIniParam.IsNoJunctionDomain(FConcepts.FItems[static_cast<size_t>(i)].Domain)) continue;
      const TConcItem& it = FConcInfo.Items[static_cast<size_t>(i)];
      std::vector<size_t> order(it.TextRelIds.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (it.TextRelCnt[a] != it.TextRelCnt[b]) return it.TextRelCnt[a] < it.TextRelCnt[b];
        return a > b;
      });
      for (size_t t = 0; t < 2 && t < order.size(); ++t) {
        const int32_t j = it.TextRelIdx[order[order.size() - 1 - t]];
        auto pos = std::lower_bound(nodes.begin(), nodes.end(), j);
        if (pos == nodes.end() || *pos != j) continue;
        th.PseudoThemes[static_cast<size_t>(pos - nodes.begin())].push_back(i);
        auto o = std::find(th.OtherConcepts.begin(), th.OtherConcepts.end(), i);
        if (o != th.OtherConcepts.end()) th.OtherConcepts.erase(o);
      }
    }
  } catch (...) {
  }
}

void TThemInfo::ConceptRelevance() {
  TConcInfo& ci = FConcInfo;
  const std::vector<int32_t> all_nodes(FThemes.AllNodes.begin(), FThemes.AllNodes.end());
  // The pseudo-theme rows holding each concept, found once: walking every
  // row for every concept would grow with the square of the nodes.
  std::unordered_map<int32_t, std::vector<size_t>> rows_of;
  for (size_t row = 0; row < FThemes.PseudoThemes.size() && row < all_nodes.size(); ++row)
    for (int32_t member : FThemes.PseudoThemes[row]) {
      auto& rows = rows_of[member];
      if (rows.empty() || rows.back() != row) rows.push_back(row);
    }
  for (int32_t c = 0; c < ci.Count; ++c) {
    TConcItem& it = ci.Items[static_cast<size_t>(c)];
    if (it.Freq == 0) {
      it.Mju = 0;
      continue;
    }
    // Weights are turned into whole levels so that a switch can select the configured maximum: 0.9
    // gives 9 and 0.5 gives 5.
    int32_t level = core::RoundUpInt(it.Weight * 10);
    double v = it.Weight * 10;
    auto found = rows_of.find(c);
    if (found != rows_of.end()) {
      for (size_t row : found->second) {
        const double nv = ci.Items[static_cast<size_t>(all_nodes[row])].Weight * 10;
        if (nv > v) {
          v = nv;
          level = core::RoundUpInt(v);
          if (level == 9)
            level = 5;
          else if (level == 6)
            level = 3;
        }
      }
    }
    double r = 0;
    switch (level) {
      case 9:
        r = FIniParam.MaxMainCenter;
        break;
      case 6:
        r = FIniParam.MaxLocalCenter;
        break;
      case 5:
        r = FIniParam.MaxMainLine;
        break;
      case 3:
        r = FIniParam.MaxLocalLine;
        break;
      case 2:
        r = FIniParam.MaxMentioned;
        break;
      case 1:
        r = FIniParam.MaxAmbigious;
        break;
      default:
        r = 0;
    }
    // Seven tenths come from the level and up to three tenths from frequency. With r 1, Freq 4 and
    // MaxFreq 4 this is 0.7 + 0.3 * 4 / 6 = 0.9, so Rank is 90. Adding 2 keeps the divisor above
    // zero and the frequency part below its full share.
    double m = static_cast<double>(0.7L * r + 0.3L * it.Freq / (ci.MaxFreq + 2));
    if (m > FIniParam.MjuLimit) m = FIniParam.MjuLimit;
    it.Rank = std::min(core::RoundUpInt(m * 100), 95);
    // Mju only rises, so a second call keeps the higher value, while Rank follows the latest
    // calculation.
    if (m > it.Mju) it.Mju = m;
  }
}

void TThemInfo::MakeRubrics(TQuorvyVocs& Vocs) {
  // Must come first, as the rubric scores below are built from Mju.
  ConceptRelevance();
  TConcInfo& ci = FConcInfo;
  TRubricators& out = FRubricators;
  const auto& dets = FIniParam.RubricatorDets;
  out.Count = static_cast<int32_t>(dets.size());
  // Sized before the loop, so if a formula throws halfway, Count still matches Items and the
  // rubricators not reached remain default entries.
  out.Items.assign(dets.size(), {});
  for (size_t k = 0; k < dets.size(); ++k) {
    const RubricatorDet& d = dets[k];
    const int32_t R = d.RubricatorId;
    out.Log.push_back("RubricatorId=" + std::to_string(R));
    out.Log.push_back("");
    out.Log.push_back("MaxRel=" + std::to_string(ci.MaxLinkWeight));
    // Concept rubrics whose required concepts (if any) occur in the text.
    std::set<int32_t> cr;
    std::map<int32_t, std::set<int32_t>> concepts_of;  // concept rubric -> concept ids
    std::map<int32_t, double> mju_of;
    for (int32_t c = 0; c < ci.Count; ++c) {
      if (ci.Items[static_cast<size_t>(c)].Freq <= 0) continue;
      const int32_t id = FConcepts.FIds[static_cast<size_t>(c)];
      core::TIntegerList rubrics;
      rubrics.SetSorted(true);
      Vocs.GetConceptRubrics(R, id, rubrics);
      for (int32_t i = 0; i < rubrics.Count(); ++i) {
        const int32_t u = rubrics.Get(i);
        core::TIntegerList required;
        if (Vocs.GetRubricConjConcepts(R, u, required)) {
          // One of the required concepts is enough. The test asks the concept list rather than
          // Freq, so a concept that occurs only outside the selected range also satisfies it.
          bool any = false;
          for (int32_t q = 0; q < required.Count(); ++q)
            any = any || FConcepts.IndexOf(required.Get(q)) >= 0;
          if (!any) continue;
        }
        cr.insert(u);
        concepts_of[u].insert(id);
        double& m = mju_of[u];
        // A concept rubric is as relevant as its strongest concept; further concepts do not add
        // up.
        m = std::max(m, ci.Items[static_cast<size_t>(c)].Mju);
      }
    }
    std::set<int32_t> fr;
    for (int32_t u : cr) {
      core::TIntegerList f;
      Vocs.GetRubricConjIds(R, u, f);
      for (int32_t i = 0; i < f.Count(); ++i) fr.insert(f.Get(i));
    }
    // Sums the neighbour counts between the concepts of two concept rubrics. A concept they share
    // adds nothing, as no concept is its own neighbour. Each call that gets past the first test
    // also writes a log line, so an extra call changes the log.
    auto tr = [&](int32_t x, int32_t y) {
      if (x == y || cr.count(x) == 0 || cr.count(y) == 0) return 0;
      int32_t sum = 0;
      for (int32_t a : concepts_of[x]) {
        const int32_t ai = FConcepts.IndexOf(a);
        if (ai < 0) continue;
        const TConcItem& it = ci.Items[static_cast<size_t>(ai)];
        for (int32_t b : concepts_of[y]) {
          int32_t p = SortedFind(it.TextRelIds, b);
          if (p >= 0) sum += it.TextRelCnt[static_cast<size_t>(p)];
        }
      }
      out.Log.push_back("D1=" + std::to_string(x) + ";D2=" + std::to_string(y) +
                        " TR=" + std::to_string(sum));
      return sum;
    };
    auto lines_of = [&](int32_t f) {
      core::TStringList marks;
      Vocs.GetRubricMarks(R, f, marks);
      std::vector<std::string> lines;
      for (int32_t i = 0; i < marks.Count(); ++i) lines.push_back(marks[i]);
      // Each mark is one alternative of the rubric's formula. Sorting makes the log and the
      // reported disjuncts independent of the order in which the vocabulary returns them.
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    // Splits a formula at '&' and skips empty pieces, so "12&&7" gives 12 and 7, and an empty line
    // gives no ids. A piece that is not a number throws, which ends the whole rubric stage with
    // code 1050.
    auto ids_of = [](const std::string& line) {
      std::vector<int32_t> ids;
      size_t p = 0;
      while (p <= line.size()) {
        size_t e = line.find('&', p);
        if (e == std::string::npos) e = line.size();
        std::string piece = line.substr(p, e - p);
        if (!piece.empty()) {
          int32_t v = ParseIntOr(piece, INT32_MIN);
          if (v == INT32_MIN) throw core::Exception("Bad formula piece \"" + piece + "\"");
          ids.push_back(v);
        }
        p = e + 1;
      }
      return ids;
    };
    std::map<int32_t, int32_t> score;
    for (int32_t f : fr) {
      out.Log.push_back("");
      out.Log.push_back("R=" + std::to_string(f));
      out.Log.push_back("");
      int32_t best = 0;
      for (const std::string& line : lines_of(f)) {
        const std::vector<int32_t> ids = ids_of(line);
        const size_t n = ids.size();
        double dv = 0;
        if (n == 1) {
          dv = cr.count(ids[0]) != 0 ? mju_of[ids[0]] : 0;
          out.Log.push_back("S:" + std::to_string(ids[0]) + ":" + core::FloatToStr(dv));
        } else {
          out.Log.push_back(line);
          bool all = true;
          for (int32_t u : ids) all = all && cr.count(u) != 0;
          float t = 0;
          // A conjunction scores only when all its parts were found, and n > 0 keeps an empty line
          // from dividing by zero.
          if (all && n > 0) {
            double s = 0;
            for (int32_t u : ids) s += mju_of[u];
            for (size_t a = 0; a < n; ++a)
              for (size_t b = a + 1; b < n; ++b) {
                const float q = std::min(static_cast<float>(tr(ids[a], ids[b])) /
                                             static_cast<float>(ci.MaxLinkWeight),
                                         1.0f) *
                                100.0f;
                t += static_cast<float>(core::RoundUp(q));
              }
            // Averages the n relevances and the n(n-1)/2 pair strengths. With relevances 0.6 and
            // 0.4, a pair count of 2 and MaxLinkWeight 4, the pair gives 50, so dv is (0.5 + 1.0)
            // / 3 = 0.5 and the score 50.
            dv = (t / 100.0 + s) / (static_cast<double>(n * (n - 1) / 2 + n));
          }
          out.Log.push_back("TRW=" + core::FloatToStr(t));
          out.Log.push_back("D:" + line + ":" + core::FloatToStr(dv));
        }
        // The alternatives compete: the best line gives the rubric's score, capped at 95 like the
        // concept ranks.
        best = std::max(best, std::min(core::RoundUpInt(dv * 100), 95));
      }
      score[f] = best;
    }
    out.Log.push_back("");
    // Chosen rubrics, best first; a new one goes before equal ranks.
    core::TIntegerList ids, ranks;
    const int32_t low = core::RoundUpInt(d.LowLimit * 100);
    for (int32_t f : fr) {
      // As fr is walked upwards, equal scores end in descending id order: rubrics 3 and 8, both at
      // 40, are listed as 8, 3.
      if (score[f] < low) continue;
      int32_t at = 0;
      while (at < ranks.Count() && ranks.Get(at) > score[f]) ++at;
      ids.Insert(at, f);
      ranks.Insert(at, score[f]);
    }
    if (d.Hierarchy && d.UpperRubrs) Vocs.AddUpperRubrics(R, ids, ranks);
    FIniParam.ApplyPostRubr(ids, ranks, static_cast<int32_t>(k));
    them::TRubricator& item = out.Items[k];
    item.Id = R;
    item.Name = d.RName;
    item.EngName = d.REngName;
    item.Count = ids.Count();
    for (int32_t i = 0; i < ids.Count(); ++i) {
      them::TRubric rb;
      rb.Id = ids.Get(i);
      Vocs.GetRubricName(rb.Name, R, rb.Id, FIniParam.Lang_Out != 'E');
      rb.Rank = ranks.Get(i);
      // The two calls above may leave a rubric in the list that was never scored here; it is
      // reported without disjuncts.
      if (fr.count(rb.Id) != 0) {
        for (const std::string& line : lines_of(rb.Id)) {
          them::TDisjunct dj;
          for (int32_t u : ids_of(line)) {
            them::TConjunct cj;
            cj.RubricId = u;
            // A part that was not found is still listed, with no concepts and Count 0, so the
            // report shows which part of the formula is unmet. The test also keeps operator[] from
            // adding empty map entries.
            if (cr.count(u) != 0) {
              cj.Mju = mju_of[u];
              cj.ConceptIds.assign(concepts_of[u].begin(), concepts_of[u].end());
            }
            cj.Count = static_cast<int32_t>(cj.ConceptIds.size());
            dj.Conjuncts.push_back(std::move(cj));
          }
          dj.Count = static_cast<int32_t>(dj.Conjuncts.size());
          rb.Disjuncts.push_back(std::move(dj));
        }
      }
      rb.Count = static_cast<int32_t>(rb.Disjuncts.size());
      item.Rubrics.push_back(std::move(rb));
    }
  }
}

}  // namespace thematic
