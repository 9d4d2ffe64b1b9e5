// The console listing and exports of VostrelCns2: each loads the collection
// with one collection object, writes its output and unloads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "analytics/exec_query.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/doc_reader.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/name_lookup.h"
#include "query/query_parser.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "server/vostrel.h"
#include "views/doc_export.h"

namespace server {
namespace {

// The returned pointer shares ownership, so the object cannot be freed while a caller holds it.
// Each export therefore lets go of it before it calls UnloadIndex.
std::shared_ptr<collection::TManyNearSearcher> Loaded(TVostrel& v) {
  std::shared_ptr<collection::TManyNearSearcher> ns = v.Collection(0);
  if (!ns) throw core::Exception("The collection is not loaded");
  return ns;
}

// Operator-word requests translated and their names resolved, as the
// console search does.
analytics::TReqTranslator Translator(TVostrel& v, collection::TManyNearSearcher& ns,
                                     double soft_or_coef) {
  core::TMorphSLProc mf = [&v](const core::TStringList* h, core::TStringList* p,
                               core::TStringList* s,
                               core::TStringList* r) { return v.MorphSLProc(h, p, s, r); };
  // The collection and the server object are captured by reference, so the translator must not
  // outlive either; mf and the coefficient are copied. The request is first rewritten by the
  // parser, then the names in that result are resolved with the same coefficient and morphology
  // callback.
  return [&ns, mf, soft_or_coef](const std::string& req, bool use_trgm, core::TStringList& named) {
    query::TQueryParser parser(ns);
    query::TReqArgs ra;
    ra.SoftOrCoef = soft_or_coef;
    ra.MF = mf;
    ra.UseTrgm = use_trgm;
    int32_t len = 0;
    std::string trans;
    return query::ResolveNames(ns, parser.CreateReqNL(req, ra, len, trans), soft_or_coef, mf,
                               &named);
  };
}

// A document's rank with two decimals.
std::string Rank2(double r) {
  // std::round takes halves away from zero: 0.125 becomes 12.5, then 13, and is written from 0.13.
  return idx::FloatToStrDot(static_cast<long double>(std::round(r * 100) / 100));
}

}  // namespace

// Runs one query per line of a tab-separated file and writes the documents found as XML, one doc
// element per usable line. Field 0 is the id, field 2 the query and field 3 an optional title.
void TVostrel::ClustList(const std::string& req_fn, int32_t max_doc_cnt, double soft_or_coef,
                         const std::string& out_file_name, const std::string& dop_req) {
  ThreadCount = 1;
  LoadIndex(true);
  std::shared_ptr<collection::TManyNearSearcher> ns = Loaded(*this);
  core::TStringList reqs;
  // A missing request file is no error: the list stays empty and the output is a docs element
  // without entries.
  if (core::FileExists(req_fn)) reqs.LoadFromFile(req_fn);
  std::string dop_id;
  if (!dop_req.empty()) {
    analytics::TExecQueryArgs a;
    a.Translate = Translator(*this, *ns, 0.0);
    a.CalcNear = true;
    // The additional request runs once, before the loop, and only its id is kept; each line's
    // query then refers to that result through UseQuery. Its translator uses a coefficient of 0.0,
    // not the caller's.
    dop_id = analytics::GetExecQueryId(*ns, dop_req, false, a);
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<docs>\n";
  for (int i = 0; i < reqs.Count(); ++i) {
    core::TStringList f;
    idx::DelimTextToSL(reqs[i], f, '\t', false, '\0');
    // A line with fewer than three fields has no query and leaves no element in the output. A
    // fourth field switches titles on for the doc element and also for each ndoc below it, which
    // costs a title lookup per document found.
    if (f.Count() < 3) continue;
    const bool titled = f.Count() > 3;
    analytics::TExecQueryArgs a;
    a.Translate = Translator(*this, *ns, soft_or_coef);
    a.UseQuery = dop_id;
    a.CalcQuorumByCnt = true;
    a.NormType = 1;
    std::unique_ptr<search::TNearSearchRes> r = analytics::GetExecQuery(*ns, f[2], max_doc_cnt, a);
    std::vector<std::pair<int64_t, double>> docs;
    for (r->First(); !r->Eof(); r->Next(0))
      docs.emplace_back(r->CurrDocId(), r->GetCurrDoc()->RankRes);
    // With a positive limit the documents are listed by ascending id, so rank order is lost and
    // only wt shows it. With 0 or less they stay in the order the stream yields them.
    if (max_doc_cnt > 0) std::sort(docs.begin(), docs.end());
    out += "  <doc id=\"" + f[0] + "\"" +
           (titled ? " title=\"" + idx::ReplaceXMLStr(f[3]) + "\"" : std::string()) + ">\n";
    for (const auto& [id, rank] : docs)
      out += "    <ndoc id=\"" + std::to_string(id) + "\" wt=\"" + Rank2(rank) + "\"" +
             (titled ? " title=\"" + idx::ReplaceXMLStr(reports::GetDocZgl(*ns, id, "")) + "\""
                     : std::string()) +
             " />\n";
    out += "  </doc>\n";
  }
  out += "</docs>\n";
  // The text is built in the single-byte code page and converted once as a whole, which makes it
  // match the encoding declared in its first line. Adding text that is already UTF-8 above would
  // convert it twice.
  const std::string utf8 = core::AnsiToUtf8(out);
  if (out_file_name.empty()) {
    std::printf("%s\n", utf8.c_str());
    std::fflush(stdout);
  } else {
    std::ofstream f(out_file_name, std::ios::binary | std::ios::trunc);
    f << utf8;
    // Closing flushes the buffered text, so the test that follows also catches a write that fails
    // only at that point.
    f.close();
    if (!f) throw core::FileError("Unable to write file \"" + out_file_name + "\"");
  }
  // This reference would otherwise keep the collection object alive past the unload.
  ns.reset();
  UnloadIndex(true);
}

// Lists the features of one type through a callback that prints line by line. A max_freq of -1000
// is the mark ScanExportOptions sets for HALF_DOC_COUNT and is replaced by half the document
// count: 5 documents give 2.5 and so 2, 7 give 3.5 and so 4.
void TVostrel::ExportFeatsOrderById2(const std::string& feat_type, const std::string& feat_name,
                                     bool show_docs, int32_t min_freq, int32_t max_freq,
                                     int64_t min_doc_id, int64_t max_doc_id, bool as_dump) {
  ThreadCount = 1;
  LoadIndex(false);
  {
    // The inner block ends the hold on the collection before UnloadIndex runs.
    std::shared_ptr<collection::TManyNearSearcher> ns = Loaded(*this);
    // Halves go to the even neighbour, as the runtime's rounding does.
    if (max_freq == -1000)
      max_freq = static_cast<int32_t>(std::nearbyint(static_cast<double>(ns->DocCount()) * 0.5));
    const int32_t ft = ns->GetFeatTypeId(feat_type);
    // An unknown type only prints a message; control still reaches the flush and the unload.
    if (ft == -1) {
      std::printf("Error FeatType: %s\n", feat_type.c_str());
    } else {
      views::ExportFeatsOrderByIdFast(
          *ns, ft, feat_type, feat_name, show_docs, min_freq, max_freq, min_doc_id, max_doc_id,
          as_dump, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    }
    std::fflush(stdout);
  }
  UnloadIndex(false);
}

void TVostrel::ExportDocs(int64_t min_doc_id, int64_t max_doc_id) {
  ThreadCount = 1;
  LoadIndex(false);
  {
    std::shared_ptr<collection::TManyNearSearcher> ns = Loaded(*this);
    std::vector<std::unique_ptr<idx::TDocReader>> readers;
    // One reader is taken from each part of the collection, and the union takes them over. It is
    // declared in the inner block, so it is destroyed before ns lets go of the collection the
    // readers came from.
    for (int32_t i = 0; i < ns->Count(); ++i)
      readers.push_back(ns->GetNearSearcher(i)->GetDocReader());
    if (!readers.empty()) {
      idx::TDocReaderUnion u(std::move(readers));
      for (u.First(); !u.Eof(); u.Next()) {
        const int64_t id = u.Current().DocId;
        // Both bounds are inclusive: 10 and 12 print 10, 11 and 12. Ids below -1 are left out even
        // when min_doc_id is lower.
        if (id >= -1 && id >= min_doc_id && id <= max_doc_id) std::printf("%lld\n", (long long)id);
      }
    }
    std::fflush(stdout);
  }
  UnloadIndex(false);
}

}  // namespace server
