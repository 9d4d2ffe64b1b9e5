// The routes of a request that holds a collection object: the searches in
// the internal operator language ("req") and in the user language
// ("reqtext"), and the console search of the same program.
#include <chrono>
#include <cstdio>
#include <fstream>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/execute.h"
#include "query/query_parser.h"
#include "reports/doc_attributes.h"
#include "server/vostrel.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

int32_t IntParam(const core::TStringList& p, const char* name, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(p.Values(name), &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// Content type of the search routes by "show".
std::string SearchContentType(const std::string& show) {
  if (show == "json") return "application/json; charset=UTF-8";
  if (show == "html") return "text/html";
  return "text/xml";
}

// The error answer of the search routes, in UTF-8.
std::string ErrorInfo(const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><error info=\"" +
         core::AnsiToUtf8(idx::ReplaceXMLStr(message)) + "\">ERROR!</error>";
}

// "(+N) <yyyy-mm-dd hh:nn:ss> [nn:ss.zzz] " and the first 100 characters.
std::string DoneLine(const std::string& mark, Clock::time_point start, const std::string& text) {
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return "(" + mark + ") <" + core::FormatDateTime("yyyy-mm-dd hh:nn:ss", core::Now()) + "> [" +
         core::FormatDateTime("nn:ss.zzz", static_cast<core::TDateTime>(ms) / 86400000.0) + "] " +
         text.substr(0, 100);
}

// Ids of 0 or more of a comma list.
void DocIds(const std::string& text, core::TDocIdList& ids) {
  core::TStringList sl;
  idx::DelimTextToSL(text, sl, ',', false, '"');
  for (int i = 0; i < sl.Count(); ++i) {
    int64_t v = 0;
    if (core::TryStrToInt64(sl[i], &v) && v >= 0) ids.Add(v);
  }
}

// The morphology callback of the server (MSLF).
core::TMorphSLProc MorphCallback(TVostrel& v) {
  return [&v](const core::TStringList* h, core::TStringList* p, core::TStringList* s,
              core::TStringList* r) { return v.MorphSLProc(h, p, s, r); };
}

// The arguments both search routes pass alike.
query::TExecArgs SearchArgs(core::TStringList& params, const std::string& query,
                            const core::TMorphSLProc& mf, const core::TDocIdList* plus,
                            const std::string& start_text) {
  auto param = [&params](const char* name) { return params.Values(name); };
  query::TExecArgs a;
  a.Query = query;
  a.TermStatClasses = param("termstat_classes");
  a.ShowFlag = param("show");
  a.SearchClsIds = param("class_id");
  a.InformerDocCount = IntParam(params, "informer", 0);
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

query::TExecServices RowServices(collection::TManyNearSearcher& ns) {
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
  return sv;
}

}  // namespace

void TVostrel::Route(TRequestContext& ctx) {
  core::TStringList& params = *ctx.Params;
  THttpResponse& res = *ctx.Response;
  collection::TManyNearSearcher& ns = *ctx.Collection;
  auto param = [&params](const char* name) { return params.Values(name); };
  const std::string num = std::to_string(ctx.ReqNum);
  const core::TMorphSLProc mf = MorphCallback(*this);
  const query::TExecServices services = RowServices(ns);

  if (!param("req").empty()) {
    const auto start = Clock::now();
    const std::string req = param("req");
    res.ContentType = SearchContentType(param("show"));
    try {
      WriteLog("Search Req: " + req, true);
      ns.FMaxDocs = IntParam(params, "doccnt", MaxDocCount);
      core::TDocIdList plus;
      DocIds(param("plus_docs"), plus);
      const query::TExecArgs a = SearchArgs(params, req, mf, &plus, req);
      res.Body = core::AnsiToUtf8(query::Execute(ns, a, &services));
      WriteLog(DoneLine("+" + num, start, req), true);
    } catch (const std::exception& e) {
      res.Body = ErrorInfo(e.what());
      WriteLog(std::string("Error: ") + e.what(), true);
      WriteLog(DoneLine("-" + num, start, req), true);
    }
  }

  if (!param("reqtext").empty()) {
    const auto start = Clock::now();
    const std::string reqtext = param("reqtext");
    res.ContentType = SearchContentType(param("show"));
    try {
      ns.FHLShowAsOneFeat = param("hl_one_feat") == "1";
      if (param("clust_report") == "1" || param("report") == "1")
        throw core::Exception("Reports are not available");
      WriteLog(reqtext, false);
      // One decimal separator for every later reader of the coefficient.
      std::string soft = param("soft_or_coef");
      for (char& c : soft)
        if (c == ',') c = '.';
      if (params.IndexOfName("soft_or_coef") >= 0) params.SetValue("soft_or_coef", soft);
      const double soft_or_coef = idx::StrToFloatDef2(soft, 1.0);
      core::TStringList warnings;
      query::TReqArgs ra;
      ra.SoftOrCoef = soft_or_coef;
      ra.MF = mf;
      ra.CurrZone = IntParam(params, "zone", 0);
      ra.UseTrgm = param("use_trgm") == "1";
      ra.ReqExtParams = idx::GetReqExtParams(params);
      ra.Warnings = &warnings;
      int32_t req_len = 0;
      std::string trans;
      query::TQueryParser parser(ns);
      std::string q = parser.CreateReqNL(reqtext, ra, req_len, trans);
      ns.FCurrSoftOrCoef = idx::StrToFloatDef2(soft, ns.FCurrSoftOrCoef);
      if (!param("doctype").empty()) q = "DOC_TYPE(" + q + ", " + param("doctype") + ")";
      if (!param("docclass").empty()) q = "DOC_CLASS(" + q + ", " + param("docclass") + ")";
      if (q.empty()) {
        res.Body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error reqtext=\"" +
                   core::AnsiToUtf8(idx::ReplaceXMLStr(reqtext)) +
                   "\">Request is empty!(no lems)</error>";
      } else if (!param("docs").empty()) {
        core::TDocIdList ids;
        DocIds(param("docs"), ids);
        res.Body = core::AnsiToUtf8(ns.GetFeatPosForDocs(ids, q, 0));
      } else {
        core::TDocIdList plus;
        DocIds(param("plus_docs"), plus);
        ns.FMaxDocs = IntParam(params, "doccnt", MaxDocCount);
        core::TStringList res_feats;
        query::TExecArgs a = SearchArgs(params, q, mf, &plus, reqtext);
        a.ReqLen = req_len;
        a.ResFeatInfo = &res_feats;
        a.SnipBegNum = IntParam(params, "snip_beg_num", 1);
        a.SnipDocCnt = IntParam(params, "snip_count", 10);
        a.WarningSL = &warnings;
        if (!param("savefolder").empty()) throw core::Exception("Document export is not available");
        res.Body = core::AnsiToUtf8(query::Execute(ns, a, &services));
        if (res_feats.Count() < 200)
          res.SetHeader("Set-Cookie", "FeatsReq=" + idx::URLEncode(res_feats.CommaText()));
      }
      WriteLog(DoneLine("+" + num + "T", start, reqtext), true);
    } catch (const std::exception& e) {
      res.Body = ErrorInfo(e.what());
      WriteLog(std::string("Error: ") + e.what(), true);
      WriteLog(DoneLine("-" + num + "T", start, reqtext), true);
    }
  }
}

void TVostrel::SearchCns(const std::string& req, int32_t max_doc_cnt, double soft_or_coef,
                         const std::string& out_file_name) {
  ThreadCount = 1;
  LoadIndex(true);
  try {
    std::shared_ptr<collection::TManyNearSearcher> ns = Collection(0);
    if (!ns) throw core::Exception("The collection is not loaded");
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
    query::TQueryParser parser(*ns);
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
    const query::TExecServices services = RowServices(*ns);
    const std::string result = query::Execute(*ns, a, &services);
    std::printf("-----------\nxml result:\n");
    if (out_file_name.empty()) {
      std::printf("%s\n", result.c_str());
    } else {
      std::ofstream out(out_file_name, std::ios::binary | std::ios::trunc);
      out << result;
      out.close();
      if (!out) throw core::FileError("Unable to write file \"" + out_file_name + "\"");
    }
    std::fflush(stdout);
  } catch (const std::exception& e) {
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
