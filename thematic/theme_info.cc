#include "thematic/theme_info.h"

#include <algorithm>
#include <iostream>

#include "core/console.h"
#include "core/errors.h"
#include "core/round_up.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"

namespace thematic {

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

namespace {

uint64_t Key(int32_t a, int32_t b) {
  return static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
}

// Position of v in an ascending vector, inserted when absent; fresh tells.
size_t SortedInsert(std::vector<int32_t>& v, int32_t x, bool& fresh) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  fresh = it == v.end() || *it != x;
  if (fresh) it = v.insert(it, x);
  return static_cast<size_t>(it - v.begin());
}

int32_t SortedFind(const std::vector<int32_t>& v, int32_t x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  return it != v.end() && *it == x ? static_cast<int32_t>(it - v.begin()) : -1;
}

}  // namespace

std::set<int32_t>& TThemInfo::TEST_FailStages() {
  static std::set<int32_t> stages;
  return stages;
}

TThemInfo::TThemInfo(const TLemEntrys& LemEntrys, const TConcepts& Concepts, int32_t BegPos,
                     int32_t EndPos, const TIniParam& IniParam, TQuorvyVocs&, int32_t& Code)
    : FLemEntrys(LemEntrys), FConcepts(Concepts), FIniParam(IniParam) {
  Code = 0;
  FConcInfo.Count = Concepts.FCount();
  FConcInfo.Items.resize(static_cast<size_t>(FConcInfo.Count));
  auto guard = [&](int32_t code, const char* message, auto&& fn) {
    try {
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
}

int32_t TThemInfo::SentRelOf(int32_t A, int32_t B) const {
  auto it = FConcInfo.SentRel.find(Key(A, B));
  return it == FConcInfo.SentRel.end() ? 0 : it->second;
}

int32_t TThemInfo::TextRelOf(int32_t A, int32_t B) const {
  const TConcItem& a = FConcInfo.Items[static_cast<size_t>(A)];
  int32_t p = SortedFind(a.TextRelIds, FConcepts.FIds[static_cast<size_t>(B)]);
  return p < 0 ? 0 : a.TextRelCnt[static_cast<size_t>(p)];
}

void TThemInfo::Statistics(int32_t BegPos, int32_t EndPos) {
  TConcInfo& ci = FConcInfo;
  for (const TLemEntry& e : FLemEntrys.FItems) {
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    if (e.SelTE < 0 || e.SelConcept < 0) continue;
    const int32_t id =
        e.TextEntries[static_cast<size_t>(e.SelTE)].Concepts[static_cast<size_t>(e.SelConcept)].Id;
    const int32_t a = FConcepts.IndexOf(id);
    if (a < 0) continue;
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
  ci.AvgFreq = with > 0 ? static_cast<double>(sum) / with : 1.0;
}

void TThemInfo::TextConnectivity() {
  TConcInfo& ci = FConcInfo;
  const int32_t n = static_cast<int32_t>(ci.OccIds.size());
  const int32_t w = FIniParam.TextRelStep;
  const int32_t s = FIniParam.SentRelStep;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = ci.OccIdx[static_cast<size_t>(i)];
    TConcItem& item = ci.Items[static_cast<size_t>(a)];
    for (int32_t j = std::max(i - w, 0); j <= std::min(i + w, n - 1); ++j) {
      const int32_t id = ci.OccIds[static_cast<size_t>(j)];
      if (id == ci.OccIds[static_cast<size_t>(i)]) continue;
      bool fresh = false;
      size_t p = SortedInsert(item.TextRelIds, id, fresh);
      if (fresh) {
        item.TextRelCnt.insert(item.TextRelCnt.begin() + static_cast<std::ptrdiff_t>(p), 1);
        item.TextRelIdx.insert(item.TextRelIdx.begin() + static_cast<std::ptrdiff_t>(p),
                               FConcepts.IndexOf(id));
      } else {
        ++item.TextRelCnt[p];
      }
    }
    for (int32_t j = i;
         j < n && ci.OccSents[static_cast<size_t>(j)] <= ci.OccSents[static_cast<size_t>(i)] + s;
         ++j) {
      const int32_t b = ci.OccIdx[static_cast<size_t>(j)];
      if (j > i + w && a != b) {
        ++ci.SentRel[Key(a, b)];
        ++ci.SentRel[Key(b, a)];
      }
    }
  }
}

void TThemInfo::TryNode(int32_t z) {
  TConcInfo& ci = FConcInfo;
  TConcItem& zi = ci.Items[static_cast<size_t>(z)];
  const TTextConcept& zc = FConcepts.FItems[static_cast<size_t>(z)];
  if (zi.Absent || zi.State != 0) return;
  bool stopped = false;
  for (int32_t k = 0; k < FIniParam.StopIds.Count(); ++k)
    stopped = stopped || FIniParam.StopIds.Get(k) == zc.Id;
  if (stopped && zi.Freq < FIniParam.StopListParam * ci.AvgFreq) return;
  if (!FIniParam.IsCenterAllowedDomain(zc.Domain)) return;
  std::vector<bool> attached(zc.RelIds.size(), false);
  auto attach = [&](size_t k, int32_t r) {
    TConcItem& ri = ci.Items[static_cast<size_t>(r)];
    attached[k] = true;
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
    if (sr > 0 && (tr <= 1 || tr < sr)) {
      attach(k, r);
      any = true;
    }
  }
  if (any) {
    for (size_t k = 0; k < zc.RelIds.size(); ++k) {
      const int32_t r = FConcepts.IndexOf(zc.RelIds[k]);
      if (r < 0 || r == z || attached[k] || !usable(r)) continue;
      if (SentRelOf(r, z) == 0 && TextRelOf(r, z) <= 1) attach(k, r);
    }
  }
  zi.State = 1;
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
  FThemes.AllNodes = FThemes.Nodes;
  for (int32_t x : FThemes.Nodes) {
    TConcItem& xi = ci.Items[static_cast<size_t>(x)];
    for (size_t l = 0; l < xi.Links.size(); ++l) {
      int32_t& w = xi.LinkWeights[l];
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
  for (int32_t c : cands) {
    bool all = true;
    for (int32_t m : th.MainNodes) all = all && linked(c, m);
    if (all) {
      th.MainNodes.insert(c);
      th.Nodes.erase(c);
    }
  }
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
  for (const TLemEntry& e : FLemEntrys.FItems)
    for (const TTextEntry& te : e.TextEntries)
      for (const TSynConcept& c : te.Concepts) {
        const int32_t i = FConcepts.IndexOf(c.Id);
        if (i < 0) continue;
        TConcItem& it = item(i);
        if ((it.Weight > 0.89 || it.Weight == 0.5) && it.FirstSent == -1) it.FirstSent = e.Sentence;
      }
  std::set<int32_t> placed;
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

}  // namespace thematic
