// The feature graph of "/get_graph": chosen features of the documents of a
// saved query (of any feature type, thesaurus concepts with their trees
// included) and further sub-queries as nodes, joined by the number of
// documents that hold both. Nodes are configured by the numbered entries
// "ft_chk_<i>", "ft_name_<i>", ...; the answer is GEXF, JSON or the
// sectioned form ("show").
//
// The nodes one request draws are bounded by the collection's
// GraphMaxNodes, whatever "v_count_limit" asks; co-occurrences are counted
// in a table of the drawn pairs, never in a matrix the request sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analytics/informer.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The graph of the saved query use_query (not empty, decimal digits, else
// core::Exception). translator parses the query entries (unset: operator
// text). Errors of the query entries propagate.
std::string ExecGraph(collection::TManyNearSearcher& ns, const std::string& use_query,
                      const core::TStringList& param_sl, const TTranslatorFor& translator);

// The document x reader cells one block of the second pass holds (4 Mi by
// default); tests set a small one to cross block bounds.
void TEST_SetGraphBlockCells(size_t cells);
// The feature ids the first pass counts in a vector (below 2^20 by
// default; the rest are hashed); tests set a small bound to hash some.
void TEST_SetGraphDenseIds(int32_t ids);

// Off: the first pass reads every query document's feature list, as it
// does where the features' postings cannot give the same counts; tests
// compare the two.
void TEST_SetGraphFromPostings(bool on);
// The features counted from postings before the first look at whether the
// rest can change the nodes (0: the default); the rounds then double.
void TEST_SetGraphFirstRound(size_t features);

// Co-occurrence counts of the pairs of n nodes: a triangular table while
// it stays small, a hash of the pairs met beyond that.
class TPairCounts {
 public:
  explicit TPairCounts(int64_t n);
  void Add(int64_t a, int64_t b) {  // a != b
    if (!dense_.empty())
      ++dense_[static_cast<size_t>(Cell(a, b))];
    else
      ++sparse_[Cell(a, b)];
  }
  int64_t Get(int64_t a, int64_t b) const;
  // The row of a in the triangular table (cells of b < a at row[b]), or
  // null when the pairs are hashed.
  int32_t* DenseRow(int64_t a) {
    return dense_.empty() ? nullptr : dense_.data() + static_cast<size_t>(a * (a - 1) / 2);
  }

 private:
  static int64_t Cell(int64_t a, int64_t b) {
    if (a < b) std::swap(a, b);
    return a * (a - 1) / 2 + b;
  }
  int64_t n_;
  std::vector<int32_t> dense_;
  std::unordered_map<int64_t, int32_t> sparse_;
};

}  // namespace analytics
