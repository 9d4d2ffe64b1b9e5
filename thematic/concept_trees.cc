// Concept trees: the concepts of the analysed part grouped under the
// thesaurus concepts their relation strings name, ranked from the ranks of
// the members.
#include <algorithm>
#include <map>

#include "core/number_text.h"
#include "core/round_up.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/theme_info.h"

namespace thematic {

namespace {

struct RelItem {
  std::string Name;
  std::string Value;
};

// The items of a relation string ("12=10,40=21") as a name=value list.
std::vector<RelItem> RelItems(const std::string& RelStr) {
  std::vector<std::string> parts;
  SplitCommaText(RelStr, parts);
  std::vector<RelItem> items;
  items.reserve(parts.size());
  for (const std::string& p : parts) {
    const size_t eq = p.find('=');
    if (eq == std::string::npos)
      items.push_back({p, ""});
    else
      items.push_back({p.substr(0, eq), p.substr(eq + 1)});
  }
  return items;
}

bool TreeKind(char c) { return c == '1' || c == '2' || c == '5' || c == '6'; }

double Coefficient(char kind, bool direct) {
  switch (kind) {
    case '1':
      return direct ? 0.9 : 0.45;
    case '2':
      return direct ? 0.8 : 0.4;
    case '5':
      return direct ? 0.5 : 0.25;
    case '6':
      return direct ? 0.6 : 0.3;
    default:
      return 0;
  }
}

}  // namespace

void TTreeWeights::Add(int32_t Rank, std::string_view Value) {
  if (Value.size() < 2) return;
  const bool direct = Value[1] == '0';
  const int32_t x = core::RoundUpInt(Rank * Coefficient(Value[0], direct));
  if (direct) {
    Dmax = std::min(std::max(Dmax, x), 95);
    Dsum += x;
  } else {
    Imax = std::min(std::max(Imax, x), 95);
    Isum += x;
  }
}

int32_t TreeRank(const TTreeWeights& W, int32_t Own, bool InText) {
  int32_t a = std::max(W.Dmax, Own);
  int32_t b = std::max(W.Dsum, Own);
  if (a == 0 || b == 0) return 0;
  if (InText) {
    a = std::max({W.Dmax, 2 * W.Imax, Own});
    b += 2 * W.Isum;
  } else {
    a = std::max(W.Dmax, W.Imax);
    b += W.Isum;
  }
  double v = static_cast<float>(static_cast<double>(b) / (b + 100.0));
  if (v < Own) v = Own;
  const int32_t r = core::RoundUpInt(static_cast<double>(0.3L * v + 0.7L * a));
  return std::max(std::min(r, 95), Own);
}

void TThemInfo::MakeTrees(TQuorvyVocs& Vocs) {
  FTrees.clear();
  FTreeRanks.clear();
  FTreeInText.clear();
  const TConcInfo& ci = FConcInfo;
  // Roots: every concept of the text with itself as member, then every
  // concept its members relate to within the allowed domains.
  std::map<int32_t, std::map<int32_t, int32_t>> roots;
  for (int32_t id : FConcepts.FIds) roots[id][id] = 0;
  std::vector<std::vector<RelItem>> rels(static_cast<size_t>(ci.Count));
  for (int32_t c = 0; c < ci.Count; ++c) {
    if (ci.Items[static_cast<size_t>(c)].Freq <= 0) continue;
    const int32_t id = FConcepts.FIds[static_cast<size_t>(c)];
    std::string rel_str;
    Vocs.GetConceptRelStr(rel_str, id);
    rels[static_cast<size_t>(c)] = RelItems(rel_str);
    for (const RelItem& item : rels[static_cast<size_t>(c)]) {
      // A relation value is two characters, kind then direction; a shorter
      // one names no relation a tree can be built from.
      if (item.Value.size() < 2 || !TreeKind(item.Value[0])) continue;
      const int32_t t = core::StrToInt(item.Name);
      if (!FIniParam.IsAllowedDomain(Vocs.GetConceptDomain(t))) continue;
      roots[t][id] = static_cast<unsigned char>(item.Value[1]) * 10 + (item.Value[0] - '0');
    }
  }
  std::map<int32_t, TTreeWeights> weights;
  for (int32_t c = 0; c < ci.Count; ++c) {
    const TConcItem& it = ci.Items[static_cast<size_t>(c)];
    if (it.Freq <= 0) continue;
    const std::vector<RelItem>& items = rels[static_cast<size_t>(c)];
    for (const RelItem& item : items) {
      const int32_t t = core::StrToInt(item.Name);
      if (roots.count(t) == 0) continue;
      // The value of the first item of that name counts, as a name=value
      // lookup finds it.
      const std::string& value = std::find_if(items.begin(), items.end(), [&](const RelItem& r) {
                                   return r.Name == item.Name;
                                 })->Value;
      weights[t].Add(it.Rank, value);
    }
  }
  for (const auto& [root, members] : roots) {
    const int32_t idx = FConcepts.IndexOf(root);
    const bool in_text = idx >= 0;
    const int32_t own = in_text ? ci.Items[static_cast<size_t>(idx)].Rank : 0;
    const int32_t r = TreeRank(weights[root], own, in_text);
    if (r == 0) continue;
    if (!(FIniParam.MinAmbigious * 100 < r || FIniParam.MinAmbigious > 0.5)) continue;
    FTrees.push_back({root, members});
    FTreeRanks.push_back(r);
    FTreeInText.push_back(in_text ? 1 : 0);
  }
}

}  // namespace thematic
