/*
 * Turns operator request texts into node trees in the constructor and answers const tests on them
 * afterwards. Proc recognises an operator by its prefix and calls itself on the arguments that
 * FindCloseSkob and CommaText cut out, while AddLeaf gathers the distinct features in key order.
 * Indexes shift as features are inserted, so leaves keep their text until all requests are read;
 * SetFeatIndex then replaces it with the final number. The window tests combine presence with
 * CheckPositions, and the array tests use presence flags alone.
 */
#include "query/req_tree.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "index/feat_id.h"

namespace query {

namespace {

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Succeeds only if the whole text is one number that fits 32 bits, so "12a" and "" fail.
// from_chars takes a minus sign but no plus, hence the step over a leading "+".
bool ReadInt(std::string_view s, int32_t& v) {
  if (s.empty()) return false;
  const char* e = s.data() + s.size();
  auto r = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), e, v);
  return r.ec == std::errc() && r.ptr == e;
}

// "1", "1.0", "1,00": exactly one.
bool IsOne(std::string s) {
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const char* e = s.data() + s.size();
  auto r = std::from_chars(s.data(), e, v);
  return r.ec == std::errc() && r.ptr == e && v == 1.0;
}

// Letters are not in the set, so an id ends at the first one: "$ALL_DOCS" yields an empty id.
bool IdChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '[' || c == ']' || c == '_';
}

}  // namespace

// An empty text still gives one empty piece, so Proc can read args[0] without a size check.
// "A(1,2), B" gives "A(1,2)" and "B".
std::vector<std::string> CommaText(const std::string& str) {
  std::vector<std::string> sl;
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] == '(') {
      ++depth;
    } else if (str[i] == ')') {
      --depth;
    } else if (str[i] == ',' && depth == 0) {
      sl.push_back(core::Trim(std::string_view(str).substr(from, i - from)));
      from = i + 1;
    }
  }
  sl.push_back(core::Trim(std::string_view(str).substr(from)));
  return sl;
}

// The bracket at beg_pos is already counted in the starting depth, so the scan begins one
// character later. "OR($1_2)" with beg_pos 3 gives 8. With no closing bracket, the length + 1
// makes the substr in Proc run to the end of the text.
int32_t FindCloseSkob(const std::string& str, int32_t beg_pos) {
  int depth = 1;
  for (int32_t i = beg_pos + 1; i <= static_cast<int32_t>(str.size()); ++i) {
    if (str[i - 1] == '(') ++depth;
    if (str[i - 1] == ')' && --depth == 0) return i;
  }
  return static_cast<int32_t>(str.size()) + 1;
}

TReqTree::TReqTree(const std::vector<int32_t>& minus_feat_type_ids,
                   const std::vector<std::string>& reqs) {
  for (const std::string& r : reqs) {
    std::vector<TReqNode> root;
    Proc(r, root, 0, minus_feat_type_ids);
    ReqTrees.emplace_back(r, std::move(root));
  }
  // Texts went in at the index of their key, so the index is the number.
  for (size_t i = 0; i < ReqFeatsStr.size(); ++i) ReqFeatsStr[i].second = static_cast<int32_t>(i);
  // The number has to be stored before this sort, because text order need not follow key order.
  // SetFeatIndex searches with the same comparison.
  std::sort(ReqFeatsStr.begin(), ReqFeatsStr.end(),
            [](const auto& a, const auto& b) { return core::CompareBytes(a.first, b.first) < 0; });
  for (auto& [text, root] : ReqTrees) {
    std::vector<int32_t> feats;
    SetFeatIndex(root, feats);
    // A feature that occurs twice in a request is listed once.
    std::sort(feats.begin(), feats.end());
    feats.erase(std::unique(feats.begin(), feats.end()), feats.end());
    FeatList4Items.push_back(std::move(feats));
  }
}

void TReqTree::AddLeaf(const std::string& str, std::vector<TReqNode>& rt,
                       const std::vector<int32_t>& minus_feat_type_ids) {
  size_t e = 1;
  while (e < str.size() && IdChar(str[e])) ++e;
  const std::string id = str.substr(1, e - 1);
  const size_t us = id.find('_');
  // Not a feature ("$ALL_DOCS", "$L_EMPTY_REQUEST" and the like): nothing to
  // look for in a window.
  if (us == std::string::npos || us == 0) return;
  // A minus directly after the underscore is a sign, one further on marks a range: "5_-3" stays as
  // it is, while "5_3-7" becomes "5_0".
  const size_t minus = id.find('-');
  std::string text;
  if (minus != std::string::npos && minus >= us + 2)
    text = id.substr(0, us) + "_0";  // a value range: any value of the type
  else
    text = id;
  int32_t type = 0, num = 0;
  const size_t us2 = text.find('_');
  if (!ReadInt(std::string_view(text).substr(0, us2), type) ||
      !ReadInt(std::string_view(text).substr(us2 + 1), num))
    return;
  // A feature of an excluded type still gets a leaf below, but no entry in the lists; SetFeatIndex
  // then leaves it at 0 and the tests count it as absent.
  if (std::find(minus_feat_type_ids.begin(), minus_feat_type_ids.end(), type) ==
      minus_feat_type_ids.end()) {
    const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(type), num);
    auto it = std::lower_bound(ReqFeats.begin(), ReqFeats.end(), key);
    if (it == ReqFeats.end() || *it != key) {
      // Both lists take the entry at the same index. ReqFeats comes second because its insert
      // invalidates the iterator that gives this index.
      ReqFeatsStr.insert(ReqFeatsStr.begin() + (it - ReqFeats.begin()), {text, 0});
      ReqFeats.insert(it, key);
    }
  }
  TReqNode leaf;
  leaf.Text = text;
  leaf.Leaf = true;
  rt.push_back(std::move(leaf));
}

// Adds at most one node to rt: a leaf, an operator holding its arguments, or whatever the first
// argument yields. A text that begins with no known prefix adds nothing.
void TReqTree::Proc(const std::string& req, std::vector<TReqNode>& rt, int32_t level,
                    const std::vector<int32_t>& minus_feat_type_ids) {
  const std::string str = core::Trim(core::AnsiUpperCaseN(req));
  struct TOp {
    std::string_view Prefix;
    const char* Item;  // nullptr: the first argument goes into the current list
    size_t FirstChild;
  };
  // Prefixes are compared at the start of the text and include the bracket, so "OR(" does not
  // catch "SOFT_OR(" and "SOFT_OR(" does not catch "SOFT_OR_VAR(". FirstChild 1 skips a leading
  // parameter that is not a term.
  static const TOp kOps[] = {
      {"SOFT_OR(", "", 1},
      {"POS_WINDOW(", "AND", 1},
      {"PHRASE(", "PHRASE", 0},
      {"INCLUDE(", "INCLUDE", 0},
      {"NON_INCLUDE(", "NON_INCLUDE", 0},
      {"SOFT_OR_VAR(", "OR", 0},
      {"SOFT_OR_FIRST(", "OR", 0},
      {"MINUS(", nullptr, 0},
      {"$", nullptr, 0},
      {"AND(", "AND", 0},
      {"SENT_WINDOW(", "AND", 1},
      {"DOC_CLASS(", nullptr, 0},
      {"DOC_TYPE(", nullptr, 0},
      {"OR(", "OR", 0},
  };
  for (const TOp& op : kOps) {
    if (!StartsWith(str, op.Prefix)) continue;
    if (op.Prefix == "$") {
      AddLeaf(str, rt, minus_feat_type_ids);
      return;
    }
    // Counted from 1 this is the bracket; counted from 0 it is the first character after it.
    // "AND($1_2,$1_3)" has open 4 and close 14, so substr(4, 9) is "$1_2,$1_3".
    const int32_t open = static_cast<int32_t>(op.Prefix.size());  // from 1
    const int32_t close = FindCloseSkob(str, open);
    const std::vector<std::string> args = CommaText(str.substr(open, close - open - 1));
    if (op.Item == nullptr) {
      if (op.Prefix == "MINUS(" && args.size() != 2)
        throw core::Exception(core::Cp("Не верно заданы параметры оператора MINUS"));
      // The argument's node goes straight into rt with no node for this operator. For MINUS the
      // second argument is dropped, so windows are not tested for the subtracted part.
      Proc(args[0], rt, level + 1, minus_feat_type_ids);
      return;
    }
    TReqNode item;
    item.Text = op.Item;
    // A coefficient of exactly one lets a single term suffice; any other value, or one that does
    // not read, requires all of them.
    if (op.Prefix == "SOFT_OR(") item.Text = IsOne(args[0]) ? "OR" : "AND";
    for (size_t i = op.FirstChild; i < args.size(); ++i)
      Proc(args[i], item.Items, level + 1, minus_feat_type_ids);
    rt.push_back(std::move(item));
    return;
  }
}

void TReqTree::SetFeatIndex(std::vector<TReqNode>& rti, std::vector<int32_t>& feats) const {
  for (TReqNode& it : rti) {
    if (!it.Leaf) {
      SetFeatIndex(it.Items, feats);
      continue;
    }
    auto f = std::lower_bound(
        ReqFeatsStr.begin(), ReqFeatsStr.end(), it.Text,
        [](const auto& a, const std::string& t) { return core::CompareBytes(a.first, t) < 0; });
    if (f != ReqFeatsStr.end() && f->first == it.Text) {
      // The node holds the index + 1 so that 0 can mean "no number"; feats takes the plain index.
      it.Feat = f->second + 1;
      feats.push_back(f->second);
    } else {
      it.Feat = 0;
    }
    // Only leaves lose their text: the tests still read the operator name from inner nodes.
    it.Text.clear();
  }
}

// The root list is joined by AND. If the only term was passed over, the root is empty and the
// request holds in any window with rank 0; an empty request text fails.
bool TReqTree::CheckFeatFound(int32_t rq_index, const TReqWindow& win, double& found_rank) const {
  found_rank = 0;
  if (rq_index < 0 || rq_index >= ReqCount() || ReqTrees[rq_index].first.empty()) return false;
  return CheckFeatFoundRecurs(ReqTrees[rq_index].second, win, "AND", false, found_rank);
}

bool TReqTree::CheckFeatFoundDopFrag(int32_t rq_index, const TReqWindow& win,
                                     double& found_rank) const {
  found_rank = 0;
  if (rq_index < 0 || rq_index >= ReqCount() || ReqTrees[rq_index].first.empty()) return false;
  return CheckFeatFoundRecurs(ReqTrees[rq_index].second, win, "AND", true, found_rank);
}

int32_t TReqTree::FindOptimalSents(int32_t rq_index, const TReqWindow& win,
                                   std::vector<std::pair<int32_t, int32_t>>& res) const {
  if (rq_index < 0 || rq_index >= ReqCount()) return 0;
  return win.GetFirstSents(3, FeatList4Items[rq_index], res);
}

// In an AND group each item contributes 1/n of its rank, in an OR group the best item tried so far
// counts. For AND(a, OR(b, c)) with a and c present the rank is 1/2 + 1/2 = 1.
bool TReqTree::CheckFeatFoundRecurs(const std::vector<TReqNode>& rti, const TReqWindow& win,
                                    const std::string& oper, bool dop_frag,
                                    double& found_rank) const {
  found_rank = 0;
  const double n = static_cast<double>(rti.size());
  auto present = [&](const TReqNode& leaf) {
    const int32_t k = leaf.Feat;
    if (k == 0 || k > static_cast<int32_t>(ReqFeats.size())) return false;
    return (dop_frag ? win.GetDopCurrWinPosCount(k - 1) : win.GetCurrWinPosCount(k - 1)) > 0;
  };
  if (oper == "AND" || oper == "PHRASE" || oper == "INCLUDE") {
    for (const TReqNode& it : rti) {
      bool ok;
      if (it.Leaf) {
        ok = present(it);
        if (ok) found_rank += 1 / n;
      } else {
        double r = 0;
        ok = CheckFeatFoundRecurs(it.Items, win, it.Text, dop_frag, r);
        found_rank += r / n;
      }
      // The rank gathered so far stays in found_rank: with two of three leaves found before the
      // third fails, it is 2/3.
      if (!ok) return false;
    }
    if (oper == "AND") return true;
    return CheckPositions(rti, win, oper, dop_frag);
  }
  // Only the first item must be present; the others matter just through their positions.
  if (oper == "NON_INCLUDE") {
    if (rti.empty()) return false;
    const TReqNode& first = rti[0];
    if (first.Leaf) {
      if (!present(first)) return false;
    } else {
      double r = 0;
      const bool ok = CheckFeatFoundRecurs(first.Items, win, first.Text, dop_frag, r);
      found_rank += r / n;
      if (!ok) return false;
    }
    return CheckPositions(rti, win, oper, dop_frag);
  }
  // Any other operator text is handled as OR. An empty list fails here, whereas an empty AND
  // holds.
  for (const TReqNode& it : rti) {
    double r = 0;
    bool ok;
    if (it.Leaf) {
      ok = present(it);
      if (ok) r = 1;
    } else {
      ok = CheckFeatFoundRecurs(it.Items, win, it.Text, dop_frag, r);
    }
    found_rank = std::max(found_rank, r);
    if (ok) return true;
  }
  return false;
}

// The positions are those of the window the presence test used, so that a
// phrase found in the additional window is not looked for in the narrower
// one.
bool TReqTree::CheckPositions(const std::vector<TReqNode>& rti, const TReqWindow& win,
                              const std::string& oper, bool dop_frag) const {
  // Positions exist per feature, not per group, so one nested operator among the items means that
  // presence alone decides.
  for (const TReqNode& it : rti)
    if (!it.Leaf) return true;
  if (rti.empty()) return oper != "NON_INCLUDE";
  const int32_t nf = static_cast<int32_t>(ReqFeats.size());
  auto feat = [&](const TReqNode& l) { return l.Feat > 0 && l.Feat <= nf ? l.Feat - 1 : -1; };
  auto count = [&](int32_t f) {
    if (f < 0) return 0;
    return dop_frag ? win.GetDopCurrWinPosCount(f) : win.GetCurrWinPosCount(f);
  };
  auto pos = [&](int32_t f, int32_t i) {
    return dop_frag ? win.GetDopCurrWinPos(f, i) : win.GetCurrWinPos(f, i);
  };
  const int32_t f0 = feat(rti[0]);
  const size_t m = rti.size();
  // cur[i] only moves forward while p goes through the first item's positions, which relies on the
  // window giving each feature's positions in ascending order.
  std::vector<int32_t> cur(m, 0), fi(m, -1), cnt(m, 0);
  for (size_t i = 1; i < m; ++i) {
    fi[i] = feat(rti[i]);
    cnt[i] = count(fi[i]);
  }
  const int32_t c0 = count(f0);
  for (int32_t j = 0; j < c0; ++j) {
    const int32_t p = pos(f0, j);
    bool fits = true;
    for (size_t i = 1; i < m && fits; ++i) {
      while (cur[i] < cnt[i] && pos(fi[i], cur[i]) < p) ++cur[i];
      // q is the nearest position of item i that is not before p.
      const bool has = cur[i] < cnt[i];
      const int32_t q = has ? pos(fi[i], cur[i]) : 0;
      // With the first item at 10, the second fits up to 12 and the third up to 13; each is
      // measured from the first, not from its neighbour. For NON_INCLUDE, a first item at 4 and 9
      // with another at 4 still matches through 9.
      if (oper == "PHRASE")
        fits = has && q - p <= static_cast<int32_t>(i) + 1;
      else if (oper == "INCLUDE")
        fits = has && q == p;
      else
        fits = !(has && q == p);
    }
    if (fits) return true;
  }
  return false;
}

template <class Flag>
bool TReqTree::CheckFeatFoundArrayRecurs(const std::vector<TReqNode>& rti, const Flag& flag,
                                         bool parent_is_and) const {
  // Flags carry no positions, so PHRASE, INCLUDE and NON_INCLUDE groups count as not found.
  for (const TReqNode& it : rti) {
    bool ok;
    if (it.Leaf)
      ok = it.Feat != 0 && flag(it.Feat - 1);
    else if (it.Text == "AND" || it.Text == "OR")
      ok = CheckFeatFoundArrayRecurs(it.Items, flag, it.Text == "AND");
    else
      ok = false;
    if (parent_is_and && !ok) return false;
    if (!parent_is_and && ok) return true;
  }
  // Reached when no AND item failed or no OR item held, so an empty AND is true and an empty OR
  // false.
  return parent_is_and;
}

bool TReqTree::CheckFeatFoundArray(int32_t rq_index, const std::vector<int32_t>& ar) const {
  if (rq_index < 0 || rq_index >= ReqCount() || ReqTrees[rq_index].first.empty()) return false;
  // A feature number beyond the end of ar counts as absent.
  auto flag = [&](int32_t k) { return k < static_cast<int32_t>(ar.size()) && ar[k] != 0; };
  return CheckFeatFoundArrayRecurs(ReqTrees[rq_index].second, flag, true);
}

bool TReqTree::CheckFeatFoundArray(int32_t rq_index, int32_t index,
                                   const std::vector<std::vector<int32_t>>& ar) const {
  if (rq_index < 0 || rq_index >= ReqCount() || ReqTrees[rq_index].first.empty()) return false;
  // The outer index is the feature number, the inner one the caller's index; rows may differ in
  // length, and a short one counts as absent.
  auto flag = [&](int32_t k) {
    return k < static_cast<int32_t>(ar.size()) && index >= 0 &&
           index < static_cast<int32_t>(ar[k].size()) && ar[k][index] != 0;
  };
  return CheckFeatFoundArrayRecurs(ReqTrees[rq_index].second, flag, true);
}

}  // namespace query
