// The routes of a request that holds a collection object: the searches in
// the internal operator language ("req") and in the user language
// ("reqtext"), and the console search of the same program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "analytics/digest.h"
#include "analytics/doc_compare.h"
#include "analytics/edit_pages.h"
#include "analytics/exec_query.h"
#include "analytics/feat_docs.h"
#include "analytics/feat_sum.h"
#include "analytics/feature_graph.h"
#include "analytics/group_by.h"
#include "analytics/historical_note.h"
#include "analytics/informer.h"
#include "analytics/request_terms.h"
#include "analytics/rubr_conj.h"
#include "analytics/santim_report.h"
#include "analytics/similar_doc_req.h"
#include "analytics/user_rubr_graph.h"
#include "collection/many_near_searcher.h"
#include "collection/other_searcher.h"
#include "collection/saved_queries.h"
#include "core/concept_tree.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/text_buffer.h"
#include "core/typed_list.h"
#include "index/doc_data_fields.h"
#include "index/feat_id.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/execute.h"
#include "query/ignored_text.h"
#include "query/name_lookup.h"
#include "query/query_parser.h"
#include "reports/clust_report.h"
#include "reports/doc_attributes.h"
#include "reports/feat_by_mask.h"
#include "reports/report_page.h"
#include "reports/report_params.h"
#include "search/near_search_res.h"
#include "search/top_docs.h"
#include "server/internal/route_answers.h"
#include "server/params.h"
#include "server/vostrel.h"
#include "views/completion.h"
#include "views/doc_card.h"
#include "views/doc_export.h"
#include "views/doc_feats.h"
#include "views/doc_text.h"
#include "views/ext_rubricator_editor.h"
#include "views/inert_html.h"
#include "views/maintenance.h"
#include "views/search_page.h"
#include "views/snippet.h"
#include "views/term_tree.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;
using internal::ErrorAnswer;
using internal::ErrorInfo;
using internal::FailureStatus;
using internal::SearchContentType;

// The most memory a connection thread keeps for its next report: a report
// of 10,000 fragments is 7-13 MB, one of 100,000 about ten times that.
constexpr size_t kKeptReportBytes = size_t{32} << 20;

// Reads a parameter as a 32-bit integer. Text that does not convert and numbers outside the int32
// range both give def, so "3000000000" yields the default and not a wrapped negative number.
int32_t IntParam(const core::TStringList& p, const char* name, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(p.Values(name), &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// "(+N) <yyyy-mm-dd hh:nn:ss> [nn:ss.zzz] " and the first 100 characters.
std::string DoneLine(const std::string& mark, Clock::time_point start, const std::string& text) {
  // The elapsed milliseconds become a fraction of a day of 86,400,000 ms, since the formatter
  // takes a date-time: 1500 ms reads as 00:01.500. Hours are not in the format, so the field
  // starts again from 00:00 after an hour.
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return "(" + mark + ") <" + core::FormatDateTime("yyyy-mm-dd hh:nn:ss", core::Now()) + "> [" +
         core::FormatDateTime("nn:ss.zzz", static_cast<core::TDateTime>(ms) / 86400000.0) + "] " +
         text.substr(0, 100);
}

// The paths the routes answer. Any other path names a file the server does
// not have (a document's own relative link or image resolves against
// /doc_text), so it is answered 404 rather than with the search page.
bool KnownPath(const std::string& path) {
  // One string with a bar on both sides of each path, so that a search for "|path|" finds whole
  // entries alone: "/doc" is not found though "/doc_text" is listed. The double bar at the start
  // is the entry of the empty path. A new route needs its path added here.
  static constexpr std::string_view kPaths =
      "||/|/basket|/feat_req_completion|/edit/fio/|/edit/org/|/edit/tag/|/edit/rubricator/|"
      "/get_graph|/get_graph_user_rubr|/get_feattype_info|/get_tree_level|/get_similar_doc_req|"
      "/historical_note|/multyinformer|/set_user_good_docs|/doc_compare|/get_feat_types|"
      "/get_doc_count|/doc_text_plm|/doc_text|/get_group_by|/export_doc_to_zip|/doc_card|"
      "/get_informer_full|/get_feat_docs_from_query|/get_docs_by_date|/get_feat_sum_info|"
      "/get_digest|/idxinfo|/get_santim_report|";
  // A path with a bar of its own could match across two entries, as "/|/basket" would, so it is
  // refused before the lookup.
  return path.find('|') == std::string::npos &&
         kPaths.find("|" + path + "|") != std::string_view::npos;
}

// Replaces the status, the type and the body; other headers already set on the response stay.
void NotFound(THttpResponse& res) {
  res.Status = 404;
  res.ContentType = "text/html; charset=UTF-8";
  res.Body = "<!DOCTYPE html><html><head><title>404</title></head><body>" +
             core::AnsiToUtf8(core::Cp("Нет такой страницы")) + "</body></html>";
}

// The search page for a query with nothing to search for: the form keeps
// what was typed and the result area says why there is no list.
std::string EmptyQueryPage(collection::TManyNearSearcher& ns, const core::TStringList& params,
                           const std::string& basket, const std::string& why) {
  // The page is Windows-1251 until the last line, so the message is brought to that code page
  // before it goes in, and the whole is converted once. A page without the mark goes out
  // unchanged, without the message.
  std::string page = views::GetReqPageText(ns, &params, basket);
  const size_t at = page.find(views::kSearchResultMark);
  const std::string msg = "<div class=\"req-empty\">" + core::Cp(why) + "</div>";
  if (at != std::string::npos) page.replace(at, std::string(views::kSearchResultMark).size(), msg);
  return core::AnsiToUtf8(page);
}

// Ids of 0 or more of a comma list.
void DocIds(const std::string& text, core::TDocIdList& ids) {
  // Items that are no integers or are negative are skipped without an error, and the rest are
  // added in the order of the text: "5,x,-1,7" adds 5 and 7.
  core::TStringList sl;
  idx::DelimTextToSL(text, sl, ',', false, '"');
  for (int i = 0; i < sl.Count(); ++i) {
    int64_t v = 0;
    if (core::TryStrToInt64(sl[i], &v) && v >= 0) ids.Add(v);
  }
}

// The morphology callback of the server (MSLF).
core::TMorphSLProc MorphCallback(TVostrel& v) {
  // The callback refers to the service and does not own it, so it must not be called after v is
  // gone.
  return [&v](const core::TStringList* h, core::TStringList* p, core::TStringList* s,
              core::TStringList* r) { return v.MorphSLProc(h, p, s, r); };
}

// The thematic callback of the server (TSLF); unset without the library.
query::TQuorvySlProc ThematicCallback(TVostrel& v) {
  if (!v.ThematicOpen()) return {};
  return [&v](const core::TStringList& plm, core::TStringList& cif, const std::string& conf) {
    return v.QuorvySLProc(plm, cif, conf) ? 1 : 0;
  };
}

// The arguments both search routes pass alike.
query::TExecArgs SearchArgs(core::TStringList& params, const std::string& query,
                            const core::TMorphSLProc& mf, const core::TDocIdList* plus,
                            const std::string& start_text) {
  // The result holds the addresses of params and plus, so both must live until Execute has
  // returned. Numbers that do not convert take the defaults given here; the first document is
  // number 1.
  auto param = [&params](const char* name) { return params.Values(name); };
  query::TExecArgs a;
  a.Query = query;
  a.TermStatClasses = param("termstat_classes");
  a.ShowFlag = param("show");
  a.SearchClsIds = param("class_id");
  a.InformerDocCount = IntParam(params, "informer", 0);
  // The "req" search leaves this at -1; the "reqtext" search overwrites it with the length its
  // parser reports.
  a.ReqLen = -1;
  a.SnipLen = IntParam(params, "snip_size", 0);
  a.DocBegNum = IntParam(params, "doc_beg_num", 1);
  a.CalcPair = param("calcpair") == "1";
  a.CalcFeaches = param("calcfeature") == "1";
  a.ParamSL = &params;
  a.MF = mf;
  a.DopDocIds = plus;
  a.SaveToBase = param("saveto") == "vs";
  a.StartTextReq = start_text;
  return a;
}

// The content types that follow "show" (rules J, JXH, HX and HJX).
std::string ContentTypeJ(const std::string& show) {
  return show == "json" ? "application/json; charset=UTF-8" : "text/xml";
}
// An absent or unknown "show" gives HTML here, whereas ContentTypeJ above falls back to XML.
std::string ContentTypeJXH(const std::string& show) {
  if (show == "json") return "application/json; charset=UTF-8";
  return show == "xml" ? "text/xml" : "text/html";
}
std::string ContentTypeHX(const std::string& show) {
  return show == "html" ? "text/html" : "text/xml; charset=UTF-8";
}
// The fallback is XML again, this time with the charset named; HTML has to be asked for.
std::string ContentTypeHJX(const std::string& show) {
  if (show == "json") return "application/json; charset=utf-8";
  return show == "html" ? "text/html" : "text/xml; charset=UTF-8";
}

// The 64-bit counterpart of IntParam, used for document ids and frequencies. There is no range
// check beyond the conversion, so a negative number is passed on as it is.
int64_t Int64Param(const core::TStringList& p, const char* name, int64_t def) {
  int64_t v = 0;
  return core::TryStrToInt64(p.Values(name), &v) ? v : def;
}

// The status documents of the export routes, in UTF-8.
std::string ExportStatus(const std::string& oper, bool ok, const std::string& message) {
  // oper goes into the attribute as it stands, so callers pass a fixed name. The message is
  // escaped and then converted, and it is ignored when ok is true.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><status oper=\"" + oper + "\" result=\"" +
         (ok ? "OK\">Ready" : "error\">" + core::AnsiToUtf8(idx::ReplaceXMLStr(message))) +
         "</status>";
}

// Tags may name other tags; a chain this deep is a loop.
constexpr int kMaxTagDepth = 16;

// Declared ahead because this function, QueryServices and InformerKeys call one another: a query's
// services may have to translate another query, which then runs with a depth one higher.
std::string TranslateUserReq(collection::TManyNearSearcher& ns, const core::TMorphSLProc& mf,
                             int depth, const std::string& req, double soft_or_coef,
                             double resolve_coef, int32_t zone, bool use_trgm,
                             core::TStringList& named);

void InformerKeys(collection::TManyNearSearcher& ns, const core::TMorphSLProc& mf, int depth,
                  const std::string& q, double soft_or_coef, bool use_trgm, core::TInt64List& keys);

// The services the query languages call back: the stored query of a tag
// from "tag_req.lst", translated in turn.
query::TQueryServices QueryServices(collection::TManyNearSearcher& ns, const core::TMorphSLProc& mf,
                                    int depth = 0) {
  // Builds the callback table for one nesting level. The lambdas hold depth and the morphology
  // callback by value but the collection by reference, so the table can be copied and kept, though
  // not beyond the life of ns.
  query::TQueryServices s;
  s.TagDocRequest = [&ns, mf, depth](const std::string& name, int32_t zone, int32_t /*mode*/) {
    // The request itself runs at depth 0, so depths 0 to 15 pass and a call at depth 16 throws. A
    // tag that names itself therefore ends in an error message and not in endless recursion.
    if (depth >= kMaxTagDepth) throw core::Exception("Tag requests nest too deep: " + name);
    return views::CreateTagDocRequest(
        ns, name, zone, [&ns, mf, depth](const std::string& q, int32_t z) {
          // The parser is given the address of inner, so inner is declared before it and is
          // destroyed after it. The higher depth is what makes the check above count.
          const query::TQueryServices inner = QueryServices(ns, mf, depth + 1);
          query::TQueryParser parser(ns, &inner);
          // A stored tag query is parsed with a soft-OR coefficient of 1.0, whatever the outer
          // request uses; the zone is the one CreateTagDocRequest passes in.
          query::TReqArgs ra;
          ra.SoftOrCoef = 1.0;
          ra.MF = mf;
          ra.CurrZone = z;
          int32_t len = 0;
          std::string trans;
          return parser.CreateReqNL(q, ra, len, trans);
        });
  };
  s.OtherSearcherResultReq = [&ns, mf, depth](const std::string& ft, const std::string& req,
                                              double soft_or_coef, int32_t zone,
                                              core::TStringList* warnings) {
    // Sub-requests share the counter with tags, so a loop that alternates between the two is
    // stopped at the same depth.
    if (depth >= kMaxTagDepth) throw core::Exception("Sub-requests nest too deep: " + req);
    return collection::CreateOtherSearcherResultReq(
        ns,
        [&ns, mf, depth](const std::string& q, double coef, int32_t z) {
          // Runs the sub-request to its result. Its coefficient serves both for parsing and for
          // resolving names, and the translation moves one level down, which keeps the depth check
          // above effective.
          analytics::TExecQueryArgs args;
          args.Translate = [&ns, mf, depth, coef, z](const std::string& r, bool use_trgm,
                                                     core::TStringList& named) {
            return TranslateUserReq(ns, mf, depth + 1, r, coef, coef, z, use_trgm, named);
          };
          args.CalcNear = true;
          return analytics::GetExecQuery(ns, q, 0, args);
        },
        ft, req, soft_or_coef, zone, warnings);
  };
  s.SimilarDocRequest = [&ns](const std::string& ids, int32_t zone, int32_t mode) {
    return analytics::CreateSimilarDocRequest(ns, ids, zone, mode);
  };
  s.AnyFeatReqStr = [&ns](const std::string& ft, int32_t zone) {
    return analytics::GetAnyFeatReqStr(ns, ft, zone);
  };
  s.PlmTrgm = [](core::TPLMFile& plm, const std::vector<int32_t>& items, int32_t zone,
                 std::string& trans,
                 int32_t& cnt) { return analytics::GetPlmTrgm(plm, items, zone, trans, cnt); };
  // The thesaurus tree a concept's alternatives come from, built upwards;
  // a collection without a thesaurus gives none.
  s.ConceptTree = [&ns](int32_t concept_id) {
    std::vector<std::pair<int32_t, int32_t>> out;
    core::TConceptTree tree;
    ns.GetTreeClass()->BuildStandardTree(concept_id, tree, true);
    // Each pair holds the node's own id first and its relation second, in the order of the tree; a
    // tree without nodes gives an empty vector.
    for (int32_t i = 0; i < tree.GetCount(); ++i)
      out.emplace_back(tree.Get(i)->ChildId, tree.Get(i)->RelationId);
    return out;
  };
  s.InformerKeys = [&ns, mf, depth](const std::string& q, double soft_or_coef, bool use_trgm,
                                    core::TInt64List& keys) {
    InformerKeys(ns, mf, depth, q, soft_or_coef, use_trgm, keys);
  };
  // Rubrics of the ".rbr" rubricators are names the languages resolve.
  query::BindExtRubricators(ns, s);
  return s;
}

// The informer expansion of a query: the concepts (type 20) of the informer
// over the query's best 100 documents. The query is parsed again without
// extension bits, so the expansion does not repeat.
void InformerKeys(collection::TManyNearSearcher& ns, const core::TMorphSLProc& mf, int depth,
                  const std::string& q, double soft_or_coef, bool use_trgm,
                  core::TInt64List& keys) {
  // One limit serves twice: as the length of the list of best documents and as the document bound
  // given to the informer.
  constexpr int32_t kInformerDocs = 100;
  analytics::TExecQueryArgs args;
  args.Translate = [&ns, mf, depth, soft_or_coef, use_trgm](const std::string& r, bool trgm,
                                                            core::TStringList& named) {
    // Trigrams are used when either the caller of the expansion or GetExecQuery asks for them.
    // Names are resolved with coefficient 0.0 and the query runs in zone 0.
    return TranslateUserReq(ns, mf, depth + 1, r, soft_or_coef, 0.0, 0, trgm || use_trgm, named);
  };
  args.CalcNear = true;
  // Without a saved-query folder the result is walked directly: the same
  // documents, only no saved query is left behind.
  std::unique_ptr<search::TNearSearchRes> found =
      ns.FSaveQueryPath.empty()
          ? analytics::GetExecQuery(ns, q, 0, args)
          : collection::GetSaveQueryReader(ns, analytics::GetExecQueryId(ns, q, use_trgm, args),
                                           nullptr);
  int32_t full = 0;
  // The list is built from the raw pointer of found, so found is declared first and outlives it.
  search::TTopDocs top(found.get(), kInformerDocs, 0.0, full, nullptr, nullptr);
  core::TDocIdList ids;
  for (int32_t i = 0; i < top.GetCount(); ++i) ids.Add(top.Record(i).DocId);
  // The loop collects the ids in the order of the top list; they are put in id order before the
  // informer takes them.
  ids.Sort();
  core::TIntegerList types;
  types.Add(collection::kTermFeatType);
  const search::TInformerArr inf =
      analytics::CreateInformer(ns, ids, types, 0, kInformerDocs, full, true, false);
  // One feature type was asked for, so the first informer is the one to read. An empty array adds
  // no keys. Each concept id is packed with its type into a 64-bit key, the form the caller's list
  // holds.
  if (!inf.empty())
    for (const search::TInformerItem& it : inf[0].Item)
      keys.Add(idx::Feat2Int64(collection::kTermFeatType, it.ConcId));
}

// A request in the user language parsed and its names resolved, as a
// search does; depth counts the nesting of tag and sub-requests.
std::string TranslateUserReq(collection::TManyNearSearcher& ns, const core::TMorphSLProc& mf,
                             int depth, const std::string& req, double soft_or_coef,
                             double resolve_coef, int32_t zone, bool use_trgm,
                             core::TStringList& named) {
  // Works in two steps: CreateReqNL turns the user's text into the operator language, then
  // ResolveNames replaces names in that text and reports through named. The two steps take
  // separate coefficients. The services must outlive the parser, which is given their address; len
  // and trans are by-products dropped here.
  const query::TQueryServices qs = QueryServices(ns, mf, depth);
  query::TQueryParser parser(ns, &qs);
  query::TReqArgs ra;
  ra.SoftOrCoef = soft_or_coef;
  ra.MF = mf;
  ra.CurrZone = zone;
  ra.UseTrgm = use_trgm;
  int32_t len = 0;
  std::string trans;
  return query::ResolveNames(
      ns, parser.CreateReqNL(req, ra, len, trans), resolve_coef, mf, &named,
      [](const std::string& lo, const std::string& hi, const std::string& kind) {
        return reports::GetDopIndexVal(lo, hi, kind);
      });
}

// The query translator of the analytic pages.
analytics::TTranslatorFor Translator(collection::TManyNearSearcher& ns,
                                     const core::TMorphSLProc& mf) {
  // Works in two stages: the outer call fixes the coefficient and the zone, the function it
  // returns takes one request text at a time. Depth starts at 0, as these texts come straight from
  // a page. Both functions refer to ns, so they are for use within the request that holds the
  // collection.
  return [&ns, mf](double soft_or_coef, int32_t zone) -> analytics::TReqTranslator {
    return [&ns, mf, soft_or_coef, zone](const std::string& req, bool use_trgm,
                                         core::TStringList& named) {
      return TranslateUserReq(ns, mf, 0, req, soft_or_coef, 0.0, zone, use_trgm, named);
    };
  };
}

// The annotation for a request given as text: the request's features found
// by the query language, as keys, choose the sentences.
std::string GetDocAnnoByReq(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                            int32_t sent_cnt, const core::TMorphSLProc& mf, double lyambda,
                            const std::string& req_str) {
  // Names are not resolved with ResolveNames here: FindFeatNames collects the features of the
  // parsed query into a list, and their names are turned into keys. The soft-OR coefficient is
  // fixed at 0.0, independent of the search that shows the annotation.
  query::TReqArgs ra;
  ra.SoftOrCoef = 0.0;
  ra.MF = mf;
  ra.CurrZone = zone_ind;
  int32_t req_len = 0;
  std::string trans;
  const query::TQueryServices qs = QueryServices(ns, mf);
  query::TQueryParser parser(ns, &qs);
  const std::string q = parser.CreateReqNL(req_str, ra, req_len, trans);
  core::TStringList feats;
  query::FindFeatNames(ns, q, &feats);
  std::vector<int64_t> keys;
  for (int i = 0; i < feats.Count(); ++i) {
    try {
      // A name that does not convert to a key throws and is skipped, so one such entry does not
      // cost the document its annotation.
      keys.push_back(idx::FeatStr2Int64(feats.Names(i)));
    } catch (const core::Exception&) {
      continue;
    }
  }
  // std::unique removes only neighbours that are equal, so the sort has to come first. A feature
  // the query names twice then counts once.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return views::GetDocAnno(ns, doc_id, zone_ind, sent_cnt, lyambda, keys);
}

// Binds the report functions to this collection for the document card. The callbacks hold ns by
// reference, so they are passed to GetDocCard directly and not stored.
views::TCardServices CardServices(collection::TManyNearSearcher& ns) {
  views::TCardServices c;
  c.Title = [&ns](int64_t id, std::string_view t) { return reports::GetDocZgl(ns, id, t); };
  c.Date = [&ns](int64_t id, std::string_view t) { return reports::GetDocDate(ns, id, t); };
  c.Source = [&ns](int64_t id, std::string_view t) { return reports::GetDocSrc(ns, id, t); };
  c.Fragment = [&ns](int64_t id, int32_t zone, int32_t beg, int32_t count,
                     const core::TStringList* feats) {
    return reports::GetDocFragment(ns, id, zone, beg, count, feats);
  };
  return c;
}

// GetFeatIds: the ids of a comma list of lemmas (10) or word forms (30).
std::string GetFeatIds(collection::TManyNearSearcher& ns, int32_t feat_type,
                       const std::string& feat_strs) {
  // Other feature types give an empty answer before a lookup is tried.
  if (feat_type != collection::kLemFeatType && feat_type != collection::kFormFeatType) return {};
  core::TStringList items, ids;
  idx::DelimTextToSL(feat_strs, items, ',', true, '"');
  // One id is added per item in the order of the list, so the caller can match ids to its words by
  // position.
  for (int i = 0; i < items.Count(); ++i)
    ids.Add(std::to_string(ns.GetFeatIdWithAdd(feat_type, items[i])));
  return ids.CommaText();
}

// GetDocShift: the stored-text shifts at word positions pos and pos + len.
std::string GetDocShift(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t pos, int32_t len,
                        int32_t zone_ind) {
  // Finds both shifts in one forward pass, which relies on the records coming in ascending order
  // of position. With pos 3 and len 2 it looks for 3 and then, from there, for 5. A position
  // without a record of its own leaves its shift at 0, so negative arguments or a document without
  // shifts give "0,0".
  int32_t first = 0, second = 0;
  if (doc_id >= 0 && pos >= 0 && len >= 0) {
    std::unique_ptr<idx::TDocShifts> sh = ns.GetDocShift(doc_id, zone_ind, -1);
    if (sh) {
      sh->First();
      while (!sh->Eof() && sh->Pos() < pos) sh->Next();
      if (!sh->Eof() && sh->Pos() == pos) first = sh->Shift();
      // The sum is made in 64 bits, as pos + len can pass INT32_MAX. With len 0 the end equals
      // pos, the second loop does not move, and both shifts come from the same record.
      const int64_t end = int64_t{pos} + len;
      while (!sh->Eof() && sh->Pos() < end) sh->Next();
      if (!sh->Eof() && sh->Pos() == end) second = sh->Shift();
    }
  }
  return std::to_string(first) + "," + std::to_string(second);
}

// Gathers the callbacks through which Execute fills the rows of a result. They refer to the
// collection, and the annotation also to the service through the morphology callback, so the table
// is built anew for each search. From ctx only its presence matters.
query::TExecServices RowServices(TVostrel& v, collection::TManyNearSearcher& ns,
                                 const TVostrel::TRequestContext* ctx) {
  query::TExecServices sv;
  sv.DocZgl = [&ns](int64_t id) { return reports::GetDocZgl(ns, id, {}); };
  sv.DocSrc = [&ns](int64_t id) { return reports::GetDocSrc(ns, id, {}); };
  sv.DocDate = [&ns](int64_t id) { return reports::GetDocDate(ns, id, {}); };
  sv.DocFields = [&ns](int64_t id, int32_t zone, const std::string& f) {
    return reports::GetDocFields(ns, id, zone, f);
  };
  sv.DocDopFeatType = [&ns](int64_t id, const std::string& ft) {
    return reports::GetDocDopFeatType(ns, id, ft);
  };
  sv.DopIndexVal = [](const std::string& lo, const std::string& hi, const std::string& kind) {
    return reports::GetDopIndexVal(lo, hi, kind);
  };
  sv.DocSnippet = [&ns](int64_t id, int32_t zone, int32_t pos, int32_t len,
                        const core::TStringList* feats, int32_t snip_len) {
    return views::GetDocSnippet(ns, id, zone, pos, len, feats, snip_len);
  };
  const core::TMorphSLProc mf = MorphCallback(v);
  sv.DocAnno = [&ns, mf](int64_t id, int32_t zone, int32_t sent_cnt, const std::string& text) {
    return GetDocAnnoByReq(ns, id, zone, sent_cnt, mf, ns.AnnoLyambda, text);
  };
  sv.DocImgUrl = [&ns](int64_t id) { return reports::GetDocImgUrl(ns, id); };
  sv.DocTextExport = [&ns](int64_t id, int32_t zone) {
    return views::GetDocText(ns, id, zone, -1, -1, -1, "", nullptr, false, true, false, "");
  };
  sv.Informer = [&ns](const core::TDocIdList& ids, int32_t ft, int32_t zone, int32_t use_max,
                      int64_t full, bool trim, bool col_freq) {
    core::TIntegerList types;
    types.Add(ft);
    return analytics::CreateInformer(ns, ids, types, zone, use_max, full, trim, col_freq)[0];
  };
  // Only an HTTP request gets the callback that builds the search page; the console search passes
  // null and goes without it.
  if (ctx != nullptr)
    sv.ReqPageText = [&ns](const core::TStringList* params, const std::string& basket) {
      return views::GetReqPageText(ns, params, basket);
    };
  return sv;
}

}  // namespace

// Runs a request through both groups in turn. The second group runs even when the first has filled
// the body, so a "req" parameter can replace the first group's answer with that of a search. The
// return on a pause also skips UserSettingsOut and the check for unknown paths.
void TVostrel::Route(TRequestContext& ctx) {
  UserSettingsIn(ctx);
  RouteGroup1(ctx);
  // A pause during the first group keeps the request from the second.
  if (Paused) return;
  RouteGroup2(ctx);
  UserSettingsOut(ctx);
  THttpResponse& res = *ctx.Response;
  // The check waits until both groups are done, because some routes are chosen by a parameter and
  // answer on whatever path they get. A body or a status other than 200 shows that a route has
  // answered.
  if (res.Status == 200 && res.Body.empty() && !KnownPath(ctx.Path)) NotFound(res);
}

// One chain in which the first match wins, so the order of the branches is part of the behaviour:
// a "feat_list" sent to "/basket" is answered by the basket. Routes chosen by parameter that stand
// after the tests for an empty query need a query string to be reached. An exception a branch does
// not catch leaves the method.
void TVostrel::RouteGroup1(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  THttpResponse& res = *ctx.Response;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  auto param = [&params](const char* name) { return params.Values(name); };
  auto has = [&params](const char* name) { return !params.Values(name).empty(); };
  const std::string path = ctx.Path;
  const std::string show = param("show");
  const core::TMorphSLProc mf = MorphCallback(*this);

  if (path == "/basket") {
    Basket(ctx);
  } else if (path == "/feat_req_completion") {
    res.ContentType = "text/html";
    views::TRenameFeats rf;
    views::LoadRenameFeats(ns, rf);
    res.Body = core::AnsiToUtf8(views::GetReqCompliteCode(ns, params, &rf));
  } else if (path == "/edit/fio/" || path == "/edit/org/" || path == "/edit/tag/" ||
             path == "/edit/rubricator/") {
    res.ContentType = "text/html";
    EditPage(ctx);
  } else if (path == "/get_graph" && has("use_query")) {
    res.ContentType = "text/xml";
    res.Body =
        core::AnsiToUtf8(analytics::ExecGraph(ns, param("use_query"), params, Translator(ns, mf)));
  } else if (path == "/get_graph_user_rubr") {
    res.ContentType = "text/xml";
    res.Body = core::AnsiToUtf8(analytics::ExecGraphUserRubr(ns, params, Translator(ns, mf)));
  } else if (path == "/get_feattype_info") {
    res.ContentType = "application/json; charset=UTF-8";
    res.Body = core::AnsiToUtf8(analytics::GetFeatTypeInfo(ns, &params));
  } else if (path == "/get_tree_level") {
    res.ContentType = ContentTypeJ(show);
    res.Body = core::AnsiToUtf8(views::GetTreeLevel(ns, params));
  } else if (path == "/get_similar_doc_req") {
    res.ContentType = ContentTypeJXH(show);
    res.Body = core::AnsiToUtf8(analytics::GetSimilarDocReqAnswer(ns, params));
  } else if (path == "/historical_note") {
    res.ContentType = show == "xml" ? "text/xml; charset=UTF-8" : "application/json; charset=UTF-8";
    res.Body = core::AnsiToUtf8(
        analytics::HistoricalNote(ns, params, Translator(ns, mf),
                                  [this](const core::TStringList& in, core::TStringList* out,
                                         int32_t bld) { return ClustSLProc(in, out, bld); }));
  } else if (path == "/multyinformer") {
    res.ContentType = ContentTypeJXH(show);
    // The search page is handed over as a function, so GetMultyInformer can build it at the point
    // where it needs it. The lambda refers to locals of this method and is valid only during the
    // call.
    res.Body = core::AnsiToUtf8(analytics::GetMultyInformer(ns, params, Translator(ns, mf), [&] {
      return views::GetReqPageText(ns, &params, BasketOf(ctx));
    }));
  } else if (path == "/set_user_good_docs") {
    res.ContentType = "text/xml";
    // The outcome is told inside the status document; the HTTP status is not touched when the call
    // fails.
    try {
      views::SetUserGoodDocs(ns, params);
      res.Body = ExportStatus("set_user_good_docs", true, "");
    } catch (const std::exception& e) {
      res.Body = ExportStatus("set_user_good_docs", false, e.what());
    }
  } else if (path == "/doc_compare") {
    DocCompare(ctx);
  } else if (has("feat_list")) {
    res.ContentType = show == "htm1" || show == "html" ? "text/html; charset=utf-8"
                      : show == "json"                 ? "application/json; charset=UTF-8"
                                                       : "text/xml; charset=utf-8";
    try {
      // A request without paging parameters asks for entries from number 1 on, at most 500, in one
      // column.
      reports::TFeatByMaskArgs a;
      a.FT = IntParam(params, "feat_type", 0);
      a.ZoneInd = IntParam(params, "zone", 0);
      a.FTName = param("feat_type_name");
      a.IdsList = param("feat_id_list");
      a.Mask = core::Trim(param("feat_list"));
      a.MinFreq = Int64Param(params, "min_freq", 0);
      a.ShowFlag = show;
      // The two switches have opposite defaults: conversion is on unless the request sends "0",
      // the full count is off unless it sends "1".
      a.UseConvert = param("convert") != "0";
      a.CalcFullCnt = param("calc_full_count") == "1";
      a.FirstNum = IntParam(params, "beg_num", 1);
      a.MaxCnt = IntParam(params, "max_cnt", 500);
      a.ColCnt = IntParam(params, "col_cnt", 1);
      views::TRenameFeats rf;
      views::LoadRenameFeats(ns, rf);
      core::TStringList lines;
      reports::GetFeatByMask(ns, a, lines, &rf);
      res.Body = core::AnsiToUtf8(lines.Text());
    } catch (const std::exception& e) {
      res.Body = show == "json"
                     ? core::AnsiToUtf8("{\"error\": {\"message\": \"" +
                                        idx::ReplaceJSONStr(e.what()) + "\"}}")
                     : core::AnsiToUtf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><error>" +
                                        idx::ReplaceXMLStr(e.what()) + "</error>");
      WriteLog(std::string("ERROR: feat_list: ") + e.what(), true);
    }
  } else if (path == "/get_feat_types") {
    res.ContentType = ContentTypeJ(show);
    res.Body = core::AnsiToUtf8(views::GetFeatTypes(ns, true, &params));
  } else if (path == "/get_doc_count") {
    res.ContentType = "text/html";
    res.Body = std::to_string(ns.DocCount());
  } else if (!HideWI && (!ctx.CarriedParams.empty() || core::Trim(ctx.Request->Query).empty()) &&
             (path == "/" || path.empty())) {
    res.ContentType = "text/html";
    // Carried parameters are decoded into a list of their own and shown in the form; without them
    // the page gets null and not an empty list.
    core::TStringList carried;
    if (!ctx.CarriedParams.empty()) ParseParamsSL(ctx.CarriedParams, carried);
    res.Body = core::AnsiToUtf8(
        views::GetReqPageText(ns, ctx.CarriedParams.empty() ? nullptr : &carried, BasketOf(ctx)));
  } else if (core::Trim(ctx.Request->Query).empty() && !KnownPath(path)) {
    // With no query string no later branch could be chosen by a parameter, so an unknown path is
    // settled here. With a query string the decision is left to Route.
    NotFound(res);
  } else if (core::Trim(ctx.Request->Query).empty()) {
    // Reached by a known path that came without a query and that no branch above has taken.
    res.ContentType = "text/html";
    res.Body = core::AnsiToUtf8(views::GetReqPageText(ns, nullptr, BasketOf(ctx)));
  } else if (has("term_tree")) {
    res.ContentType = show == "html" ? "text/html" : "text/xml; charset=UTF-8";
    try {
      core::TStringList lines;
      // The branch requires a non-empty "term_tree", so -1 is what a value that is no integer
      // turns into.
      views::GetTermTree(ns, IntParam(params, "term_tree", -1), param("term_name"), show, lines,
                         nullptr, nullptr, param("with_checkbox") == "1", nullptr,
                         param("checked_list"), IntParam(params, "thes_rep_ext", 1),
                         param("up") == "1");
      res.Body = core::AnsiToUtf8(lines.Text());
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: term_tree: ") + e.what(), true);
      // The client gets a fixed text; the reason for the failure is in the log.
      res.Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><error>ERROR!</error>";
    }
  } else if (has("test_feat")) {
    res.ContentType = "text/xml";
    int64_t ft = 0;
    // Unlike IntParam this has no default: a missing, malformed or too large type throws, and the
    // exception goes up to the caller of the route.
    if (!core::TryStrToInt64(param("feat_type"), &ft) || ft < INT32_MIN || ft > INT32_MAX)
      throw core::ConvertError("'" + param("feat_type") + "' is not a valid integer value");
    res.Body = core::AnsiToUtf8(ns.Test1(static_cast<int32_t>(ft), param("test_feat")));
  } else if (path == "/doc_text_plm" && has("doc_id")) {
    res.ContentType = "text/html; charset=utf-8";
    res.Body = core::AnsiToUtf8(views::GetDocTextPlm(ns, Int64Param(params, "doc_id", -1),
                                                     views::TMorphSlProc(mf), params));
  } else if (path == "/doc_text" && has("doc_id")) {
    res.ContentType = "text/html; charset=utf-8";
    // The stored document is shown in the server's own origin, so the header tells the browser
    // what it may load and run there.
    res.SetHeader("Content-Security-Policy", views::kDocTextCsp);
    core::TStringList feats;
    // The features come from the "feats_req" parameter if there is one, else from the FeatsReq
    // cookie that a search or a report has set; null means that neither was sent.
    const core::TStringList* req_feats = nullptr;
    if (has("feats_req")) {
      feats.SetCommaText(param("feats_req"));
      req_feats = &feats;
    } else if (!ctx.Request->Cookie("FeatsReq").empty()) {
      // The search routes write the cookie as URL-encoded comma text, so the encoding is undone
      // before the list is split.
      feats.SetCommaText(idx::URLDecode(ctx.Request->Cookie("FeatsReq")));
      req_feats = &feats;
    }
    res.Body = core::AnsiToUtf8(views::GetDocText(
        ns, Int64Param(params, "doc_id", -1), IntParam(params, "zone", 0),
        IntParam(params, "win_pos", -1), IntParam(params, "win_len", -1),
        IntParam(params, "win_in_shift", 0), param("show_win_class"), req_feats,
        param("show_all_feats") != "0", param("only_body") == "1", false, param("hl_feat_type")));
  } else if (has("find_feat_type")) {
    res.ContentType = "text/xml";
    res.Body = core::AnsiToUtf8(
        GetFeatIds(ns, IntParam(params, "find_feat_type", 0), param("find_feat_str")));
  } else if (has("get_doc_shift")) {
    res.ContentType = "text/xml";
    // The answer is two decimal numbers and a comma, so it needs no change of code page.
    res.Body = GetDocShift(ns, Int64Param(params, "get_doc_shift", -1), IntParam(params, "pos", -1),
                           IntParam(params, "len", -1), IntParam(params, "zone", 0));
  } else if (has("get_doc_feats")) {
    res.ContentType = ContentTypeJ(show);
    // Without bounds in the request both frequency and rank run from 0 to INT32_MAX.
    res.Body = core::AnsiToUtf8(
        views::GetDocFeats(ns, Int64Param(params, "get_doc_feats", -1), IntParam(params, "zone", 0),
                           IntParam(params, "min_freq", 0), IntParam(params, "max_freq", INT32_MAX),
                           IntParam(params, "min_rank", 0), IntParam(params, "max_rank", INT32_MAX),
                           param("show_pos") == "1", param("feat_type"), show, param("mask")));
  }
}

// Handles the analytic paths first, then reports, then the "req" search, then the "reqtext"
// search. Paths that use "reqtext" as their own query return at once; the others go on, so a
// search parameter sent along is still answered and its body replaces theirs. A request with both
// "req" and "reqtext" runs both searches and ends with the answer of the second.
void TVostrel::RouteGroup2(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  THttpResponse& res = *ctx.Response;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  auto param = [&params](const char* name) { return params.Values(name); };
  auto has = [&params](const char* name) { return !params.Values(name).empty(); };
  const std::string path = ctx.Path;
  const std::string show = param("show");
  const std::string num = std::to_string(ctx.ReqNum);
  const core::TMorphSLProc mf = MorphCallback(*this);
  const query::TExecServices services = RowServices(*this, ns, &ctx);

  // The query of an analytic page, in the user language with the request's
  // soft-OR coefficient and zone.
  auto translator = [&] {
    // A missing coefficient counts as 0.0 on these pages, whereas the "reqtext" search below falls
    // back to 1.0.
    return Translator(ns, mf)(idx::StrToFloatDef2(param("soft_or_coef"), 0.0),
                              IntParam(params, "zone", 0));
  };
  if (path == "/get_group_by") {
    res.ContentType = ContentTypeHX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecGroupBy(ns, params, translator()));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/export_doc_to_zip") {
    res.ContentType = "text/xml";
    try {
      views::ExportDocToZip(ns, params);
      res.Body = ExportStatus("export_doc_to_zip", true, "");
    } catch (const std::exception& e) {
      res.Body = ExportStatus("export_doc_to_zip", false, e.what());
    }
  } else if (path == "/doc_card" && has("docs")) {
    res.ContentType = ContentTypeJ(show);
    res.Body = core::AnsiToUtf8(views::GetDocCard(ns, params, nullptr, CardServices(ns)));
  } else if (path == "/get_informer_full") {
    res.ContentType = ContentTypeHJX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecInformer(ns, params, Translator(ns, mf)));
    return;  // its "reqtext" is the informer's query, not a search
  } else if (path == "/get_feat_docs_from_query") {
    res.ContentType = ContentTypeHJX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecFeatDocsForQuery(ns, params));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/get_docs_by_date") {
    res.ContentType = ContentTypeHJX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecDocsByDate(ns, params));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/get_feat_sum_info") {
    res.ContentType = ContentTypeHX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecGetFeatSumInfo(ns, params, translator()));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/get_digest") {
    res.ContentType = ContentTypeHX(show);
    res.Body = core::AnsiToUtf8(analytics::ExecGetDigest(ns, params));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/get_santim_report") {
    // The sentiment form of the search page: the sources-by-rubric table of
    // its saved query inside the page.
    res.ContentType = "text/html";
    res.Body = core::AnsiToUtf8(analytics::ExecSantimReport(ns, params));
    return;  // "reqtext" is the page's query, not a search
  } else if (path == "/idxinfo") {
    res.ContentType = "application/json; charset=UTF-8";
    res.Body = core::AnsiToUtf8(views::GetIdxInfo(ns, params));
  }

  if (!param("reqtext").empty() && (param("clust_report") == "1" || param("report") == "1")) {
    // Errors of the request stage reach the dispatcher, which answers them.
    res.ContentType = SearchContentType(show);
    // When both flags are sent, the cluster report is the one made.
    if (param("clust_report") == "1")
      ClustReport(ctx);
    else
      Report(ctx);
    return;
  }

  // The historical note's "req" is its own query, answered in the first group.
  if (!param("req").empty() && path != "/historical_note") {
    // Taken before the work starts, so that the closing log line, "+" with the request number on
    // success or "-" on failure, carries the full duration.
    const auto start = Clock::now();
    const std::string req = param("req");
    res.ContentType = SearchContentType(param("show"));
    try {
      WriteLog("Search Req: " + req, true);
      // This limit is a field of the collection object and not an argument, so it has to be set
      // before Execute, whatever value the object held.
      ns.FMaxDocs = IntParam(params, "doccnt", MaxDocCount);
      core::TDocIdList plus;
      DocIds(param("plus_docs"), plus);
      query::TExecArgs a = SearchArgs(params, req, mf, &plus, req);
      a.UnparsedParams = ctx.Request->Query;
      // Execute can fail in two ways: it sets this flag and returns an error document as its
      // result, or it throws. The flag gives status 400, while an exception gets its status from
      // FailureStatus.
      bool failed = false;
      a.Failed = &failed;
      res.Body = core::AnsiToUtf8(query::Execute(ns, a, &services));
      // The error document says what failed; the status says that it did
      // (a page of the search form shows its error as a page).
      if (failed && show != "html") res.Status = 400;
      WriteLog(DoneLine("+" + num, start, req), true);
    } catch (const std::exception& e) {
      if (show != "html") res.Status = FailureStatus(e);
      res.Body = ErrorInfo(show, e.what());
      WriteLog(std::string("Error: ") + e.what(), true);
      WriteLog(DoneLine("-" + num, start, req), true);
    }
  }

  // The form sent without a query gets a word about it, not an empty answer.
  if (params.IndexOfName("reqtext") >= 0 && param("reqtext").empty() && param("req").empty() &&
      res.Body.empty() && (path == "/" || path.empty())) {
    // IndexOfName tells a "reqtext" that was sent empty from one that was not sent, which Values
    // cannot do, as both read as empty. The test for an empty body keeps an answer already given.
    // The HTML form gets its page back, other forms an error document with status 400.
    res.ContentType = SearchContentType(show);
    res.Body = show == "html"
                   ? EmptyQueryPage(ns, params, BasketOf(ctx), "Введите запрос.")
                   : ErrorAnswer(show, "reqtext", "", "Request is empty!(no lems)", "UTF-8");
    if (show != "html") res.Status = 400;
    return;
  }

  if (!param("reqtext").empty()) {
    // The text is parsed into the operator language, wrapped in the filters of type and class, and
    // given to Execute. The "T" after the number in the closing log lines marks a request in the
    // user language.
    const auto start = Clock::now();
    const std::string reqtext = param("reqtext");
    res.ContentType = SearchContentType(param("show"));
    try {
      ns.FHLShowAsOneFeat = param("hl_one_feat") == "1";
      WriteLog(reqtext, false);
      // One decimal separator for every later reader of the coefficient.
      std::string soft = param("soft_or_coef");
      for (char& c : soft)
        if (c == ',') c = '.';
      // The corrected text, "0.5" for "0,5", goes back into the list because Execute reads the
      // same parameters through ParamSL. A parameter that was not sent is not added.
      if (params.IndexOfName("soft_or_coef") >= 0) params.SetValue("soft_or_coef", soft);
      const double soft_or_coef = idx::StrToFloatDef2(soft, 1.0);
      // One list collects the remarks of the parser and of NoteIgnoredText and then goes to
      // Execute by address, so it is declared ahead of them all.
      core::TStringList warnings;
      query::TReqArgs ra;
      ra.SoftOrCoef = soft_or_coef;
      ra.MF = mf;
      ra.TF = ThematicCallback(*this);
      ra.CurrZone = IntParam(params, "zone", 0);
      ra.UseTrgm = param("use_trgm") == "1";
      ra.ReqExtParams = idx::GetReqExtParams(params);
      ra.Warnings = &warnings;
      int32_t req_len = 0;
      std::string trans;
      const query::TQueryServices qs = QueryServices(ns, mf);
      query::TQueryParser parser(ns, &qs);
      std::string q = parser.CreateReqNL(reqtext, ra, req_len, trans);
      query::NoteIgnoredText(reqtext, warnings);
      // Text that is no number leaves the coefficient of the collection as it was, although the
      // parser has worked with 1.0.
      ns.FCurrSoftOrCoef = idx::StrToFloatDef2(soft, ns.FCurrSoftOrCoef);
      // The filters nest: a query X with doctype 3 and docclass 7 becomes DOC_CLASS(DOC_TYPE(X,
      // 3), 7).
      if (!param("doctype").empty()) q = "DOC_TYPE(" + q + ", " + param("doctype") + ")";
      if (!param("docclass").empty()) q = "DOC_CLASS(" + q + ", " + param("docclass") + ")";
      // A parse that found nothing to search for is as empty as no text.
      if ((q.empty() || q == "$L_EMPTY_REQUEST") && show == "html") {
        res.Body = EmptyQueryPage(ns, params, BasketOf(ctx),
                                  "В запросе нет слов, по которым можно искать.");
      } else if (q.empty() || q == "$L_EMPTY_REQUEST") {
        res.Status = 400;
        res.Body = ErrorAnswer(show, "reqtext", reqtext, "Request is empty!(no lems)", "UTF-8");
      } else if (!param("docs").empty()) {
        // With "docs" the answer is the positions of the query's features in the listed documents
        // and not a result list, so neither the document limit nor the cookie is set on this
        // branch.
        core::TDocIdList ids;
        DocIds(param("docs"), ids);
        res.Body = core::AnsiToUtf8(ns.GetFeatPosForDocs(ids, q, 0));
      } else {
        core::TDocIdList plus;
        DocIds(param("plus_docs"), plus);
        ns.FMaxDocs = IntParam(params, "doccnt", MaxDocCount);
        // Given to Execute through ResFeatInfo and sent afterwards as the FeatsReq cookie, from
        // which "/doc_text" takes the features of the last search.
        core::TStringList res_feats;
        // The page's details show the query as it was understood.
        params.SetValue("trans_reqtext", core::Trim(trans));
        // The parsed text is the query here and the typed text goes along as the starting text;
        // the "req" search passes one text for both.
        query::TExecArgs a = SearchArgs(params, q, mf, &plus, reqtext);
        a.ReqLen = req_len;
        a.ResFeatInfo = &res_feats;
        // Unless the request says otherwise, the snippets asked for are those of ten documents
        // from the first on.
        a.SnipBegNum = IntParam(params, "snip_beg_num", 1);
        a.SnipDocCnt = IntParam(params, "snip_count", 10);
        a.WarningSL = &warnings;
        a.SaveDocFolder = param("savefolder");
        a.UnparsedParams = ctx.Request->Query;
        bool failed = false;
        a.Failed = &failed;
        res.Body = core::AnsiToUtf8(query::Execute(ns, a, &services));
        if (failed && show != "html") res.Status = 400;
        // Browsers commonly limit a cookie to about 4 KB, so the list goes out only while it has
        // fewer than 200 entries.
        if (res_feats.Count() < 200)
          res.AddHeader("Set-Cookie", "FeatsReq=" + idx::URLEncode(res_feats.CommaText()));
      }
      WriteLog(DoneLine("+" + num + "T", start, reqtext), true);
    } catch (const std::exception& e) {
      if (show != "html") res.Status = FailureStatus(e);
      res.Body = ErrorInfo(show, e.what());
      WriteLog(std::string("Error: ") + e.what(), true);
      WriteLog(DoneLine("-" + num + "T", start, reqtext), true);
    }
  }
}

// Makes the report for a "reqtext" from callbacks that translate queries, and puts it into the
// response as UTF-8. Nothing is caught here: an exception goes up through RouteGroup2, and the
// closing log line is then not written.
void TVostrel::Report(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  const auto start = Clock::now();
  const std::string reqtext = params.Values("reqtext");
  WriteLog("Report ReqText: " + reqtext, true);
  ns.FHLShowAsOneFeat = params.Values("hl_one_feat") == "1";
  const core::TMorphSLProc mf = MorphCallback(*this);
  reports::TReportCalls calls;
  calls.Translate = [&ns, mf](const std::string& text, core::TStringList& named) {
    // Report queries are translated with both coefficients at 10000.0, in zone 0 and without
    // trigrams, whatever the request sends for them.
    return TranslateUserReq(ns, mf, 0, text, 10000.0, 10000.0, 0, false, named);
  };
  calls.RubrConj = [&ns, mf](const std::string& req, core::TStringList& named) {
    // The inner translator uses the same settings as calls.Translate, so a query inside a rubric
    // conjunction is read as it would be on its own. Change the two together.
    return analytics::ModifRubrConjReq(
        ns, req,
        [&ns, mf](const std::string& q, core::TStringList& n) {
          return TranslateUserReq(ns, mf, 0, q, 10000.0, 10000.0, 0, false, n);
        },
        named);
  };
  calls.Clp = [this](const core::TStringList& in_sl, core::TStringList* out_sl, int32_t bld) {
    return ClustSLProc(in_sl, out_sl, bld);
  };
  calls.BasketDocs = BasketOf(ctx);
  core::TStringList feats;
  const reports::TReportParams p = reports::ReadReportParams(params, ns.ReportFrSave);
  // The report is written into its connection thread's buffer, which
  // keeps its memory for the next report on the connection (a fresh text
  // of a large report costs a page fault per 4 KiB). A report of 10,000
  // fragments is 7-13 MB; more than kKeptReportBytes is given back, so one
  // huge report does not keep its memory for the life of the thread.
  thread_local core::TTextBuffer answer;
  // Cleared before use as well as after it: an exception in GetReportDocs skips the later call and
  // leaves part of a report in the thread's buffer, which would otherwise open the next answer.
  answer.Clear(kKeptReportBytes);
  reports::GetReportDocs(ns, p, &feats, params, calls, answer);
  // View refers to the buffer's own memory, so the conversion into the body has to be done before
  // the buffer is cleared.
  ctx.Response->Body = core::AnsiToUtf8(answer.View());
  answer.Clear(kKeptReportBytes);
  if (feats.Count() < 200)
    ctx.Response->AddHeader("Set-Cookie", "FeatsReq=" + idx::URLEncode(feats.CommaText()));
  WriteLog(DoneLine("+" + std::to_string(ctx.ReqNum) + "T", start, reqtext), true);
}

// Built like Report, but the whole answer is a returned string and not a kept buffer, and no
// FeatsReq cookie is set. Exceptions go up to the caller here too, without a closing log line.
void TVostrel::ClustReport(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  const auto start = Clock::now();
  const std::string reqtext = params.Values("reqtext");
  WriteLog("Report ReqText: " + reqtext, true);
  ns.FHLShowAsOneFeat = params.Values("hl_one_feat") == "1";
  const core::TMorphSLProc mf = MorphCallback(*this);
  reports::TClustReportCalls calls;
  // Coefficients are 0.0 here, not the 10000.0 of Report, and the report itself supplies the zone
  // and the trigram flag with each call.
  calls.Translate = [&ns, mf](const std::string& text, int32_t zone, bool use_trgm,
                              core::TStringList& named) {
    return TranslateUserReq(ns, mf, 0, text, 0.0, 0.0, zone, use_trgm, named);
  };
  // This callback gets no trigram flag, so the parts of a conjunction are translated without
  // trigrams; the zone is passed through to them.
  calls.RubrConj = [&ns, mf](const std::string& req, int32_t zone, core::TStringList& named) {
    return analytics::ModifRubrConjReq(
        ns, req,
        [&ns, mf, zone](const std::string& q, core::TStringList& n) {
          return TranslateUserReq(ns, mf, 0, q, 0.0, 0.0, zone, false, n);
        },
        named);
  };
  calls.BasketDocs = BasketOf(ctx);
  ctx.Response->Body = core::AnsiToUtf8(reports::GetClustReport(ns, params, calls));
  WriteLog(DoneLine("+" + std::to_string(ctx.ReqNum) + "T", start, reqtext), true);
}

// The basket is a comma list of document ids kept in the session under "basket". A request without
// a session reads as an empty basket, and reading does not create a session.
std::string TVostrel::BasketOf(const TRequestContext& ctx) {
  return ctx.SessionId.empty() ? std::string() : Sessions.Value(ctx.SessionId, "basket");
}

// "getdocs" returns the id list and "getdata" the cards of its documents. Every other action goes
// to the last branch, which needs a "doc_id": "add" and "del" change the list, and an unknown one
// writes it back without adding or removing the id and still answers OK.
void TVostrel::Basket(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  THttpResponse& res = *ctx.Response;
  try {
    const std::string action = params.Values("action");
    if (action == "getdocs") {
      res.ContentType = "text/html";
      res.Body = core::AnsiToUtf8(BasketOf(ctx));
    } else if (action == "getdata") {
      // GetDocCard takes its documents from "docs", so the basket is put there in place of
      // whatever the client sent under that name.
      params.SetValue("docs", BasketOf(ctx));
      if (params.Values("show").empty()) params.SetValue("show", "json");
      res.ContentType = ContentTypeJ(params.Values("show"));
      res.Body = core::AnsiToUtf8(
          views::GetDocCard(*ctx.Collection, params, nullptr, CardServices(*ctx.Collection)));
    } else {
      res.ContentType = "text/html; charset=UTF-8";
      const std::string doc_id = params.Values("doc_id");
      // -1 stands for text that is no integer, so a "doc_id" of "-1" is refused by the same test.
      int64_t id = -1;
      if (!core::TryStrToInt64(doc_id, &id)) id = -1;
      if (id == -1) throw core::Exception("Error doc_id in basket req");
      core::TStringListN list;
      // With sorting on and duplicates ignored, adding a document that is already in the basket
      // changes nothing. Both settings come before the first Add, so the old entries pass through
      // them too.
      list.SetSorted(true);
      list.SetDuplicates(core::TDuplicates::dupIgnore);
      core::TStringList old;
      old.SetCommaText(BasketOf(ctx));
      for (int i = 0; i < old.Count(); ++i) list.Add(old[i]);
      if (action == "add") list.Add(doc_id);
      // Removing a document that is not in the basket is no error; the list simply stays the same.
      if (action == "del" && list.IndexOf(doc_id) >= 0) list.Delete(list.IndexOf(doc_id));
      // A visitor without a session gets one to keep the basket in.
      if (ctx.SessionId.empty()) {
        // The new id is stored in ctx as well, because SetValue below writes under ctx.SessionId
        // and would otherwise have no session to write to.
        ctx.SessionId = Sessions.Create();
        res.AddHeader("Set-Cookie",
                      TSessionStore::CookieFor(ctx.SessionId, FBaseProtocol == "https"));
      }
      Sessions.SetValue(ctx.SessionId, "basket", list.CommaText());
      res.Body = "OK";
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("Error: basket: ") + e.what(), true);
    // A failure in any of the actions ends here with the same short answer; the reason is only in
    // the log.
    res.Status = 404;
    res.Body = "ERROR";
  }
}

// Compares two documents by id. Without both ids it answers with a form that asks for them; with
// them it answers in the form "show" names, HTML being the default.
void TVostrel::DocCompare(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  THttpResponse& res = *ctx.Response;
  const std::string show = params.Values("show");
  if (params.Values("doc_id_main").empty() || params.Values("doc_id").empty()) {
    // The empty action sends the form back to the same address, and its fields bear the names of
    // the parameters read here, so filling it in leads to the comparison below.
    res.ContentType = "text/html; charset=UTF-8";
    res.Body =
        "<html><body><form method=\"get\" action=\"\">Request Form<br>DocId Main: <input "
        "name=\"doc_id_main\" value=\"\" width=\"100px\"><br>DocId: <input name=\"doc_id\" "
        "value=\"\" width=\"100px\"><br>Context FeatTypes: <input name=\"context_ft\" value=\"\" "
        "width=\"200px\"><br>concepts:<br><textarea name=\"concepts\" class=\"conc-doc-compare\" "
        "rows=\"10\" style=\"width: 100%\"></textarea><br>lems:<br><textarea name=\"lems\" "
        "class=\"lem-doc-compare\" rows=\"10\" style=\"width: 100%\"></textarea><input "
        "type=\"submit\" value=\"Show\"></form></body></html>";
    return;
  }
  res.ContentType = show == "json"  ? "application/json; charset=UTF-8"
                    : show == "xml" ? "text/xml; charset=UTF-8"
                                    : "text/html; charset=UTF-8";
  // The two texts are stored documents shown in the server's origin, as the
  // document view shows one.
  res.SetHeader("Content-Security-Policy", views::kDocTextCsp);
  try {
    // Both ids are converted before the comparison starts. Text that is no integer throws inside
    // the try, so the client gets an error document that quotes the value.
    int64_t ids[2] = {0, 0};
    const char* names[2] = {"doc_id_main", "doc_id"};
    for (int i = 0; i < 2; ++i)
      if (!core::TryStrToInt64(params.Values(names[i]), &ids[i]))
        throw core::ConvertError("'" + params.Values(names[i]) + "' is not a valid integer value");
    res.Body = core::AnsiToUtf8(analytics::ExecDocCompareShow(*ctx.Collection, ids[0], ids[1],
                                                              IntParam(params, "zone", 0), params));
    // Only the HTML form is passed through InertHtml, and after the conversion, so that function
    // receives UTF-8. JSON and XML are data and stay as they are.
    if (show != "json" && show != "xml") res.Body = views::InertHtml(res.Body);
  } catch (const std::exception& e) {
    // An error is written as XML unless JSON was asked for, so the HTML type chosen above has to
    // be replaced. The HTTP status is not changed.
    if (show != "json") res.ContentType = "text/xml; charset=UTF-8";
    res.Body = ErrorAnswer(show, "info", e.what(), "ERROR!", "UTF-8");
  }
}

std::string TVostrel::EditRefusal(const TRequestContext& ctx) {
  // An empty result means that editing is allowed; otherwise the text, in UTF-8, is shown on the
  // refusal page. With user login on, only a login listed in Editors may edit, and
  // AllowEditWithoutLogin has no effect; with login off, that setting alone decides.
  if (Authentification) {
    const std::string login =
        ctx.SessionId.empty() ? std::string() : Sessions.Value(ctx.SessionId, "login");
    // The empty login of a visitor who has not signed in is refused before the lookup, so an empty
    // entry in Editors could not let it through.
    if (login.empty() || Editors.IndexOf(login) < 0)
      return "Редактирование словарей доступно только редакторам: войдите под учетной "
             "записью редактора.";
  } else if (!AllowEditWithoutLogin) {
    return "Редактирование словарей выключено: сервер работает без входа пользователей "
           "(его можно включить настройкой AllowEditWithoutLogin).";
  }
  // A page of another site is refused before routing, with every other
  // request that changes what the server keeps.
  return {};
}

// Serves the four dictionary editors. The right to edit is checked before the parameters reach an
// editor, as the same call that shows a page may also carry out a change.
void TVostrel::EditPage(TRequestContext& ctx) {
  THttpResponse& res = *ctx.Response;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  const core::TStringList& params = *ctx.Params;
  if (const std::string why = EditRefusal(ctx); !why.empty()) {
    WriteLog("[" + std::to_string(ctx.ReqNum) + "] editing refused (" + ctx.Path + ")", true);
    res.Status = 403;
    res.ContentType = "text/html; charset=UTF-8";
    // The literals and the refusal text are UTF-8 already, so only the base address, held in
    // Windows-1251, is escaped and converted. Converting the whole would spoil the Russian text.
    res.Body =
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Редактор словарей"
        "</title></head><body><h3>Редактор словарей</h3><p>" +
        why + "</p><p><a href=\"" + core::AnsiToUtf8(idx::ReplaceXMLStr(ctx.Collection->FBaseUrl)) +
        "\">К поиску</a></p></body></html>";
    return;
  }
  try {
    // RouteGroup1 sends just four paths here, so the last branch needs no test: it is
    // "/edit/tag/". A fifth editor needs a branch of its own before it.
    std::string body;
    if (ctx.Path == "/edit/fio/")
      body = analytics::GetEditFeatSynPageFio(ns, "fio", params);
    else if (ctx.Path == "/edit/org/")
      body = analytics::GetEditFeatSynPageOrg(ns, "org", params);
    else if (ctx.Path == "/edit/rubricator/")
      body = views::EditExtRubricator(ns, params);
    else
      body = analytics::GetEditFeatSynPageTag(ns, "tag", params);
    res.Body = core::AnsiToUtf8(body);
  } catch (const std::exception& e) {
    WriteLog(std::string("Error: ") + ctx.Path + ": " + e.what(), true);
    // The page keeps the text/html type set by RouteGroup1, so the message is escaped before it is
    // shown.
    res.Body = core::AnsiToUtf8("Error: " + idx::ReplaceXMLStr(e.what()));
  }
}

// Runs one search in the user language from the console: it loads the index, parses and executes
// the query as the HTTP route does, and prints the XML or writes it to a file. The index is
// unloaded on both ways out, after a success and before an exception is passed on.
void TVostrel::SearchCns(const std::string& req, int32_t max_doc_cnt, double soft_or_coef,
                         const std::string& out_file_name) {
  ThreadCount = 1;
  LoadIndex(true);
  try {
    // The shared pointer is local to the try block, so this hold on the collection is released
    // before UnloadIndex runs, also when an exception ends the block.
    std::shared_ptr<collection::TManyNearSearcher> ns = Collection(0);
    if (!ns) throw core::Exception("The collection is not loaded");
    // There is no request here, so a fixed list takes its place; Execute reads it through ParamSL
    // as it reads the parameters of an HTTP search.
    core::TStringList params;
    params.Add("anno=0");
    params.Add("doc_info=0");
    params.Add("snip_generate_always=0");
    core::TDocIdList plus;
    core::TStringList warnings;
    const core::TMorphSLProc mf = MorphCallback(*this);
    query::TReqArgs ra;
    ra.SoftOrCoef = soft_or_coef;
    ra.MF = mf;
    ra.Warnings = &warnings;
    int32_t req_len = 0;
    std::string trans;
    const query::TQueryServices qs = QueryServices(*ns, mf);
    query::TQueryParser parser(*ns, &qs);
    const std::string q = parser.CreateReqNL(req, ra, req_len, trans);
    ns->FMaxDocs = max_doc_cnt;
    query::TExecArgs a;
    a.Query = q;
    a.ShowFlag = "xml";
    a.ReqLen = -1;
    a.ParamSL = &params;
    a.MF = mf;
    a.DopDocIds = &plus;
    a.StartTextReq = req;
    const query::TExecServices services = RowServices(*this, *ns, nullptr);
    // The HTTP routes convert this result to UTF-8; here it is printed or written just as Execute
    // returns it.
    const std::string result = query::Execute(*ns, a, &services);
    std::printf("-----------\nxml result:\n");
    if (out_file_name.empty()) {
      std::printf("%s\n", result.c_str());
    } else {
      std::ofstream out(out_file_name, std::ios::binary | std::ios::trunc);
      out << result;
      out.close();
      // Tested after close, which writes out what is still buffered, so this one check covers a
      // file that could not be opened as well as a write that failed at the end.
      if (!out) throw core::FileError("Unable to write file \"" + out_file_name + "\"");
    }
    std::fflush(stdout);
  } catch (const std::exception& e) {
    // The error is printed as an XML document in place of the result and then thrown again, so
    // that main also reports it on standard error and ends with exit code 1.
    std::printf("%s\n", core::AnsiToUtf8(
                            std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") +
                            "<error info=\"" + idx::ReplaceXMLStr(e.what()) + "\">ERROR!</error>")
                            .c_str());
    std::fflush(stdout);
    UnloadIndex(true);
    throw;
  }
  UnloadIndex(true);
}

}  // namespace server
