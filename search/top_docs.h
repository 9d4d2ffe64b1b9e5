// TTopDocs: drains a result stream once, at construction, and keeps the N
// documents of highest sort rank (top-N form), or the best clusters of
// documents grouped by a cluster id held in an additional value index
// (value-cluster form) or by cluster features (feature-cluster form), each
// with its best members. While draining, the top-N form can write every
// accepted document to a saved query result (save_query_format.h).
// Afterwards it is itself a result stream over the kept records in rank
// order.
//
// The collector does not own the stream or the readers it is given; they
// must outlive the constructor only. The cluster forms ask the stream to
// defer first occurrences (TNearSearchRes::DeferOccurrences) and read them
// for the members they keep. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/internal/doc_info_store.h"
#include "search/near_search_res.h"

namespace core {
class TStream;
class TDocIdList;
class TIntegerList;
}  // namespace core

namespace idx {
class TDopIndReaderUnion;
class TFeatReaderUnion;
}  // namespace idx

namespace search {

using TDocInfoArr = std::vector<TDocInfo>;

class TTopDocs final : public TNearSearchRes {
 public:
  static constexpr int32_t kSaveBufferSize = 256100;
  static constexpr int32_t kSaveFlushAt = 256000;

  // Top-N form. top_doc_cnt 0 keeps every accepted document (RankRes >=
  // min_wt). dop_doc_id (documents that must appear) and full_query_ms may
  // be null. full_doc_cnt receives the number of documents reported.
  TTopDocs(TNearSearchRes* n, int32_t top_doc_cnt, double min_wt, int32_t& full_doc_cnt,
           const core::TDocIdList* dop_doc_id, core::TStream* full_query_ms);
  // Value-cluster form: clusters by the value of clust_id_dop.
  TTopDocs(idx::TDopIndReaderUnion* clust_id_dop, TNearSearchRes* n, int32_t top_clust_cnt,
           int32_t clust_doc_cnt, int32_t& full_doc_cnt, int32_t& full_clust_cnt, double min_wt);
  // Feature-cluster form: clusters by cluster id with cluster ordering,
  // document dates and source ranks. fr, dtr, src_dop and doc_source_ranks
  // may be null.
  TTopDocs(int32_t order_by, uint16_t clust_feat_type, idx::TFeatReaderUnion* fr,
           idx::TDopIndReaderUnion* dtr, idx::TDopIndReaderUnion* clust_id_dop,
           idx::TDopIndReaderUnion* src_dop, const core::TIntegerList* doc_source_ranks,
           TNearSearchRes* n, int32_t top_clust_cnt, int32_t clust_doc_cnt,
           bool use_wo_cluster_docs, int32_t& full_doc_cnt, int32_t& full_clust_cnt, double min_wt,
           int32_t doc_in_clust_min_cnt);

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FCount < FCurrentNum; }
  bool NextPos() override { return false; }
  std::string Describe() const override;

  int32_t GetCount() const { return FCount; }
  bool AsCluster() const { return FAsCluster; }
  int32_t FullDocCount() const { return FFullDocCnt; }
  int32_t FullClustCount() const { return FFullClustCnt; }
  // Member index of the current cluster (only DocId, MinWinPos, MinWinLen,
  // RankRes, MinWindow 1 and FromZone 0 are set).
  TDocInfo GetGetDocForClust(int32_t index) const;
  int32_t GetGetDocForClustCount() const;
  void SortArrayByRank();
  void SortArrayByDocId();
  // The kept record i (0 <= i < GetCount()).
  const TDocInfo& Record(int32_t i) const { return FBuffDocs[FOrder[i]]; }

 private:
  struct Member {
    int64_t DocId = 0;
    int32_t MWP = 0;
    int32_t MWL = 0;
    double Rnk = 0;
  };
  void AddMember(int32_t cluster, const Member& m);
  // Orders the first FCount entries of FOrder by key with the list quick
  // sort; the records stay where they are.
  void SortOrder(bool by_rank);

  // The records in the order they were built; FOrder[i] is the slot of the
  // i-th record yielded. Sorting moves 4-byte slots, not 200-byte records,
  // and a cluster's members (FClustDocs, by slot) need not move with it.
  internal::TDocInfoStore FBuffDocs;
  std::vector<int32_t> FOrder;
  std::vector<int64_t> FDopDocIds;
  TDocInfoArr FDopDocs;
  int32_t FCount = 0;
  int32_t FBuffPos = 0;
  int32_t FCurrentNum = 1;
  bool FAsCluster = false;
  std::vector<std::vector<Member>> FClustDocs;
  int32_t FFullDocCnt = 0;
  int32_t FFullClustCnt = 0;
  std::string FSource;
};

}  // namespace search
