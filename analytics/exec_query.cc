/*
 * Runs one query over all indexes of the collection and returns the merged documents as a reader
 * or saves them under an id. Both public functions start with RunQuery, which translates the text,
 * searches each index, unites the results and then wraps them in the filters the arguments ask
 * for. Each wrapper takes ownership of the reader below it, so the caller holds the whole chain
 * through one pointer.
 */
#include "analytics/exec_query.h"

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "search/feat_docs_union.h"
#include "search/intersect_reader.h"
#include "search/minus_docs_reader.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace analytics {

namespace {

std::unique_ptr<search::TNearSearchRes> RunQuery(collection::TManyNearSearcher& ns,
                                                 const std::string& req_str, bool use_trgm,
                                                 const TExecQueryArgs& args) {
  core::TStringList named_feats;
  // Without a Translate function the request is used as the query unchanged, and named_feats stays
  // empty.
  const std::string query =
      args.Translate ? args.Translate(req_str, use_trgm, named_feats) : req_str;
  if (args.ReqFeats)
    for (int i = 0; i < named_feats.Count(); ++i) args.ReqFeats->Add(named_feats[i]);
  // Checked before any index runs, so a bad id costs no search.
  if (!args.UseQuery.empty() && !collection::SavedQueryExists(ns.FSaveQueryPath, args.UseQuery))
    throw core::Exception("saved query " + args.UseQuery + " not found");

  search::TNearSearchResArr arr;
  for (int32_t i = 0; i < ns.Count(); ++i)
    arr.push_back(ns.GetNearSearcher(i)->Exec(query, ns.FSaveQueryPath, false, args.CalcNear, false,
                                              args.CalcQuorumByCnt, false, false, args.NormType, 0,
                                              0, 0, 0, &ns.AdditionsFT, false));
  // Stays null when the collection has no stream of excluded documents; the union is built with it
  // either way.
  std::unique_ptr<search::TNearSearchRes> minus;
  if (core::TMemoryStream* m = ns.MinusDocsStream())
    minus = std::make_unique<search::TMinusDocsReader>(m, false);
  // The size is taken before arr is moved: inside the call the order in which arguments are
  // evaluated is not fixed.
  const int32_t n = static_cast<int32_t>(arr.size());
  std::unique_ptr<search::TNearSearchRes> res =
      std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, std::move(minus));
  // The filters are optional and nest: with both set, the user's documents are intersected with a
  // result already combined with the saved query.
  if (!args.UseQuery.empty())
    res = collection::GetSaveQueryReader(ns, args.UseQuery, std::move(res));
  if (!args.UserId.empty())
    res = std::make_unique<search::TIntersectReader>(
        std::move(res), collection::GetUserGoodDocsReader(ns, args.UserId));
  return res;
}

}  // namespace

std::unique_ptr<search::TNearSearchRes> GetExecQuery(collection::TManyNearSearcher& ns,
                                                     const std::string& req_str,
                                                     int32_t max_doc_count,
                                                     const TExecQueryArgs& args) {
  std::unique_ptr<search::TNearSearchRes> res = RunQuery(ns, req_str, false, args);
  // Zero or a negative limit means no limit, and the reader is returned as it is.
  if (max_doc_count <= 0) return res;
  int32_t full_doc_cnt = 0;
  return std::make_unique<search::TTopDocs>(res.get(), max_doc_count, 0.0, full_doc_cnt, nullptr,
                                            nullptr);
}

std::string GetExecQueryId(collection::TManyNearSearcher& ns, const std::string& req_str,
                           bool use_trgm, const TExecQueryArgs& args) {
  std::unique_ptr<search::TNearSearchRes> res = RunQuery(ns, req_str, use_trgm, args);
  // The reader is handed over by reference and still owned here, so it lives until the saving is
  // finished.
  return collection::SaveQueryStream(ns.FSaveQueryPath, *res, ns.FSavedQueryBound);
}

}  // namespace analytics
