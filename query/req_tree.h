// The request tree of reports: internal operator texts reduced to what a
// test of a document window needs (features joined by AND, OR, PHRASE,
// INCLUDE and NON_INCLUDE), the features of all requests numbered once, and
// the tests of a window against one request. Window sizes, weights, rank
// and document filters of the texts are dropped.
//
// Terms that are not features ("$ALL_DOCS", a type or number that does not
// read) are passed over: a report over a query that begins with a negated
// word still runs.
//
// Built once, then only read; one request's thread uses it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace query {

// The windows of one document as the tree's tests read them; feature
// numbers are indexes of TReqTree::ReqFeats.
class TReqWindow {
 public:
  virtual ~TReqWindow() = default;
  virtual int32_t GetCurrWinPosCount(int32_t feat_index) const = 0;
  virtual int32_t GetCurrWinPos(int32_t feat_index, int32_t pos_index) const = 0;
  virtual int32_t GetDopCurrWinPosCount(int32_t feat_index) const = 0;
  virtual int32_t GetDopCurrWinPos(int32_t feat_index, int32_t pos_index) const = 0;
  // Sentences covering the features, as (first word, last word) runs appended
  // to res.
  virtual int32_t GetFirstSents(int32_t sent_count, const std::vector<int32_t>& feats,
                                std::vector<std::pair<int32_t, int32_t>>& res) const = 0;
};

struct TReqNode {
  // An operator ("AND", "OR", "PHRASE", "INCLUDE", "NON_INCLUDE") or, for a
  // leaf, empty once numbered.
  std::string Text;
  // A leaf's feature number + 1; 0 for a feature that is not numbered.
  int32_t Feat = 0;
  bool Leaf = false;
  std::vector<TReqNode> Items;
};

class TReqTree {
 public:
  // Raises core::Exception for "MINUS(" with other than two arguments.
  TReqTree(const std::vector<int32_t>& minus_feat_type_ids, const std::vector<std::string>& reqs);

  bool CheckFeatFound(int32_t rq_index, const TReqWindow& win, double& found_rank) const;
  bool CheckFeatFoundDopFrag(int32_t rq_index, const TReqWindow& win, double& found_rank) const;
  int32_t FindOptimalSents(int32_t rq_index, const TReqWindow& win,
                           std::vector<std::pair<int32_t, int32_t>>& res) const;
  // Presence by flags per feature number instead of a window.
  bool CheckFeatFoundArray(int32_t rq_index, const std::vector<int32_t>& ar) const;
  bool CheckFeatFoundArray(int32_t rq_index, int32_t index,
                           const std::vector<std::vector<int32_t>>& ar) const;

  int32_t ReqCount() const { return static_cast<int32_t>(ReqTrees.size()); }
  const std::string& ReqText(int32_t i) const { return ReqTrees[i].first; }
  const std::vector<TReqNode>& Root(int32_t i) const { return ReqTrees[i].second; }

  // Per request: the numbers of its features, ascending.
  std::vector<std::vector<int32_t>> FeatList4Items;
  std::vector<std::pair<std::string, std::vector<TReqNode>>> ReqTrees;
  // Keys (idx::Feat2Int64) of all features, ascending; a number is an index.
  std::vector<int64_t> ReqFeats;
  // "type_id" of each feature with its number, sorted by text.
  std::vector<std::pair<std::string, int32_t>> ReqFeatsStr;

 private:
  void Proc(const std::string& req, std::vector<TReqNode>& rt, int32_t level,
            const std::vector<int32_t>& minus_feat_type_ids);
  void AddLeaf(const std::string& str, std::vector<TReqNode>& rt,
               const std::vector<int32_t>& minus_feat_type_ids);
  void SetFeatIndex(std::vector<TReqNode>& rti, std::vector<int32_t>& feats) const;
  bool CheckFeatFoundRecurs(const std::vector<TReqNode>& rti, const TReqWindow& win,
                            const std::string& oper, bool dop_frag, double& found_rank) const;
  bool CheckPositions(const std::vector<TReqNode>& rti, const TReqWindow& win,
                      const std::string& oper, bool dop_frag) const;
  template <class Flag>
  bool CheckFeatFoundArrayRecurs(const std::vector<TReqNode>& rti, const Flag& flag,
                                 bool parent_is_and) const;
};

// Splits at commas outside parentheses; each piece trimmed; the piece after
// the last comma always added.
std::vector<std::string> CommaText(const std::string& str);
// From the bracket at beg_pos (from 1): the position where the depth returns
// to 0, or the length + 1.
int32_t FindCloseSkob(const std::string& str, int32_t beg_pos);

}  // namespace query
