/*
 * Turns the name=value list of a request into one TReportParams. Small helpers look a name up and
 * convert its text, giving the default for a missing or unreadable value, so reading raises
 * nothing of its own over a bad number. ReadReportParams then settles the values that depend on
 * each other: the class type decides which grouping argument is read, and a chosen concept clears
 * the rubricator.
 */
#include "reports/report_params.h"

#include <charconv>
#include <climits>

#include "core/cp1251.h"
#include "core/str_replace.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace reports {

namespace {

std::string Param(const core::TStringList& sl, const char* name) {
  const int i = sl.IndexOfName(name);
  return i < 0 ? std::string() : sl.ValueFromIndex(i);
}

// The whole text has to be a number that fits 32 bits: "12x", "+5", an empty value and an overflow
// all give def. Without trim a blank counts as a stray character too, so " 5" gives def.
int32_t IntParam(const core::TStringList& sl, const char* name, int32_t def, bool trim) {
  std::string v = Param(sl, name);
  if (trim) v = core::Trim(v);
  int32_t n = 0;
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, n);
  return v.empty() || r.ec != std::errc() || r.ptr != end ? def : n;
}

bool Switch(const core::TStringList& sl, const char* name, bool trim) {
  const std::string v = Param(sl, name);
  return (trim ? core::Trim(v) : v) == "1";
}

}  // namespace

// The product is formed in 64 bits and then clamped: 300000000 gives 3000000000, which is returned
// as INT32_MAX.
int32_t TReportParams::CollectCount() const {
  if (TopDocCnt < 0) return -1;
  const int64_t n = int64_t{TopDocCnt} * 10;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

TReportParams ReadReportParams(const core::TStringList& param_sl, bool save_allowed) {
  TReportParams p;
  p.TxtReq = Param(param_sl, "reqtext");
  p.DopRepReq = Param(param_sl, "rep_dop_reqtext");
  p.SearchClsIds = Param(param_sl, "class_id");
  p.MaxRepSent = IntParam(param_sl, "report_sent", 3, true);
  p.MaxWinLen = IntParam(param_sl, "report_win", 200, true);
  p.TopDocCnt = IntParam(param_sl, "report_doccnt", 1000, true);
  p.MaxFragCnt = IntParam(param_sl, "report_frag", 10000, true);
  p.MaxShift = IntParam(param_sl, "report_max_shift", 10000, true);
  p.ReportType = IntParam(param_sl, "report_type", 1, true);
  const std::string cls_type = Param(param_sl, "report_cls_type");
  if (cls_type == "2") p.ThesConcId = IntParam(param_sl, "thes_rep_conc_id", -1, true);
  // Any negative concept id means none.
  if (p.ThesConcId < 0) p.ThesConcId = -1;
  p.ThesConcK = IntParam(param_sl, "thes_rep_doc_cnt", -1, true);
  p.ThesConcExt = IntParam(param_sl, "thes_rep_ext", 1, false);
  p.DopDocSentCnt = IntParam(param_sl, "thes_rep_dop_doc_sent_cnt", 1, false);
  p.MinWt = idx::StrToFloatDef2(Param(param_sl, "report_min_wt"), 0.01);
  p.MakeClust = Switch(param_sl, "report_clust", false);
  p.ShowHighligth = Switch(param_sl, "report_hl", true);
  p.MinusQueryForClust = Switch(param_sl, "report_rq_non_clst", true);
  p.ThesConcChildIds = Param(param_sl, "tree_checked_list");
  if (cls_type == "1") p.ListName = Param(param_sl, "report_cls");
  p.SaveFrToFolder = save_allowed && Switch(param_sl, "report_frsave", false);
  p.OrderBy = IntParam(param_sl, "report_order", 1, false);
  p.IncludeHeadBody = Param(param_sl, "show_only_report_body") != "1";

  const std::string show = core::AnsiLowerCaseN(Param(param_sl, "show"));
  p.Json = show == "json";
  // Xml is true for json as well, so code choosing the output form has to test Json before Xml.
  p.Xml = show != "html";
  // Order and duplicate handling are set before the ids are loaded, so that they apply while the
  // list fills; SelectReportDocs looks ids up in it with Find.
  p.DocIds.SetSorted(true);
  p.DocIds.SetDuplicates(core::TDuplicates::dupIgnore);
  p.DocIds.SetCommaText(Param(param_sl, "docids"));
  idx::DelimTextToSL(Param(param_sl, "other_show_fields"), p.OtherShowFields, ',', true, '"');
  p.FullText = Param(param_sl, "report_full_text") == "1";
  p.UseNoWin = Param(param_sl, "report_use_nowin") == "1";
  p.OtherRubr = Param(param_sl, "report_other_rubr") == "1";
  p.UserId = Param(param_sl, "user_id");
  p.ClsData = Param(param_sl, "report_cls_data");
  p.OrderByFeatType = IntParam(param_sl, "orderby", 0, false);
  // A concept and a rubricator together: the concept labels the fragments.
  if (p.ThesConcId >= 0) {
    p.ListName.clear();
    p.ClsData.clear();
  }
  return p;
}

}  // namespace reports
