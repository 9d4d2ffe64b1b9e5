/*
 * Adds up, over the documents of a query, the ranks and document counts of each feature of one
 * type, and writes them as XML. The public function takes the start time and turns exceptions into
 * an error answer; the helper opens the query's stream, reads each document's feature list and
 * gathers the totals before it writes anything.
 */
#include "analytics/feat_sum.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {

namespace {

struct TFeatSum {
  int32_t FeatId;
  int64_t SumRank = 0;  // 255 a document: beyond 32 bits on large results
  int64_t DocCount = 0;
};

std::string FeatSums(collection::TManyNearSearcher& ns, const core::TStringList& p,
                     const TReqTranslator& translate, core::TDateTime start) {
  const int32_t type = ns.GetFeatTypeId(p.Values("feat_type"));
  const int32_t zone = IntParam(p, "zone", 0);
  const double min_doc_rank = IntParam(p, "min_doc_rank", 0);
  const int32_t min_feat_rank = IntParam(p, "min_feat_in_doc_rank", 0);
  std::unique_ptr<search::TNearSearchRes> stream = QueryStream(ns, p, translate, false);
  // Totals stand in the order features are first met; the map gives a feature's index, which stays
  // valid when the vector grows.
  std::vector<TFeatSum> sums;
  std::unordered_map<int32_t, size_t> at;
  int64_t doc_count = 0;
  // The count includes documents skipped below, since continue still runs the increment. A null
  // stream gives zero.
  for (; stream && !stream->Eof(); stream->Next(0), ++doc_count) {
    const search::TDocInfo& d = *stream->GetCurrDoc();
    // The limit is in hundredths of RankRes: with min_doc_rank 50, a rank of 0.45 gives 45 and is
    // skipped.
    if (d.RankRes * 100 < min_doc_rank || type < 0) continue;
    std::unique_ptr<search::TDocSearchRes> fs = ns.GetDocSearchRes(d.DocId, zone, true);
    if (!fs) continue;
    // Features come grouped by type: only the run of the asked type is read.
    for (; !fs->Eof(); fs->Next()) {
      const search::TFeatData f = fs->CurrFeat();
      if (f.FeatType < type) continue;
      if (f.FeatType > type) break;
      if (f.RankTFIDF < min_feat_rank) continue;
      // The index offered is the one the push_back below fills, so the two steps must stay
      // together.
      auto [it, added] = at.try_emplace(f.FeatId, sums.size());
      if (added) sums.push_back({f.FeatId});
      TFeatSum& s = sums[it->second];
      ++s.DocCount;
      s.SumRank += f.RankTFIDF;
    }
  }
  std::string items;
  // freq counts documents in the whole collection, req_freq those counted here.
  for (const TFeatSum& s : sums)
    items += "<item id=\"" + std::to_string(s.FeatId) + "\" name=\"" +
             idx::ReplaceXMLStr(ns.GetFeatName(type, s.FeatId)) + "\" freq=\"" +
             std::to_string(ns.GetDocCountForFeat(type, s.FeatId, zone)) + "\" sum_rank=\"" +
             std::to_string(s.SumRank) + "\" req_freq=\"" + std::to_string(s.DocCount) + "\" />\n";
  return std::string(kXmlDecl) + "\n<feat_list count=\"" + std::to_string(sums.size()) +
         "\" doccount=\"" + std::to_string(doc_count) + "\" time=\"" + ElapsedText(start) +
         "\">\n" + items + "</feat_list>\n";
}

}  // namespace

std::string ExecGetFeatSumInfo(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TReqTranslator& translate) {
  // Taken before the query is run, so the reported time includes it.
  const core::TDateTime start = core::Now();
  try {
    return FeatSums(ns, param_sl, translate, start);
  } catch (const std::exception& e) {
    return std::string(kXmlDecl) + "\n<error message=\"" + idx::ReplaceXMLStr(e.what()) + "\" />\n";
  }
}

}  // namespace analytics
