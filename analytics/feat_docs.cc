/*
 * Answers two requests with text built from document readers. The first walks the documents that a
 * saved query shares with one feature, collects id and name pairs, then writes XML or JSON. The
 * second groups documents by their date value in a map, sorts the groups and writes JSON. They
 * share the check for the saved query's file; only the calendar keeps state between calls, in two
 * cache strings of the collection object.
 */
#include "analytics/feat_docs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/date_time.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"

namespace analytics {

namespace {

// The saved query's single file exists (the lists read no part files).
bool SavedQueryFileExists(const collection::TManyNearSearcher& ns, const std::string& id) {
  const std::string fn = collection::SavedQueryFile(ns.FSaveQueryPath, id);
  return !fn.empty() && core::FileExists(fn);
}

}  // namespace

std::string ExecFeatDocsForQuery(collection::TManyNearSearcher& ns, const core::TStringList& p) {
  const int32_t type = ns.GetFeatTypeId(p.Values("feat_type"));
  const int32_t feat_id = IntParam(p, "feat_id", -1);
  const int32_t zone = IntParam(p, "zone", 0);
  const std::string use_query = p.Values("use_query");
  // Zero or a negative doc_cnt gives an empty list.
  const int32_t doc_cnt = IntParam(p, "doc_cnt", std::numeric_limits<int32_t>::max());
  std::vector<std::pair<int64_t, std::string>> docs;
  // Type 0 is refused like a negative one. A failed check still gives a well-formed answer, with
  // zero rows.
  if (type > 0 && feat_id >= 0 && SavedQueryFileExists(ns, use_query)) {
    auto r = collection::GetSaveQueryReader(ns, use_query,
                                            ns.GetFeatReaderUnion(type, feat_id, zone, false));
    // Only the documents written are named.
    for (; !r->Eof() && static_cast<int64_t>(docs.size()) < doc_cnt; r->Next(0)) {
      const int64_t id = r->GetCurrDoc()->DocId;
      std::string name = reports::GetDocZgl(ns, id, "");
      if (name.empty()) name = ns.GetDocPath(id);
      docs.push_back({id, std::move(name)});
    }
  }
  // Counts the rows written, not the matches: with doc_cnt 10 and 50 matching documents the answer
  // says 10.
  const std::string n = std::to_string(docs.size());
  std::string out;
  if (p.Values("show") == "json") {
    out = "{\"total\": " + n + ", \"maxdocid\": \"" + std::to_string(ns.FCollectionMaxDocId) +
          "\", \"rows\":[\n";
    for (size_t i = 0; i < docs.size(); ++i)
      out += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(docs[i].first) +
             "\",\"name\":\"" + idx::ReplaceJSONStr(docs[i].second) + "\",\"info\":\"\"}\n";
    return out + "]}\n";
  }
  out = "<doc_info use_query=\"" + idx::ReplaceXMLStr(use_query) + "\" cnt=\"" + n + "\">\n";
  for (const auto& [id, name] : docs)
    out += "<item doc_id=\"" + std::to_string(id) + "\" name=\"" + idx::ReplaceXMLStr(name) +
           "\" info=\"\" />\n";
  return out + "</doc_info>\n";
}

std::string ExecDocsByDate(collection::TManyNearSearcher& ns, const core::TStringList& p) {
  const std::string feat_type = p.Values("feat_type"), use_query = p.Values("use_query");
  const bool mark = p.Values("with_clust") == "1" || !p.Values("cluster").empty();
  // The cache is keyed by the form of the rows, so a plain request never
  // gets the marked calendar nor the other way round.
  const bool cacheable = ns.ShowCalendar && feat_type.empty() && use_query.empty();
  std::string& cache = mark ? ns.ShowCalendarBufferCl : ns.ShowCalendarBuffer;
  if (cacheable && !cache.empty()) return cache;

  const std::string maxdocid = std::to_string(ns.FCollectionMaxDocId);
  // Without a known configured date type the calendar stays empty, even when the request names its
  // own feat_type.
  const bool configured =
      ns.DocDateFeatType.Count() > 0 && ns.GetFeatTypeId(ns.DocDateFeatType[0]) >= 0;
  const int32_t type = ns.GetFeatTypeId(
      feat_type.empty() ? (configured ? ns.DocDateFeatType[0] : std::string()) : feat_type);
  struct TDay {
    int64_t Count = 0;
    bool Clust = false;
  };
  std::unordered_map<std::string, TDay> days;
  char kind = 'I';
  if (configured && type >= 0) {
    auto vr = ns.GetDocDopIndReader(type, false);
    const std::string& kt = vr->CurrIndexType();
    // A one-letter index type is the kind itself; in a two-letter one starting with M the second
    // letter counts, so "MD" gives D. Anything else is read as integers.
    kind = kt.size() == 1 ? kt[0] : kt.size() == 2 && kt[0] == 'M' ? kt[1] : 'I';
    std::unique_ptr<idx::TDopIndReaderUnion> cr;
    if (mark && ns.ClustIdFtId >= 0) cr = ns.GetDocDopIndReader(ns.ClustIdFtId, false);
    std::unique_ptr<search::TNearSearchRes> sq;
    // When the file is absent sq stays null and no document is filtered out.
    if (!use_query.empty() && SavedQueryFileExists(ns, use_query))
      sq = collection::GetSaveQueryReader(ns, use_query, nullptr);
    // A merge by document id: the cluster and saved-query readers only move forward to the current
    // document, so all three must run in ascending order. A document without a value counts under
    // the key -1.
    for (; !vr->Eof(); vr->Next(-1)) {
      const int64_t doc = vr->CurrentDoc();
      while (cr && !cr->Eof() && cr->CurrentDoc() < doc) cr->Next(-1);
      while (sq && !sq->Eof() && sq->CurrDocId() < doc) sq->Next(0);
      if (sq && (sq->Eof() || sq->CurrDocId() != doc)) continue;
      std::string key = "-1";
      if (vr->CurrValueExist()) {
        switch (kind) {
          case 'D':
            // Dropping the fraction puts a whole day in one row: 45000.25 and 45000.75 both become
            // 45000.
            key = std::to_string(static_cast<int64_t>(std::trunc(vr->CurrValueD())));
            break;
          case 'F':
            key = core::FloatToStr(vr->CurrValueF());
            break;
          case 'L':
            key = std::to_string(vr->CurrValueI64());
            break;
          default:
            key = std::to_string(vr->CurrValueI());
        }
      }
      TDay& d = days[key];
      // One document with a cluster value marks the whole row, and later ones never clear it.
      if (!d.Clust && cr && !cr->Eof() && cr->CurrentDoc() == doc && cr->CurrValueExist())
        d.Clust = true;
      ++d.Count;
    }
  }
  struct TRow {
    int64_t Key;
    const TDay* Day;
  };
  // Rows point into days, so the map must stay unchanged until the answer is written.
  std::vector<TRow> rows;
  for (const auto& [text, day] : days) {
    int64_t v = 0;
    // Text that is no whole number within 32 bits, such as 2.5, gets the key -1. Rows are not
    // merged here, so several may carry it.
    const bool ok = core::TryStrToInt64(text, &v) && v >= std::numeric_limits<int32_t>::min() &&
                    v <= std::numeric_limits<int32_t>::max();
    rows.push_back({ok ? v : -1, &day});
  }
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Key < b.Key; });
  auto stamp = [](int64_t day) {
    return core::FormatDateTime("yyyy.mm.dd hh:nn:ss", static_cast<core::TDateTime>(day));
  };
  // Needs the sorted rows: front and back are then the lowest and highest day.
  const bool dated = kind == 'D' && !rows.empty();
  std::string out = "{\"total\":" + std::to_string(rows.size()) + ", \"maxdocid\":\"" + maxdocid +
                    "\", \"min_val\":\"" + (dated ? stamp(rows.front().Key) : "null") +
                    "\",\"max_val\":\"" + (dated ? stamp(rows.back().Key) : "null") +
                    "\",\"rows\":[\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    // For kind S the key is a feature id, shown as its escaped name.
    std::string label;
    if (kind == 'D')
      label = core::FormatDateTime("yyyy.mm.dd", static_cast<core::TDateTime>(r.Key));
    else if (kind == 'S')
      label = idx::ReplaceJSONStr(ns.GetFeatName(type, static_cast<int32_t>(r.Key)));
    else
      label = std::to_string(r.Key);
    out += std::string(i ? "," : "") + "{\"date\":\"" + label + "\",\"cnt\":\"" +
           CountText(r.Day->Count) +
           (mark ? std::string("\",\"clust\":\"") + (r.Day->Clust ? "1" : "0") : "") + "\"}\n";
  }
  out += "]}\n";
  // Nothing here clears the cache, so a stored answer comes back unchanged, its maxdocid included,
  // until it is emptied elsewhere.
  if (cacheable && cache.empty()) cache = out;
  return out;
}

}  // namespace analytics
