/*
 * Turns the arguments of the console modes into a TConsoleOptions. The two search modes share one
 * scan, and the export mode has its own. Nothing is reported as an error: unknown words are passed
 * over, unreadable numbers become a default, and a repeated option takes its last value.
 */
#include "server/console_options.h"

#include "core/cp1251.h"
#include "core/number_text.h"
#include "index/text/web_text.h"

namespace server {

namespace {

int64_t Int64Def(const std::string& s, int64_t def) {
  int64_t v = 0;
  return core::TryStrToInt64(s, &v) ? v : def;
}

int32_t Int32Def(const std::string& s, int32_t def) {
  const int64_t v = Int64Def(s, int64_t{def});
  // A number outside 32 bits counts as unreadable: "3000000000" gives def, not a cut-off value.
  return v < INT32_MIN || v > INT32_MAX ? def : static_cast<int32_t>(v);
}

TConsoleOptions ScanSearch(const std::vector<std::string>& args, bool clust_list) {
  TConsoleOptions o;
  const size_t n = args.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    if (a == "-utf8") o.Utf8 = true;
    // Flags are tested above this line because they take no value and so also work in the last
    // position.
    if (i + 1 >= n) continue;
    const std::string& v = args[i + 1];
    if (a == "-req") o.Req = v;
    if (a == "-out") o.OutFileName = v;
    if (a == "-soft_or_coef") o.SoftOrCoef = idx::StrToFloatDef2(v, 0.0);
    // Read as 64 bits and kept in 32, as the original does.
    if (a == "-max_doc_count") o.MaxDocCnt = static_cast<int32_t>(Int64Def(v, 1000000));
    if (clust_list && a == "-file") o.ReqFN = v;
  }
  // Converted after the loop, so -utf8 may stand before or after -req.
  if (o.Utf8) o.Req = core::Utf8ToAnsi(o.Req);
  return o;
}

}  // namespace

TConsoleOptions ScanFindOptions(const std::vector<std::string>& args) {
  return ScanSearch(args, false);
}

TConsoleOptions ScanClustListOptions(const std::vector<std::string>& args) {
  return ScanSearch(args, true);
}

TConsoleOptions ScanExportOptions(const std::vector<std::string>& args) {
  TConsoleOptions o;
  if (args.size() > 1) o.FeatType = core::AnsiUpperCaseN(args[1]);
  // FeatType is already upper-cased, so -doc_list is recognised in any letter case.
  o.ExportDocs = o.FeatType == "-DOC_LIST";
  const size_t n = args.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    if (a == "-d")
      o.ShowDocs = true;
    else if (a == "-u")
      o.AsDump = true;
    if (i + 1 >= n) continue;
    const std::string& v = args[i + 1];
    if (a == "-feat_name") o.FeatName = v;
    if (a == "-min_freq") o.MinFreq = Int32Def(v, -1);
    if (a == "-max_freq")
      o.MaxFreq = core::AnsiUpperCaseN(v) == "HALF_DOC_COUNT" ? -1000 : Int32Def(v, 2147483647);
    if (a == "-min_doc_id") o.MinDocId = Int64Def(v, -1);
    if (a == "-max_doc_id") o.MaxDocId = Int64Def(v, INT64_MAX);
    // The exclusive form of -min_doc_id: 100 gives 101. Both set MinDocId, so the later one wins.
    if (a == "-doc_id_more") o.MinDocId = Int64Def(v, -1) + 1;
  }
  return o;
}

}  // namespace server
