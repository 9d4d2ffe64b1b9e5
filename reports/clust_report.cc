/*
 * Builds two HTML cluster reports from search results and, unless only the rows are asked for,
 * puts them into the request page in place of its result mark. The first report joins the user's
 * request with a list of rubrics, collects the top documents per cluster, and files each cluster
 * under the rubric that ranks its leading document highest. The second counts the clusters of a
 * date period, widens the leading ones with a similar-document query, picks the widest sets
 * greedily and prints a source-by-day table for each. Both read their settings through the same
 * small parameter helpers and walk search results and value readers in step, which relies on
 * ascending document ids.
 */
#include "reports/clust_report.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "core/typed_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "reports/report_request.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"
#include "views/search_page.h"
#include "views/snippet.h"

namespace reports {

namespace {

using core::Cp;

// A missing parameter and one given with no value both come back as an empty string, so callers
// cannot tell them apart.
std::string Param(const core::TStringList& sl, const char* name) {
  const int i = sl.IndexOfName(name);
  return i < 0 ? std::string() : sl.ValueFromIndex(i);
}

// Parses as 64 bits first, so that a number too large for int32_t is noticed and replaced by def
// instead of being cut: 3000000000 gives def, as does text that is not a number.
int32_t IntParam(const core::TStringList& sl, const char* name, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(core::Trim(Param(sl, name)), &v) || v < INT32_MIN || v > INT32_MAX)
    return def;
  return static_cast<int32_t>(v);
}

std::string Esc(const std::string& s) { return idx::ReplaceXMLStr(s); }

// Weights shown: two decimals, and "0.01" for anything not above it.
std::string WtText(double w) {
  // The floor keeps a tiny positive weight from being shown as zero. Above it the value is rounded
  // to hundredths: 0.256 becomes 25.6, then 26, then 0.26.
  if (w <= 0.01) return "0.01";
  return idx::FloatToStrDot(std::round(static_cast<long double>(w) * 100) / 100);
}

// The error answer in the form the request asked for.
std::string ErrorForm(bool html, const std::string& message, bool json = false) {
  // The HTML form wins over json, and XML is what remains when neither flag is set. The message is
  // escaped for the form it goes into.
  if (html) return "<table><tr><td>Error: " + Esc(message) + "</td></tr></table>";
  if (json) return "{\"error\": {\"message\": \"" + idx::ReplaceJSONStr(message) + "\"}}";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"" + Esc(message) + "\" />";
}

// A date "day time" shown as two spans when the time reads hh:mm…
std::string DateSpans(const std::string& d, const char* date_cls) {
  const size_t p = d.find(' ');
  // With p at the space, the colon is expected at p + 3, after a two-digit hour, and at least one
  // character must follow it. In "01.02.2020 12:30" p is 10 and the colon is at 13. A one-digit
  // hour such as "9:05" fails the test and the whole text goes into one span.
  if (p != std::string::npos && p + 4 < d.size() && p + 3 < d.size() && d[p + 3] == ':')
    return std::string(" <span class=\"") + date_cls + "\">" + Esc(d.substr(0, p)) +
           " <span class=\"rtd-tm\">" + Esc(d.substr(p + 1)) + "</span></span>";
  return std::string(" <span class=\"") + date_cls + "\">" + Esc(d) + "</span>";
}

// Only the first name of the list is used. An empty list gives -1, and the callers take a negative
// type as "no such feature" and do without its reader.
int32_t FirstType(collection::TManyNearSearcher& ns, const core::TStringList& names) {
  return names.Count() > 0 ? ns.GetFeatTypeId(names[0]) : -1;
}

}  // namespace

// Work goes in a fixed order: check the parameters, translate the requests, collect clusters with
// the main request, run one more search per rubric to file them, then print. Errors come back as
// text in the answer rather than as exceptions raised here.
std::string GetClustReport(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                           const TClustReportCalls& calls) {
  const std::string show = Param(param_sl, "show");
  const bool html = show == "html";
  const bool only_rows = Param(param_sl, "only_table_rows") == "1";
  // With only_table_rows=1 the fragment is returned bare, without building the page around it. The
  // lambda holds references to the locals and arguments, so it must not outlive this call.
  auto in_page = [&](const std::string& text) {
    if (only_rows) return text;
    return core::StringReplaceN(views::GetReqPageText(ns, &param_sl, calls.BasketDocs),
                                views::kSearchResultMark, text, core::TReplaceFlags{});
  };
  // Only the HTML form exists; another one is told so before any search.
  if (!html)
    return ErrorForm(false, "The cluster report is made only with show=html", show == "json");
  // The default -1 makes a missing parameter fail the check below. The upper bound is there
  // because the type is later cast to uint16_t for the collector, where 65536 would turn into 0.
  const int32_t clust_ft = IntParam(param_sl, "clust_report_doc_ft", -1);
  if (clust_ft < 0 || clust_ft > UINT16_MAX)
    return in_page(ErrorForm(true, "No cluster feature type (clust_report_doc_ft)"));

  const std::string reqtext = Param(param_sl, "reqtext");
  const std::string user_id = Param(param_sl, "user_id");
  const bool use_trgm = Param(param_sl, "use_trgm") == "1";
  const int32_t zone = IntParam(param_sl, "zone", 0);
  const int32_t max_cnt = IntParam(param_sl, "clust_report_max_cnt", 100);
  const int32_t max_in = IntParam(param_sl, "clust_report_doc_in_clust_max_cnt", 3);
  const int32_t min_in = IntParam(param_sl, "clust_report_doc_in_clust_min_cnt", 1);
  const double min_rank = idx::StrToFloatDef2(Param(param_sl, "clust_report_doc_min_rank"), 0);
  const int32_t n_first = IntParam(param_sl, "clust_report_n_first_sent", 0);
  const int32_t snip_size = IntParam(param_sl, "snip_size", 0);
  // A missing snip_generate_always counts as yes; only an explicit "0" turns it off. Without a
  // positive snip_size this flag stays off whatever the other parameter says.
  const bool snip_always = snip_size > 0 && Param(param_sl, "snip_generate_always") != "0";
  // A minimum of 1 or less lets single documents through, so the collector is told to take
  // documents without a cluster too. They come back with a negative cluster number.
  const bool wo_cluster = min_in < 2;

  // Source ranks: factor x 10000 under the source's feature id, clamped so
  // that no factor overflows the collector's integers.
  core::TIntegerList src_ranks;
  const int32_t src_ft = FirstType(ns, ns.DocSrcFeatType);
  if (src_ft >= 0) {
    core::TStringList lines;
    lines.SetText(Param(param_sl, "clust_report_src_ranks"));
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& l = lines[i];
      const size_t eq = l.find('=');
      // Lines without "=", with an unknown source, or with a factor that is 1 or not finite are
      // left out. Text that does not parse gets the default 1 and so drops out in the same way.
      if (eq == std::string::npos) continue;
      const int32_t id = ns.GetFeatId(src_ft, core::AnsiUpperCaseN(l.substr(0, eq)));
      if (id < 0) continue;
      const double f = idx::StrToFloatDef2(l.substr(eq + 1), 1);
      if (f == 1 || !std::isfinite(f)) continue;
      // A factor of 1.5 is stored as 15000. A negative factor becomes 0, and 300000 would give
      // 3000000000, which is held at 2147483647.
      const double scaled = std::round(f * 10000);
      src_ranks.AddObject(id, static_cast<intptr_t>(std::clamp(scaled, 0.0, double{INT32_MAX})));
    }
    src_ranks.Sort();
  }
  // The object stored beside the type id is an index into FeatTypeDopInd. A type that is not
  // listed leaves kind empty, which is handled below like a kind that does not end in 'S'.
  const int kind_at = ns.FeatTypeIdIndex.IndexOf(clust_ft);
  const std::string kind =
      kind_at >= 0 ? ns.FeatTypeDopInd[static_cast<int>(ns.FeatTypeIdIndex.GetObjectAsInt(kind_at))]
                   : std::string();

  // Stays null when no list is named, found or typed in. The rubric count is then 0 and rql is not
  // dereferenced further down.
  std::unique_ptr<collection::TRubricator> rql;
  // The search page offers "1" as the list of the collection and "3" as the
  // text: each reads what its label names.
  if (Param(param_sl, "clust_report_cls_type") == "1") {
    const std::string name = Param(param_sl, "clust_report_cls");
    // The loop does not stop at the first match, so of several lists with the same name the last
    // one is used.
    for (const auto& l : ns.FReportReqList)
      if (l.Name == name) rql = std::make_unique<collection::TRubricator>(l.Lines);
  } else {
    core::TStringList sl;
    sl.SetText(Param(param_sl, "clust_report_cls_data"));
    if (sl.Count() > 0) rql = std::make_unique<collection::TRubricator>(sl);
  }
  const int32_t rubrics = rql ? rql->GetCount() : 0;

  // The requests: the main one holds the request and some rubric.
  core::TStringList req_feats, rub_feats;
  std::vector<std::string> rub_reqs;
  std::string disj;
  // Limits a request to the first n_first sentences by wrapping it in the query language's
  // operator; zero or a negative number leaves the request as it is.
  auto first_sent = [&](const std::string& r) {
    return n_first > 0 ? Cp("ВНАЧАЛЕ") + std::to_string(n_first) + "(" + r + ")" : r;
  };
  // rub_reqs gets one entry per rubric in list order, so an index into it is also the rubric
  // number used for rows and for GetItemShow.
  for (int32_t i = 0; i < rubrics; ++i) {
    const std::string r = rql->GetItemShow(i).Req;
    disj += "(" + r + ") OR ";
    rub_reqs.push_back(calls.Translate(first_sent(r), zone, use_trgm, rub_feats));
  }
  // Cutting four characters drops the last " OR ": "(a) OR (b) OR " becomes "(a) OR (b)". The cut
  // is made only when there are rubrics, since with an empty disj the length would wrap around.
  std::string main =
      rubrics > 0 ? "(" + reqtext + ") AND (" + disj.substr(0, disj.size() - 4) + ")" : reqtext;
  main = calls.Translate(first_sent(main), zone, use_trgm, req_feats);
  // This callback is optional, unlike Translate, which is called without a test. It gets the
  // already translated request and its result replaces it.
  if (calls.RubrConj) main = calls.RubrConj(main, zone, req_feats);

  // The found documents grouped by cluster.
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(rubrics));
  // A null result skips the whole block, leaving the rows empty, and the page is still printed
  // with its empty tables.
  if (std::unique_ptr<search::TNearSearchRes> all = ExecOverIndexes(ns, main, true, user_id)) {
    const int32_t date_ft = FirstType(ns, ns.DocDateFeatType);
    std::unique_ptr<idx::TFeatReaderUnion> fr = ns.GetFullFeatReaderUnion(clust_ft, -1);
    std::unique_ptr<idx::TDopIndReaderUnion> dtr =
        date_ft >= 0 ? ns.GetDocDopIndReader(date_ft, true) : nullptr;
    std::unique_ptr<idx::TDopIndReaderUnion> cl = ns.GetDocDopIndReader(clust_ft, true);
    std::unique_ptr<idx::TDopIndReaderUnion> src =
        src_ft >= 0 ? ns.GetDocDopIndReader(src_ft, true) : nullptr;
    int32_t full_docs = 0, full_clust = 0;
    // The collector is given raw pointers to the result, the readers and src_ranks, so those must
    // exist while it is built. A null date or source reader means that the collection has no such
    // feature type.
    search::TTopDocs top(0, static_cast<uint16_t>(clust_ft), fr.get(), dtr.get(), cl.get(),
                         src.get(), &src_ranks, all.get(), max_cnt, max_in, wo_cluster, full_docs,
                         full_clust, min_rank, min_in);
    // The result and the readers are released here while top is still used below, so top must hold
    // what it needs by now. Freeing them first also avoids keeping them open during the rubric
    // searches.
    all.reset();
    fr.reset();
    dtr.reset();
    cl.reset();
    src.reset();

    // Each cluster's top document goes to the rubric whose request ranks
    // it highest; a later rubric needs a strictly higher rank.
    std::map<int64_t, std::pair<double, int32_t>> filed;
    // The starting rank -1.0 lets a rubric that ranks the document 0 still take it, while rubric
    // -1 marks a document not claimed yet.
    for (top.First(); !top.Eof(); top.Next(0))
      if (top.GetGetDocForClustCount() > 0) filed[top.GetGetDocForClust(0).DocId] = {-1.0, -1};
    for (int32_t r = 0; r < rubrics; ++r) {
      std::unique_ptr<search::TNearSearchRes> rs =
          ExecOverIndexes(ns, rub_reqs[static_cast<size_t>(r)], false, user_id);
      if (!rs) continue;
      rs->First();
      // Two ascending sequences are merged in one pass, the filed ids and the rubric's result.
      // With ranks 0.4, 0.4 and 0.5 from rubrics 0, 1 and 2, the document goes to 0 first, stays
      // there on the tie, and ends in 2.
      for (auto& [id, best] : filed) {
        while (!rs->Eof() && rs->GetCurrDoc()->DocId < id) rs->Next(0);
        // The ids still to come are larger than the current one, so once the result is used up
        // none of them can be in it.
        if (rs->Eof()) break;
        // The result already stands on a later document. It is not moved on, because that document
        // may be the next id in filed.
        if (rs->GetCurrDoc()->DocId != id) continue;
        if (rs->GetCurrDoc()->RankRes > best.first) best = {rs->GetCurrDoc()->RankRes, r};
        rs->Next(0);
      }
    }

    const std::string ft_name = ns.GetFeatTypeName(clust_ft, false);
    const std::string all_feats = ns.FShowIndexInDocument ? "&show_all_feats=1" : "";
    // Second pass over the same clusters, now that the rubrics are settled. Rows are appended in
    // this order, so each rubric keeps the collector's order of clusters.
    for (top.First(); !top.Eof(); top.Next(0)) {
      if (top.GetGetDocForClustCount() == 0) continue;
      // A cluster comes in a document record with other meanings: DocId is the cluster number,
      // MinWindow the count of its documents found by the request, and RankRes the cluster's
      // weight. The record t is an ordinary document, the top one.
      const search::TDocInfo c = *top.GetCurrDoc();
      const search::TDocInfo t = top.GetGetDocForClust(0);
      const auto f = filed.find(t.DocId);
      // A top document that no rubric's search returned has no table to go to, so its cluster is
      // left out.
      if (f == filed.end() || f->second.second < 0) continue;
      const std::string tid = std::to_string(t.DocId), tz = std::to_string(t.FromZone),
                        tpos = std::to_string(t.MinWinPos), tlen = std::to_string(t.MinWinLen);
      // When snippets are not forced, one is made only if the found window starts beyond position
      // 1; otherwise the cell stays empty.
      const std::string snip = snip_always || t.MinWinPos > 1
                                   ? views::GetDocSnippet(ns, t.DocId, t.FromZone, t.MinWinPos,
                                                          t.MinWinLen, &req_feats, snip_size)
                                   : std::string();
      const std::string path = ns.GetDocPath(t.DocId) + "/" + ns.GetDocName(t.DocId);
      std::string title = GetDocZgl(ns, t.DocId, {});
      if (title.empty()) title = path;
      std::string info;
      if (const std::string s = GetDocSrc(ns, t.DocId, {}); !s.empty())
        info = "<span class=\"rtd-src\">" + Esc(s) + "</span>";
      if (const std::string d = GetDocDate(ns, t.DocId, {}); !d.empty())
        info += DateSpans(d, "rtd-date");
      info = "</br>" + info +
             Cp("<b class=\"hl-ft-lnk\" title=\"подсветка найденных NE\"></b><b class=\"inf-lnk\" "
                "title=\"информация о документе\"></b><b class=\"dtxt-nw-lnk\" title=\"текст в "
                "новом окне\"></b>");
      std::string cl_name;
      int64_t cl_size = 0;
      // With kind 'S' the cluster number is itself a feature id, so the name and the document
      // count are looked up by it directly. For other kinds the number is the value: its text is
      // the name, and the feature id has to be found from that text.
      if (!kind.empty() && kind.back() == 'S') {
        cl_name = ns.GetFeatName(clust_ft, static_cast<int32_t>(c.DocId));
        cl_size = ns.GetDocCountForFeat(clust_ft, static_cast<int32_t>(c.DocId), 0);
      } else {
        cl_name = std::to_string(c.DocId);
        const int32_t id = ns.GetFeatId(clust_ft, cl_name);
        // An unknown feature gives a size of 0 rather than a lookup with a negative id.
        cl_size = id >= 0 ? ns.GetDocCountForFeat(clust_ft, id, 0) : 0;
      }
      const std::string found = std::to_string(c.MinWindow);
      // The collector keeps no per-document feature counts or partial ranks.
      std::string row =
          "<tr docid=\"" + tid + "\" zone=\"" + tz + "\" win_pos=\"" + tpos + "\" win_len=\"" +
          tlen +
          "\"><td class=\"rtd-wt\" style=\"min-width: 1px;\"><input type=\"checkbox\" "
          "class=\"cl-rep-cb\" id=\"crb" +
          tid +
          Cp("\"> <b class=\"cl-rep-item-up\" title=\"выше\"></b><b class=\"cl-rep-item-down\" "
             "title=\"ниже\"></b><b class=\"cl-rep-item-change-rubr\" title=\"изменить "
             "рубрику\"></b><b class=\"cl-rep-item-del\" title=\"удалить\"></b>") +
          "</td><td class=\"rtd-wt2\">0/0/0/0</td><td class=\"rtd-pos\">" + tpos + "/" + tlen +
          "/" + tz +
          "</td><td class=\"rtd-name\"><a class=\"rtd-cl-rep-link\" target=\"_blank\" href=\"" +
          Esc(ns.FBaseUrl + "doc_text?doc_id=" + tid + all_feats + "&zone=" + tz +
              "&win_pos=" + tpos) +
          "#findwinflag\" title=\"" + Esc(path) + "\">" + Esc(title) + "</a>" +
          Cp(" <b class=\"clust-rep-info\" title=\"вес кластера; документов по запросу / "
             "документов в кластре\">[") +
          WtText(c.RankRes) + "; " + found + " / " + std::to_string(cl_size) + "]</b>" +
          " <span class=\"rtd-clust-wt\">" + WtText(t.RankRes) + "</span>" +
          "<br/><span class=\"rtd-snip\">" + snip + "</span>" + info +
          "<div class=\"rtd-clust-doc-list\">";
      // A negative number marks a document that belongs to no cluster, so there is no name to link
      // and no size to tell.
      if (c.DocId >= 0)
        row += Cp("<div class=\"rtd-clust-doc-list-title\">кластер N <a href=\"#\" "
                  "class=\"rtd-clust-id\" ft=\"") +
               Esc(ft_name) + "\">" + Esc(cl_name) + "</a>" +
               Cp(" <span class=\"rtd-clust-id-find\">(всего документов в кластере &mdash; ") +
               std::to_string(cl_size) + Cp(", по запросу &mdash; ") + found + ")</span></div>";
      else
        row += Cp("<div class=\"rtd-clust-doc-list-title\">документ без кластера</div>");
      // Starts at 1 because document 0 is the top one, already shown as the row itself.
      for (int32_t k = 1; k < top.GetGetDocForClustCount(); ++k) {
        const search::TDocInfo m = top.GetGetDocForClust(k);
        const std::string mid = std::to_string(m.DocId), mz = std::to_string(m.FromZone);
        std::string minfo;
        if (const std::string s = GetDocSrc(ns, m.DocId, {}); !s.empty())
          minfo = "<span class=\"rtd-clust-src\">" + Esc(s) + "</span>";
        if (const std::string d = GetDocDate(ns, m.DocId, {}); !d.empty())
          minfo += DateSpans(d, "rtd-clust-date");
        minfo += "<span class=\"rtd-clust-doc-id\">ID: " + mid + "</span>";
        row += "<div class=\"rtd-clust-doc\" docid=\"" + mid +
               "\"><a class=\"rtd-clust-link\" target=\"_blank\" href=\"" +
               Esc(ns.FBaseUrl + "doc_text?doc_id=" + mid + all_feats + "&zone=" + mz +
                   "&win_pos=" + std::to_string(m.MinWinPos)) +
               "#findwinflag\" title=\"" +
               Esc(ns.GetDocPath(m.DocId) + "/" + ns.GetDocName(m.DocId)) + "\">" +
               Esc(GetDocZgl(ns, m.DocId, {})) + "</a><div class=\"rtd-snip\">" +
               views::GetDocSnippet(ns, m.DocId, m.FromZone, m.MinWinPos, m.MinWinLen, &req_feats,
                                    snip_size) +
               "</div>" + minfo + " <span class=\"rtd-clust-wt\">" + WtText(m.RankRes) + "</span>" +
               Cp(" <b class=\"cl-rep-subitem-del\" title=\"удалить\"></b><b "
                  "class=\"cl-rep-subitem-set-main\" title=\"сделать основным\"></b> </div>");
      }
      row += "</div></td></tr>";
      // The index was checked against negative values above and comes from the loop over rubrics,
      // so it fits rows. The row is moved, as it is not needed again.
      rows[static_cast<size_t>(f->second.second)].push_back(std::move(row));
    }
  }

  core::TStringList out;
  out.Add(
      Cp("<div class=\"clust-rep-res-btn-header\"><a href=\"#\" id=\"close-clust-rep-control\" "
         "title=\"Свернуть вверх\" class=\"upclose-link\">&uArr;</a> <div class=\"div-btn "
         "create-clust-rep-full-text\">Сгенерить тексты</div> <div class=\"div-btn "
         "create-clust-rep-collapse\" flag=\"1\">Свернуть все</div>"));
  out.Add(
      Cp("<div class=\"div-btn2\"><table class=\"control-table\"><tr><td "
         "class=\"control-cb-td\"><input type=\"checkbox\" class=\"show-cb-rep\" "
         "id=\"show_clust_rep_info\" checked /></td><td "
         "class=\"control-name-td\">Варианты</td><td class=\"control-cb-td\"><input "
         "type=\"checkbox\" class=\"show-cb-rep\" id=\"show_clust_rep_edit_btn\" checked "
         "/></td><td class=\"control-name-td\">Редактор</td><td class=\"control-cb-td\"><input "
         "type=\"checkbox\" class=\"show-cb-rep\" id=\"show_clust_rep_snip\" checked /></td><td "
         "class=\"control-name-td\">Описания</td></tr></table></div></div>"));
  // Empty rubrics are printed as well, hidden by a class, so the page holds a table for every
  // rubric and its count is kept in cnt.
  for (int32_t r = 0; r < rubrics; ++r) {
    const auto& rr = rows[static_cast<size_t>(r)];
    const std::string n = std::to_string(rr.size());
    out.Add(std::string("<table class=\"cl-rep-res-tbl") + (rr.empty() ? " elhide" : "") +
            "\" cnt=\"" + n + "\"><thead>");
    out.Add("<tr><th class=\"rth-cl-rep\" colspan=\"2\">" + Esc(rql->GetItemShow(r).Name) + "[" +
            n + "]</th></tr></thead><tbody>");
    for (const std::string& row : rr) out.Add(row);
    out.Add("</tbody></table>");
  }
  // This closing table is printed empty with a fixed count of 0, since clusters without a rubric
  // were passed over above.
  out.Add("<table class=\"res-tbl\"><thead>");
  out.Add(Cp("<tr><th class=\"rth-cl-rep\" colspan=\"2\">Другое[0]</th></tr></thead><tbody>"));
  out.Add("</tbody></table>");
  return in_page(out.Text());
}

}  // namespace reports

namespace reports {

namespace {

// The value of the current document of a value reader moved to doc (the
// reader only moves forward); none when the document has no value.
bool DopValue(idx::TDopIndReaderUnion* r, int64_t doc, char kind, double& out) {
  // A null reader stands for a feature type the collection lacks and counts as "no value".
  // Whenever false is returned, out is left untouched.
  if (r == nullptr) return false;
  while (!r->Eof() && r->CurrentDoc() < doc) r->Next(doc);
  // The reader may have stopped on a later document. It stays there, so a following call with a
  // larger doc can still use that value.
  if (r->Eof() || r->CurrentDoc() != doc || !r->CurrValueExist()) return false;
  switch (kind) {
    case 'D':
      out = r->CurrValueD();
      break;
    case 'F':
      out = r->CurrValueF();
      break;
    case 'L':
      // The shared double holds whole numbers exactly up to 2 to the power 53, about 9.0e15;
      // callers that cast back to an integer depend on that.
      out = static_cast<double>(r->CurrValueI64());
      break;
    default:
      out = r->CurrValueI();
      break;
  }
  return true;
}

// Only the last character of the stored kind counts. An unlisted type or an empty text is read as
// 'I', the plain integer case of DopValue.
char KindOf(collection::TManyNearSearcher& ns, int32_t ft) {
  const int at = ns.FeatTypeIdIndex.IndexOf(ft);
  if (at < 0) return 'I';
  const std::string& k = ns.FeatTypeDopInd[static_cast<int>(ns.FeatTypeIdIndex.GetObjectAsInt(at))];
  return k.empty() ? 'I' : k.back();
}

// Zero in either field means the document has no such value. Day is the whole part of a date-time
// number, so it can be compared with the list of days.
struct TPeriodDoc {
  int32_t Src = 0;
  int32_t Day = 0;
};

struct TExamined {
  // The raw value from the cluster index, which is a feature id or a plain number depending on the
  // type's kind.
  int64_t Cluster = 0;
  // The cluster's own document with the highest score, or -1 when none was found. It gives the set
  // its title and its similar-document query.
  int64_t Best = -1;
  std::string Req;
  // The cluster's own documents together with the similar ones. A set is used so that a document
  // found both ways counts once.
  std::set<int64_t> Docs;
  int64_t Size = 0;  // recounted; -1 picked, -2 its best document used
};

}  // namespace

// The period's saved result is the base for everything after it: it supplies the cluster counts,
// the source and day of each document, and the limit for later queries. The queries run and their
// counts are logged and printed under the table.
std::string GetClustReport3(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                            const TClustReport3Calls& calls) {
  const core::TDateTime first =
      std::floor(StrToDateTime2(Param(param_sl, "day_start"), 0, 0, 0, -1, -1));
  // The clamp bounds the table to at most 367 day columns and keeps the period from running
  // backwards.
  const int32_t day_count = std::clamp(IntParam(param_sl, "day_count", 20), 0, 366);
  const int32_t top_cl = IntParam(param_sl, "top_cl_count", 100);
  const int32_t res_cnt = IntParam(param_sl, "cl_res_count", 20);
  const int32_t src_top = IntParam(param_sl, "src_top_cnt", 5);
  const int32_t clust_ft = ns.ClustIdFtId;
  const int32_t src_ft = FirstType(ns, ns.DocSrcFeatType);
  const int32_t date_ft = FirstType(ns, ns.DocDateFeatType);
  const std::string date_name = ns.GetFeatTypeId(Cp("Дата_док")) >= 0 ? Cp("Дата_док")
                                : ns.DocDateFeatType.Count() > 0      ? ns.DocDateFeatType[0]
                                                                      : std::string();
  auto day_text = [](double d) { return core::FormatDateTime("dd.mm.yyyy", d); };
  // The same text serves as the query, a log line and the link of the column for the whole period.
  const std::string period =
      "/" + date_name + "=\"" + day_text(first) + "-" + day_text(first + day_count) + "\"";
  std::vector<int32_t> days;
  // The upper end is included to match the period text, which names both ends: a day_count of 20
  // gives 21 columns.
  for (int32_t i = 0; i <= day_count; ++i) days.push_back(static_cast<int32_t>(first) + i);
  std::set<int32_t> bad_src;
  if (src_ft >= 0) {
    core::TStringList sl;
    sl.SetText(Param(param_sl, "cluster_int_bad_src"));
    for (int i = 0; i < sl.Count(); ++i) {
      const int32_t id = ns.GetFeatId(src_ft, core::AnsiUpperCaseN(core::Trim(sl[i])));
      // Zero is kept out because it stands for "no source" in TPeriodDoc; putting it in would hide
      // the documents that have none.
      if (id > 0) bad_src.insert(id);
    }
  }
  core::TStringList log;

  // The documents of the period, with their source and day, and the
  // number of them per cluster.
  std::map<int64_t, TPeriodDoc> period_docs;
  std::map<int64_t, int64_t> counts;
  // The id is kept because it also restricts the cluster and similar-document queries below to the
  // period.
  const std::string period_id = calls.ExecQueryId(period);
  log.Add(Cp("Запрос:"));
  log.Add(period);
  if (std::unique_ptr<search::TNearSearchRes> res = calls.SavedQuery(period_id)) {
    std::unique_ptr<idx::TDopIndReaderUnion> dr =
        date_ft >= 0 ? ns.GetDocDopIndReader(date_ft, true) : nullptr;
    std::unique_ptr<idx::TDopIndReaderUnion> sr =
        src_ft >= 0 ? ns.GetDocDopIndReader(src_ft, true) : nullptr;
    std::unique_ptr<idx::TDopIndReaderUnion> cr =
        clust_ft >= 0 ? ns.GetDocDopIndReader(clust_ft, true) : nullptr;
    const char ck = clust_ft >= 0 ? KindOf(ns, clust_ft) : 'I';
    // DopValue moves its readers forward only, so the result must come in ascending document ids
    // or values would be missed.
    for (res->First(); !res->Eof(); res->Next(0)) {
      const int64_t id = res->GetCurrDoc()->DocId;
      TPeriodDoc d;
      double v = 0;
      // The time of day is dropped: 45000.75 becomes day 45000.
      if (DopValue(dr.get(), id, 'D', v)) d.Day = static_cast<int32_t>(std::floor(v));
      if (DopValue(sr.get(), id, 'S', v)) d.Src = static_cast<int32_t>(v);
      // Documents without a cluster are not counted here, yet they stay in period_docs and can
      // enter a set through the similar-document query.
      if (DopValue(cr.get(), id, ck, v)) ++counts[static_cast<int64_t>(v)];
      period_docs[id] = d;
    }
  }
  log.Add(Cp("Найдено документов: ") + std::to_string(period_docs.size()));
  // The map yields clusters in ascending number and the stable sort keeps that order on ties:
  // counts 5:2, 7:9, 8:2 are examined as 7, 5, 8.
  std::vector<std::pair<int64_t, int64_t>> by_count(counts.begin(), counts.end());
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });

  const std::string clust_ft_name = clust_ft >= 0 ? ns.GetFeatTypeName(clust_ft, false) : "";
  // For kind 'S' the stored value is a feature id, and a query needs its name; otherwise the
  // number's own text is the name.
  const bool by_feature = clust_ft >= 0 && KindOf(ns, clust_ft) == 'S';
  auto cluster_name = [&](int64_t c) {
    return by_feature ? ns.GetFeatName(clust_ft, static_cast<int32_t>(c)) : std::to_string(c);
  };
  // The fast way asks the additional index that holds the cluster numbers
  // directly, without the query layer's morphology and thematic callbacks.
  search::TNearSearcher* fast = nullptr;
  // If any of these conditions fails, or no additional index holds the cluster type, fast stays
  // null and the ordinary query callback is used.
  if (Param(param_sl, "fast") == "1" && calls.Translate && clust_ft >= 0) {
    int32_t at = 0;
    if (ns.AdditionsFT.Find(clust_ft, &at))
      fast = reinterpret_cast<search::TNearSearcher*>(ns.AdditionsFT.GetObject(at));
  }
  const bool use_trgm = Param(param_sl, "use_trgm") == "1";
  auto cluster_docs = [&](const std::string& q) -> std::unique_ptr<search::TNearSearchRes> {
    // Here the callback gets period_id and does the restricting itself. The direct search below
    // takes no such id, so its result is narrowed afterwards.
    if (fast == nullptr) return calls.ExecQuery(q, period_id, true);
    core::TStringList named;
    std::unique_ptr<search::TNearSearchRes> r =
        fast->Exec(calls.Translate(q, 0, use_trgm, named), ns.FSaveQueryPath, false, false, false,
                   false, false, false, 0, 0, 0, 0, 0, nullptr, false);
    // Saved whole or in parts, the period's result restricts the cluster.
    if (r && collection::SavedQueryExists(ns.FSaveQueryPath, period_id))
      r = collection::GetSaveQueryReader(ns, period_id, std::move(r));
    return r;
  };
  std::vector<TExamined> ex;
  // A top_cl_count of zero or less examines nothing, and the table comes out empty.
  for (size_t i = 0; i < by_count.size() && static_cast<int64_t>(i) < top_cl; ++i) {
    TExamined e;
    e.Cluster = by_count[i].first;
    const std::string q = "/" + clust_ft_name + "=\"" + cluster_name(e.Cluster) + "\"";
    log.Add(Cp("Запрос:"));
    log.Add(q);
    std::vector<int64_t> own;
    int64_t best_score = -1;
    if (std::unique_ptr<search::TNearSearchRes> r = cluster_docs(q)) {
      for (r->First(); !r->Eof(); r->Next(0)) {
        const search::TDocInfo& d = *r->GetCurrDoc();
        // Scores are compared in whole hundredths, so 0.123 and 0.124 both give 12 and the earlier
        // document stays. Starting from -1 lets a score of 0 qualify.
        const int64_t score = std::llround(d.RankTFIDF * 100);
        if (score > best_score) {
          best_score = score;
          e.Best = d.DocId;
        }
        own.push_back(d.DocId);
      }
    }
    log.Add(Cp("Найдено документов: ") + std::to_string(own.size()));
    // Without a best document there is nothing to build the similar-document query from, so the
    // cluster is left out, though its query stays in the log.
    if (e.Best < 0) continue;
    // The request is made from a copy because doc_ids is overwritten in it, while param_sl is
    // needed unchanged for the page.
    core::TStringList copy = param_sl;
    copy.SetValue("doc_ids", std::to_string(e.Best));
    e.Req = calls.SimilarDocReq(copy);
    int64_t similar = 0;
    if (std::unique_ptr<search::TNearSearchRes> r = calls.ExecQuery(e.Req, period_id, false))
      for (r->First(); !r->Eof(); r->Next(0), ++similar) e.Docs.insert(r->GetCurrDoc()->DocId);
    log.Add(Cp("Запрос:"));
    log.Add(e.Req);
    log.Add(Cp("Найдено документов: ") + std::to_string(similar));
    // Own documents 1, 2, 3 and similar ones 3, 4 make a set of size 4.
    e.Docs.insert(own.begin(), own.end());
    e.Size = static_cast<int64_t>(e.Docs.size());
    ex.push_back(std::move(e));
  }

  // Greedy choice of the widest sets; documents are used once, and sizes
  // are recounted after the used ones leave a set.
  std::vector<size_t> picked;
  std::set<int64_t> used;
  while (static_cast<int64_t>(picked.size()) < res_cnt) {
    // The value ex.size() stands for "none found yet". Equal sizes go to the lower index, that is,
    // to the cluster with more documents in the period.
    size_t head = ex.size();
    for (size_t i = 0; i < ex.size(); ++i)
      if (ex[i].Size > 0 && (head == ex.size() || ex[i].Size > ex[head].Size)) head = i;
    if (head == ex.size()) break;
    picked.push_back(head);
    // Take A with 1, 2, 3, 4, B with 3, 4, 5 and best 5, and C with 1, 6 and best 1. Picking A
    // shrinks B to just 5, and drops C because its best document is used. B is picked next.
    used.insert(ex[head].Docs.begin(), ex[head].Docs.end());
    ex[head].Size = -1;
    for (TExamined& e : ex) {
      // Picked sets carry -1 and are passed over here, so they keep their documents for the table.
      // Without this a picked set would be emptied by its own entries in used.
      if (e.Size <= 0) continue;
      if (used.count(e.Best) > 0) {
        e.Size = -2;
        continue;
      }
      for (const int64_t d : used) e.Docs.erase(d);
      // Best is not in used at this point and was put into the set at the start, so the size stays
      // at least 1.
      e.Size = static_cast<int64_t>(e.Docs.size());
    }
  }

  core::TStringList out;
  out.Add("<table class=\"clust-int-rep3\">");
  for (const size_t k : picked) {
    const TExamined& e = ex[k];
    const std::string n = cluster_name(e.Cluster);
    // Sources of the set: the busiest ones get rows, in source order.
    std::map<int32_t, int64_t> per_src;
    for (const int64_t d : e.Docs) {
      const auto it = period_docs.find(d);
      // A document unknown to the period counts under source 0, like one that has no source.
      const int32_t s = it == period_docs.end() ? 0 : it->second.Src;
      if (bad_src.count(s) == 0) ++per_src[s];
    }
    std::vector<std::pair<int32_t, int64_t>> srcs(per_src.begin(), per_src.end());
    std::stable_sort(srcs.begin(), srcs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative src_top_cnt is treated as 0, which leaves just the row of totals.
    if (static_cast<int64_t>(srcs.size()) > std::max(src_top, 0))
      srcs.resize(static_cast<size_t>(std::max(src_top, 0)));
    // Pairs compare by source id first, so the rows that survived the cut go back to id order.
    std::sort(srcs.begin(), srcs.end());
    std::map<int32_t, size_t> src_row;
    for (size_t i = 0; i < srcs.size(); ++i) src_row[srcs[i].first] = i + 1;
    // Row 0 holds all sources and column 0 all days. Row i + 1 belongs to srcs[i] and column j + 1
    // to days[j].
    std::vector<std::vector<int64_t>> m(srcs.size() + 1, std::vector<int64_t>(days.size() + 1));
    for (const int64_t d : e.Docs) {
      const auto it = period_docs.find(d);
      const TPeriodDoc pd = it == period_docs.end() ? TPeriodDoc{} : it->second;
      const auto day_it = std::find(days.begin(), days.end(), pd.Day);
      // With days starting at 45000, day 45002 has index 2 and goes to column 3. A day outside the
      // list gives 0 and is counted in column 0 only.
      const size_t day = day_it == days.end() ? 0 : static_cast<size_t>(day_it - days.begin()) + 1;
      const auto row = src_row.find(pd.Src);
      ++m[0][0];
      if (day > 0) ++m[0][day];
      // Excluded sources and those cut from the list have no row, so their documents show up only
      // in the totals, and the source rows may add up to less than row 0.
      if (row != src_row.end()) {
        ++m[row->second][0];
        if (day > 0) ++m[row->second][day];
      }
    }
    out.Add("<tr><td class=\"clust-id\" req=\"" + Esc(e.Req) + "\" clust_name=\"" + Esc(n) +
            "\" clust_ft=\"" + Esc(clust_ft_name) + "\">" + Esc(n) +
            "</td><td class=\"clust-title\">" + Esc(GetDocZgl(ns, e.Best, {})) +
            "</td><td class=\"clust-doc-cnt\">" + std::to_string(e.Docs.size()) + "</td></tr>");
    out.Add("<tr><td>&nbsp;</td><td colspan=\"2\">" + Esc(ns.GetDocDescr(e.Best)) + "</td></tr>");
    out.Add("<tr><td colspan=\"3\">");
    out.Add("  <table class=\"cl-int-rep3-daybysrc\" dt_ft=\"" +
            Esc(ns.DocDateFeatType.Count() > 0 ? ns.DocDateFeatType[0] : std::string()) +
            "\" clust_name=\"" + Esc(n) + "\" clust_ft=\"" + Esc(clust_ft_name) +
            "\"><thead><tr><th></th>");
    out.Add("<th class=\"day0\" dayq=\"" + Esc(period) + "\">*</th>");
    for (size_t j = 0; j < days.size(); ++j) {
      const std::string js = std::to_string(j + 1), dt = day_text(days[j]);
      // The day attribute is the column number and matches the one in the cells, while dayq
      // carries the query for that single day.
      out.Add("<th class=\"day" + js + "\" day=\"" + js + "\" dayq=\"" +
              Esc("/" + date_name + "=\"" + dt + "\"") + "\">" + dt + "</th>");
    }
    out.Add("</tr></thead><tbody><tr><td>*</td>");
    for (size_t j = 0; j <= days.size(); ++j)
      out.Add("<td src=\"0\" day=\"" + std::to_string(j) + "\">" + std::to_string(m[0][j]) +
              "</td>");
    out.Add("</tr>");
    const std::string src_ft_name = src_ft >= 0 ? ns.GetFeatTypeName(src_ft, false) : "";
    // The src attribute is the row number from 1, not the source's feature id; the same number
    // picks the row of m.
    for (size_t k2 = 0; k2 < srcs.size(); ++k2) {
      const std::string ks = std::to_string(k2 + 1);
      const std::string name = src_ft >= 0 ? ns.GetFeatName(src_ft, srcs[k2].first) : "";
      out.Add("<tr req=\"" + Esc("/" + src_ft_name + "=\"" + name + "\"") + "\"><td src=\"" + ks +
              "\" class=\"doc-src\">" + Esc(name) + "</td>");
      for (size_t j = 0; j <= days.size(); ++j)
        out.Add("<td src=\"" + ks + "\" day=\"" + std::to_string(j) + "\">" +
                std::to_string(m[k2 + 1][j]) + "</td>");
      out.Add("</tr>");
    }
    out.Add("  </tbody></table>");
    out.Add("</td></tr>");
  }
  out.Add("</table>");
  std::string log_text;
  for (int i = 0; i < log.Count(); ++i) log_text += log[i] + "\n";
  out.Add(Cp("<b>Лог:</b><br /><textarea style=\"width: 100%\" rows=\"10\">") + Esc(log_text) +
          "</textarea>");
  // This report is placed into the page in every case; only_table_rows is not looked at here.
  return core::StringReplaceN(views::GetReqPageText(ns, &param_sl, calls.BasketDocs),
                              views::kSearchResultMark, out.Text(), core::TReplaceFlags{});
}

}  // namespace reports
