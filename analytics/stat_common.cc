/*
 * Turns the text parameters of a statistics request into checked values and a document stream, and
 * frames the answer for display. QueryStream is the centre: CheckIntList has to pass the two
 * filter lists before the query runs, because the translator callback pastes them into operator
 * text as they stand. The functions share no state of their own, but SearchPageWith changes the
 * parameter list it is given.
 */
#include "analytics/stat_common.h"

#include <limits>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "search/near_search_res.h"
#include "views/search_page.h"

namespace analytics {

int32_t IntParam(const core::TStringList& p, std::string_view name, int32_t def) {
  int64_t v = 0;
  // Parsed in 64 bits first, so "5000000000" is seen to exceed 2147483647 and gives def instead of
  // a truncated number.
  if (!core::TryStrToInt64(p.Values(name), &v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return def;
  return static_cast<int32_t>(v);
}

bool FindValueType(collection::TManyNearSearcher& ns, const std::string& name, TValueType* out) {
  const int32_t id = ns.GetFeatTypeId(name);
  if (id < 0) return false;
  // FeatTypes is searched by the name the collection gives for the number, not by the caller's
  // spelling. The position found also indexes FeatTypeDopInd, which runs parallel to it.
  const int p = ns.FeatTypes.IndexOf(ns.GetFeatTypeName(id, true));
  if (p < 0 || ns.FeatTypeDopInd[p].empty()) return false;
  out->Id = id;
  out->Kind = ns.FeatTypeDopInd[p];
  return true;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void CheckIntList(std::string_view param, std::string_view value) {
  if (value.empty()) return;
  size_t from = 0;
  for (;;) {
    const size_t comma = value.find(',', from);
    std::string_view piece =
        value.substr(from, comma == std::string_view::npos ? value.npos : comma - from);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty() && piece.front() == '-') piece.remove_prefix(1);
    // After one optional minus only digits may remain: "-5" passes, "--5" and "- 5" raise. An
    // empty piece raises too, so "1,,2", "1," and a lone blank are refused.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
      throw core::Exception("Bad " + std::string(param) + ": " + std::string(value));
    if (comma == std::string_view::npos) return;
    from = comma + 1;
  }
}

std::unique_ptr<search::TNearSearchRes> QueryStream(collection::TManyNearSearcher& ns,
                                                    const core::TStringList& p,
                                                    const TReqTranslator& translate,
                                                    bool with_user) {
  const std::string reqtext = p.Values("reqtext"), use_query = p.Values("use_query");
  const bool have_saved =
      !use_query.empty() && collection::SavedQueryExists(ns.FSaveQueryPath, use_query);
  // Without request text the filters are not even read, so a bad "doctype" raises nothing here.
  if (reqtext.empty())
    return have_saved ? collection::GetSaveQueryReader(ns, use_query, nullptr) : nullptr;
  const std::string doctype = p.Values("doctype"), docclass = p.Values("docclass");
  CheckIntList("doctype", doctype);
  CheckIntList("docclass", docclass);
  TExecQueryArgs args;
  if (with_user) args.UserId = p.Values("user_id");
  args.CalcNear = true;
  const bool use_trgm = p.Values("use_trgm") == "1";
  // The filters wrap the translated request from the inside out: doctype "1,2" and docclass "3"
  // give "DOC_CLASS(DOC_TYPE(q, 1,2), 3)".
  args.Translate = [&](const std::string& req, bool, core::TStringList& feats) {
    std::string q = translate ? translate(req, use_trgm, feats) : req;
    if (!doctype.empty()) q = "DOC_TYPE(" + q + ", " + doctype + ")";
    if (!docclass.empty()) q = "DOC_CLASS(" + q + ", " + docclass + ")";
    return q;
  };
  core::TStringList named;
  args.ReqFeats = &named;
  std::unique_ptr<search::TNearSearchRes> res = GetExecQuery(ns, reqtext, 0, args);
  if (have_saved) res = collection::GetSaveQueryReader(ns, use_query, std::move(res));
  return res;
}

std::string CountText(int64_t n) {
  // The remainder loses its leading zeros, so they are put back above 999: 1005 has low "5",
  // padded to "005", and gives "1 005".
  const std::string low = std::to_string(n % 1000);
  if (n < 1000) return " " + low;
  return std::to_string(n / 1000) + " " + std::string(3 - low.size(), '0') + low;
}

std::string ElapsedText(core::TDateTime start) {
  return core::FormatDateTime("hh:nn:ss.zzz", core::Now() - start);
}

std::string SearchPageWith(collection::TManyNearSearcher& ns, core::TStringList& p,
                           const std::string& body, const std::optional<std::string>& query_id) {
  if (query_id) p.Add("SaveQuery=" + *query_id);
  const std::string page = views::GetReqPageText(ns, &p, p.Values("basket"));
  core::TStringList lines;
  lines.SetText(core::StringReplaceN(page, views::kSearchResultMark, body, core::rfNone));
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) out += lines[i] + "\n";
  return out;
}

}  // namespace analytics
