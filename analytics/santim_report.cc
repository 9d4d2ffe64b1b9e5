/*
 * Counts how the documents of a saved query spread over sources and rubrics, and prints the counts
 * as an HTML table inside the search page. Both axes are read first, because the cells are
 * addressed by axis positions. The saved query and the source index are then walked side by side,
 * and each matching document adds its rubric features to the cells of its source's row. Rows are
 * ordered only after the counting is done.
 */
#include "analytics/santim_report.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {

namespace {

using idx::ReplaceXMLStr;

std::string I(int64_t v) { return std::to_string(v); }

// Names with their feature numbers, and the first row or column of each
// number.
struct TAxis {
  std::vector<std::string> Names;
  std::map<int32_t, int32_t> At;  // feature number -> first position
};

TAxis ReadAxis(collection::TManyNearSearcher& ns, int32_t type, const std::string& data) {
  TAxis a;
  core::TStringList lines;
  lines.SetText(data);
  auto add = [&a](const std::string& name, int32_t id) {
    // The first position of a feature number stays. A repeated or unknown name still gets its row
    // or column, but no document is ever counted there.
    if (id >= 0) a.At.try_emplace(id, static_cast<int32_t>(a.Names.size()));
    a.Names.push_back(name);
  };
  // Listed names take precedence; with an empty list the axis takes all features of the type.
  if (lines.Count() > 0) {
    for (int i = 0; i < lines.Count(); ++i)
      add(lines[i], type >= 0 ? ns.GetFeatId(type, lines[i]) : -1);
  } else if (type >= 0) {
    auto fr = ns.GetFullFeatReaderUnion(type, -1);
    for (; fr && !fr->Eof() && fr->Current().FeatType == type; fr->Next())
      add(fr->Name(), fr->Current().FeatId);
  }
  return a;
}

struct TCell {
  // Polarity is a sum in hundredths. Neutral documents have no field: they are Docs less Plus and
  // Minus.
  int32_t Docs = 0, Polarity = 0, Plus = 0, Minus = 0;
};

}  // namespace

std::string ExecSantimReport(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  const core::TStringList& p = param_sl;
  const std::string use_query = p.Values("use_query");
  const int32_t zone = IntParam(p, "zone", 0);
  const int32_t src_ft = IntParam(p, "santim_report_src_ft", -1);
  const int32_t rubr_ft = IntParam(p, "santim_report_rubr_ft", -1);
  const bool only_used = p.Values("santim_report_src_only_use") == "1";
  const double min_zero = idx::StrToFloatDef2(p.Values("santim_report_min_zero"), -0.1);
  const double max_zero = idx::StrToFloatDef2(p.Values("santim_report_max_zero"), 0.1);

  const TAxis src = ReadAxis(ns, src_ft, p.Values("santim_report_src_data"));
  const TAxis rubr = ReadAxis(ns, rubr_ft, p.Values("santim_report_rubr_data"));
  const int64_t nc = static_cast<int64_t>(rubr.Names.size());
  std::unordered_map<int64_t, TCell> cells;  // row * columns + column
  std::vector<int64_t> row_sum(src.Names.size(), 0);

  std::unique_ptr<idx::TDopIndReaderUnion> sr;
  if (src_ft >= 0) sr = ns.GetDocDopIndReader(src_ft, false);
  auto sq = collection::GetSaveQueryReader(ns, use_query, nullptr);
  // The source reader only moves forward, so both readers have to deliver documents in rising
  // order. Without a source type there is no reader, and the table is printed with no counts.
  for (; sr && !sq->Eof(); sq->Next(0)) {
    const int64_t doc = sq->CurrDocId();
    while (!sr->Eof() && sr->CurrentDoc() < doc) sr->Next(-1);
    // A document of the source index without a value has no source.
    if (sr->Eof() || sr->CurrentDoc() != doc || !sr->CurrValueExist()) continue;
    auto row = src.At.find(sr->CurrValueI());
    if (row == src.At.end()) continue;
    auto fs = ns.GetDocSearchRes(doc, zone, true);
    for (; fs && !fs->Eof(); fs->Next()) {
      const search::TFeatData f = fs->CurrFeat();
      if (f.FeatType != rubr_ft) continue;
      auto col = rubr.At.find(f.FeatId);
      if (col == rubr.At.end()) continue;
      // Maps a rank of 0 to 100 onto -100 to 100. With the default thresholds rank 56 gives 12 and
      // counts as positive, rank 44 gives -12 and counts as negative, and 45 to 55 stay neutral.
      const int32_t polarity = 2 * f.RankTFIDF - 100;
      TCell& c = cells[row->second * nc + col->second];
      ++c.Docs;
      c.Polarity += polarity;
      if (polarity > max_zero * 100)
        ++c.Plus;
      else if (polarity < min_zero * 100)
        ++c.Minus;
      // A document with two rubrics of the table counts twice here, so this is a sum over the
      // row's cells and not a number of documents.
      ++row_sum[row->second];
    }
  }

  std::vector<int32_t> rows;
  for (size_t r = 0; r < src.Names.size(); ++r)
    if (!only_used || row_sum[r] > 0) rows.push_back(static_cast<int32_t>(r));
  // Rows with equal sums keep the order of the axis. The values stay axis positions, which the
  // cell keys and the row ids below need.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int32_t a, int32_t b) { return row_sum[a] > row_sum[b]; });

  // Names come from the request or the index: escaped for the page.
  core::TStringList t;
  // The page gets the thresholds on the rank scale: -0.1 becomes 45 and 0.1 becomes 55.
  t.Add("<script language=\"JavaScript\">min_zero_porog = " +
        I(core::Round((min_zero * 0.5 + 0.5) * 100)) +
        "; max_zero_porog = " + I(core::Round((max_zero * 0.5 + 0.5) * 100)) + ";</script>");
  t.Add("<table class=\"santim-res-tbl\" usequery=\"" + ReplaceXMLStr(use_query) + "\" srcft=\"" +
        ReplaceXMLStr(ns.GetFeatTypeName(src_ft, false)) + "\" rbrft=\"" +
        ReplaceXMLStr(ns.GetFeatTypeName(rubr_ft, false)) + "\"><thead>");
  t.Add(core::Cp("<tr><th rowspan=2>Источники</th>"));
  for (int64_t c = 0; c < nc; ++c)
    t.Add("<th colspan=3 id=\"stmar" + I(c) + "\">" + ReplaceXMLStr(rubr.Names[c]) + "</th>");
  t.Add("</tr>");
  t.Add("<tr>");
  const std::string heads = core::Cp(
      "<th title=\"Вес (сумма по документам)\">В</th><th title=\"Частота (количество "
      "документов)\">Ч</th><th title=\"Количество документов положительных, отрицательных, "
      "нейтральных\">Инф</th>");
  for (int64_t c = 0; c < nc; ++c) t.Add(heads);
  t.Add("</tr>");
  t.Add("</thead>");
  for (int32_t r : rows) {
    t.Add("<tr><td id=\"stmasrc" + I(r) + "\">" + ReplaceXMLStr(src.Names[r]) + "</td>");
    for (int64_t c = 0; c < nc; ++c) {
      // Looked up with find, since operator[] would add an empty cell for each pair without
      // documents.
      auto it = cells.find(r * nc + c);
      if (it == cells.end() || it->second.Docs < 1) {
        t.Add("<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>");
        continue;
      }
      const TCell& x = it->second;
      // Ranks 75 and 90 add 50 and 80, so two such documents show a weight of 1.3.
      t.Add("<td class=\"smta-w\">" + idx::FloatToStrDot(x.Polarity / 100.0L) +
            "</td><td class=\"smta-ff\" sid=\"" + I(r) + "\" rid=\"" + I(c) + "\">" + I(x.Docs) +
            "</td><td class=\"smta-fp\"><b class=\"smta-fpp\">+" + I(x.Plus) +
            "</b>&nbsp;<b class=\"smta-fpm\">&minus;" + I(x.Minus) +
            "</b>&nbsp;<b class=\"smta-fpn\">=" + I(x.Docs - x.Plus - x.Minus) + "</b></td>");
    }
    t.Add("</tr>");
  }
  t.Add("</table>");
  std::string table;
  for (int i = 0; i < t.Count(); ++i) table += t[i] + "\n";
  // The parameters are const here, so the page is built from a copy.
  core::TStringList page = param_sl;
  return SearchPageWith(ns, page, table, use_query);
}

}  // namespace analytics
