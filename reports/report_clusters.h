// The report's fragment table and its grouping stage: fragment numbers per
// document, the choice of one thesaurus concept per fragment (a greedy walk
// from the deepest, least populated concepts, with its log), and the
// clusters of the fragments (through the clusterizer, or one per fragment)
// with each cluster's member list.
//
// Functions over the collection object held by the request's thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"
#include "reports/doc_clusterization.h"
#include "reports/report_params.h"

namespace collection {
class TManyNearSearcher;
}

namespace reports {

// Fragment order keys: ascending keys, and a key equal to keys already
// listed goes before them (the fragment added last comes first).
// Added entries wait unsorted and are put in place together at the next
// read, so n entries cost n log n rather than the n^2 / 4 moves of sorted
// inserts (2.5 s for 100,000 fragments). Reads sort a const object, so one
// object is read by one thread at a time.
class TFragOrder {
 public:
  void Add(float key, int32_t frag) { added_.emplace_back(key, frag); }
  int32_t Count() const { return static_cast<int32_t>(items_.size() + added_.size()); }
  float Key(int32_t i) const { return Settled()[static_cast<size_t>(i)].first; }
  int32_t Frag(int32_t i) const { return Settled()[static_cast<size_t>(i)].second; }

 private:
  const std::vector<std::pair<float, int32_t>>& Settled() const;

  mutable std::vector<std::pair<float, int32_t>> items_;  // in order
  mutable std::vector<std::pair<float, int32_t>> added_;  // since, as added
};

// One entry per fragment in every list, in the order the fragments were
// made; fragments are numbered by their place in the lists, from 0.
struct TReportFragTable {
  core::TStringList TxtSL;  // the clustering input
  core::TStringList SL3;    // document titles
  core::TStringList SL5;    // group labels
  // The label list of each fragment: rubric numbers (-1000 the other
  // group) or indexes into the report's concept ids; empty for none.
  std::vector<std::vector<int32_t>> Labels;
  core::TDocIdList SLDocId;
  TFragOrder SLOrder;
  // Made by the window walk (empty when a caller fills the lists above alone).
  core::TStringList SLHL;      // display text: markup blanked, highlighted on request
  core::TStringList SL4, SL6;  // document dates and sources
  core::TStringList SLRnk;     // weight as text
  core::TStringList TxtClSL;   // text handed to clustering
  std::vector<int64_t> SLFrPos, SLFrLen;
  std::vector<int32_t> SL7;    // 1 when the additional request holds
  std::vector<int32_t> SLSDV;  // window start
  // Filled by the grouping stage.
  std::vector<int32_t> SLFrNum;  // number within the document, from 1
  core::TIntegerList SLClId;     // main fragment of the cluster or -1; object: cluster size
  core::TSingleList SLClDocWt;   // weight in the cluster
  core::TStringList SLClInfo;    // main fragments: "main=similarity" per close cluster
  core::TStringList SLClDocs;    // main fragments: "fragment=weight" per member, CR LF between
  int32_t ClusterCount = 0;

  int32_t Count() const { return TxtSL.Count(); }
};

// Numbers the fragments within their documents.
void NumberFragments(TReportFragTable& t);

// Gives every fragment at most one concept of conc_ids (conc_level: each
// one's depth below thes_conc_id) as its label, appending the steps to log
// and the concept tree with the fragments under their concepts to tree_sl.
// Nothing for a negative thes_conc_id. A candidate is taken first when it
// holds at least Count() / thes_conc_k fragments; thes_conc_k <= 0 takes
// the first candidate. Label entries that name no concept are passed over.
void GroupFragmentsByConcepts(collection::TManyNearSearcher& ns, int32_t thes_conc_id,
                              const std::vector<int32_t>& conc_ids,
                              const std::vector<int32_t>& conc_level, int32_t thes_conc_k,
                              TReportFragTable& t, core::TStringList& log,
                              core::TStringList& tree_sl);

// Clusters the fragments through clp (make_clust and not save_fr; order_by
// 4 then puts bigger clusters first), else makes each its own cluster;
// then the member lists and the cluster count. Raises the clustering's
// error when the clusterizer gives no answer.
void ClusterReportFragments(collection::TManyNearSearcher& ns, const std::string& txt_req,
                            const TClustSlProc& clp, bool make_clust, bool save_fr,
                            int32_t order_by, TReportFragTable& t);

// The two halves of ClusterReportFragments: the clusters (or one per
// fragment, with the order by cluster size), then the member lists.
void ClusterFragments(collection::TManyNearSearcher& ns, const std::string& txt_req,
                      const TClustSlProc& clp, bool make_clust, bool save_fr, int32_t order_by,
                      TReportFragTable& t);
void MakeClusterMemberLists(TReportFragTable& t);

// The grouping stage of a report: fragment numbers, concept labels,
// clusters, member lists. Raises core::Exception "RepErr part 20: " + the
// message for a failure before the member lists, "RepErr part 25: " + the
// message for one while making them.
void GroupReportFragments(collection::TManyNearSearcher& ns, const TReportParams& p,
                          const std::vector<int32_t>& conc_ids,
                          const std::vector<int32_t>& conc_level, const TClustSlProc& clp,
                          TReportFragTable& t, core::TStringList& log, core::TStringList& tree_sl);

}  // namespace reports
