/*
 * Answers a group-by request: adds up documents, or their influence weights, for each value of a
 * chosen value type, and lays the result out as a page or as XML. GroupBy gathers one TEntry per
 * document and value, from a query's stream or from the whole index, then sums the entries into
 * groups sorted by key. Given both values and a saved query, it hands over to ValueLists, which
 * lists the documents behind each value. The value, influence and feature readers move forward
 * only, so documents must reach them in ascending order. ExecGroupBy turns exceptions into an
 * error answer.
 */
#include "analytics/group_by.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/str_replace.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/exec_or.h"
#include "search/feat_docs_union.h"
#include "search/near_search_res.h"
#include "search/save_query_format.h"
#include "views/search_page.h"

namespace analytics {

namespace {

// One value of one counted document.
struct TEntry {
  // As GroupKey makes it: a day, a day with its hour, or the value's own number.
  int32_t Key;
  int64_t DocId;
  int32_t Tag;  // feature number of the influence type, or -1
};

// The influence list: feature numbers of the influence type with weights.
struct TInfluence {
  std::vector<std::pair<int32_t, float>> Table;  // sorted by number, unique
  // Null until a list has been loaded; InfluenceTag then gives -1 and each entry weighs 1.
  std::unique_ptr<idx::TDopIndReaderUnion> Reader;

  // A feature that is not in the list weighs 1, so the list needs just the exceptions.
  float WeightOf(int32_t tag) const {
    auto it = std::lower_bound(Table.begin(), Table.end(), std::pair<int32_t, float>{tag, 0.0f},
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    return it != Table.end() && it->first == tag ? it->second : 1.0f;
  }
};

// A single feature or a union is one reader (null: unresolved, never
// present); a link needs every one of its items.
struct TFeatExpr {
  std::string Line;
  // A null item stays in the list on purpose: HasDoc is false for it, so the whole expression
  // matches no document.
  std::vector<std::unique_ptr<search::TNearSearchRes>> Items;
};

// Reads "type=name", split at the first "=", so the name may hold more of them. Null when there is
// no "=", or the type or the name is unknown.
std::unique_ptr<search::TNearSearchRes> SingleFeature(collection::TManyNearSearcher& ns,
                                                      const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return nullptr;
  const int32_t type = ns.GetFeatTypeId(text.substr(0, eq));
  if (type < 0) return nullptr;
  const int32_t id = ns.GetFeatId(type, text.substr(eq + 1));
  if (id < 0) return nullptr;
  return ns.GetFeatReaderUnion(type, id, 0, false);
}

// The name is given in lower case with its bracket, and the text may use either case: "LINK(a=1)"
// matches "link(". The size test asks for at least one character after the bracket, so "link("
// alone does not match.
bool IsCall(const std::string& s, std::string_view name) {
  return s.size() > name.size() && core::AnsiLowerCaseN(s.substr(0, name.size())) == name &&
         s.back() == ')';
}

std::string Inner(const std::string& s, size_t open_len) {
  // Cuts the opening name and the last bracket: "union(a=1,a=2)" with an open_len of 6 gives
  // "a=1,a=2". Call it after IsCall has matched, which makes the length at least zero.
  return s.substr(open_len, s.size() - open_len - 1);
}

std::unique_ptr<search::TNearSearchRes> UnionOf(collection::TManyNearSearcher& ns,
                                                const std::string& inner) {
  core::TStringList pieces;
  idx::DelimTextToSL(inner, pieces, ',', false, '"');
  search::TNearSearchResArr arr;
  for (int i = 0; i < pieces.Count(); ++i) {
    if (core::Trim(pieces[i]).empty()) continue;
    // An unknown feature is left out and the union works with the rest; in a link the same feature
    // makes the whole expression fail.
    if (auto r = SingleFeature(ns, pieces[i])) arr.push_back(std::move(r));
  }
  if (arr.empty()) return nullptr;
  // Counted before the list is moved into the union.
  const int32_t n = static_cast<int32_t>(arr.size());
  return std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, nullptr);
}

// The items of a link: split at the commas outside brackets, so that a
// union of several features stays one item.
std::vector<std::string> SplitTopLevel(const std::string& s) {
  // Starts with one empty item, so out.back() is valid from the first character.
  // "a=1,union(b=2,b=3)" gives "a=1" and "union(b=2,b=3)".
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : s) {
    if (c == ',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    // A closing bracket without an opening one is kept as text but does not take the depth below
    // zero, so later commas still split.
    depth += c == '(' ? 1 : c == ')' && depth > 0 ? -1 : 0;
    out.back() += c;
  }
  return out;
}

TFeatExpr ParseFeatExpr(collection::TManyNearSearcher& ns, const std::string& line) {
  TFeatExpr e;
  e.Line = line;
  if (IsCall(line, "link(")) {
    for (const std::string& p : SplitTopLevel(Inner(line, 5))) {
      if (core::Trim(p).empty()) continue;
      // The items of a link are unions or single features; a link inside a link is not parsed as
      // one.
      e.Items.push_back(IsCall(p, "union(") ? UnionOf(ns, Inner(p, 6)) : SingleFeature(ns, p));
    }
  } else if (IsCall(line, "union(")) {
    e.Items.push_back(UnionOf(ns, Inner(line, 6)));
  } else {
    e.Items.push_back(SingleFeature(ns, line));
  }
  return e;
}

// Leaves the reader on the first document not below doc_id. Asking again for the same document
// works, asking for an earlier one does not, so calls must come in ascending order.
bool HasDoc(search::TNearSearchRes* r, int64_t doc_id) {
  if (!r) return false;
  while (!r->Eof() && r->CurrDocId() < doc_id) r->Next(0);
  return !r->Eof() && r->CurrDocId() == doc_id;
}

bool ExprHasDoc(TFeatExpr& e, int64_t doc_id) {
  // A link with no items matches nothing; without this test it would match every document.
  if (e.Items.empty()) return false;
  bool all = true;
  // Every reader is advanced, also after a miss, so all stay in step.
  for (auto& r : e.Items) all = HasDoc(r.get(), doc_id) && all;
  return all;
}

void LoadInfluence(collection::TManyNearSearcher& ns, const std::string& name,
                   const std::string& type_name, TInfluence& infl) {
  TValueType vt;
  // Each early return leaves Reader null, which switches the influence off without an error.
  if (name.empty() || !FindValueType(ns, type_name, &vt) || vt.Kind != "S") return;
  // The name becomes part of a path below, so it is checked before the path is built.
  if (!IsPlainFileName(name)) return;
  const std::string fn = core::JoinPath(core::JoinPath(ns.FBrommelDir, "Influence"), name + ".lst");
  if (!core::FileExists(fn)) return;
  core::TStringList sl;
  sl.LoadFromFile(fn);
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    const size_t eq = line.find('=');
    const std::string feat = line.substr(0, eq);
    const std::string wt = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // -1000 stands for "not a number" here, so a line with an unreadable weight is skipped, and so
    // is one whose weight is exactly -1000.
    if (feat.empty() || idx::StrToFloatDef2(wt, -1000.0) == -1000.0) continue;
    const int32_t id = ns.GetFeatId(vt.Id, feat);
    if (id < 0) continue;
    auto it =
        std::lower_bound(infl.Table.begin(), infl.Table.end(), std::pair<int32_t, float>{id, 0.0f},
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    // The first line for a feature wins. Inserting at the found place keeps Table sorted, as the
    // binary search in WeightOf needs.
    if (it != infl.Table.end() && it->first == id) continue;
    infl.Table.insert(it, {id, static_cast<float>(idx::StrToFloatDef2(wt, 1.0))});
  }
  infl.Reader = ns.GetDocDopIndReader(vt.Id, true);
}

// Gives the value the reader stands on when it reaches the document and does not walk on to
// further values. The same document may be asked for several times, since the reader stays on it.
int32_t InfluenceTag(TInfluence& infl, int64_t doc_id) {
  idx::TDopInd* r = infl.Reader.get();
  if (!r) return -1;
  while (!r->Eof() && r->CurrentDoc() < doc_id) r->Next(doc_id);
  return !r->Eof() && r->CurrentDoc() == doc_id ? r->CurrValueI() : -1;
}

int32_t GroupKey(double d, int32_t i, char kind, bool with_time) {
  if (kind != 'D') return i;
  const int32_t day = static_cast<int32_t>(std::trunc(d));
  if (!with_time) return day;
  int h = 0, m = 0, s = 0, ms = 0;
  core::DecodeTime(d, &h, &m, &s, &ms);
  // Day and hour share one number that sorts by time: 45000.75 is day 45000 at 18 hours, so the
  // key is 4500018. GroupName takes it apart with / 100 and % 100.
  return day * 100 + h;
}

std::string GroupName(collection::TManyNearSearcher& ns, int32_t type, char kind, bool with_time,
                      int32_t key) {
  if (kind == 'D') {
    if (!with_time) return core::FormatDateTime("yyyy.mm.dd", key);
    const int32_t hour = key % 100;
    return core::FormatDateTime("yyyy.mm.dd", key / 100) + " " + (hour < 10 ? "0" : "") +
           std::to_string(hour) + ":00:00";
  }
  if (kind == 'I') return std::to_string(key);
  // Any other kind is taken to hold feature numbers, which are turned into names just when the
  // answer is written.
  return ns.GetFeatName(type, key);
}

// A group's weight as text: integral weights (every plain count) are their
// digits, as the float text gives them below 10^15, without its rounding.
std::string WeightText(double w) {
  if (w == std::trunc(w) && std::fabs(w) < 1e15) return std::to_string(static_cast<int64_t>(w));
  return idx::FloatToStrDot(w);
}

// Every value of the reader's current document, with its influence tag.
void AddEntries(idx::TDopInd& vr, char kind, bool with_time, int32_t tag,
                std::vector<TEntry>& entries) {
  // A document with several values gives an entry for each, so it counts in several groups, with
  // the same influence tag in all of them.
  for (; !vr.ValueEOF(); vr.ValueNext())
    if (vr.CurrValueExist())
      entries.push_back(
          {GroupKey(vr.CurrValueD(), vr.CurrValueI(), kind, with_time), vr.CurrentDoc(), tag});
}

// ---- The value lists of a saved query ----

struct TValDoc {
  int64_t DocId;
  // A rank of 0.8735 is held as 8735; the page shows that number and the XML form divides it back.
  int64_t RankNum;  // RankRes x 10 000
};

// Must give the text a request uses in "group_vals", as values are matched by it. For dates it is
// the form GroupName shows, so names from a group list can be sent back.
std::string ValueKey(collection::TManyNearSearcher& ns, const idx::TDopInd& r, int32_t type,
                     char kind, bool with_time) {
  if (kind == 'D')
    return core::FormatDateTime(with_time ? "yyyy.mm.dd hh:00:00" : "yyyy.mm.dd", r.CurrValueD());
  if (kind == 'S') return ns.GetFeatName(type, r.CurrValueI());
  return std::to_string(r.CurrValueI());
}

std::string ValueLists(collection::TManyNearSearcher& ns, core::TStringList& p,
                       const TValueType& vt, core::TDateTime start) {
  const bool html = p.Values("show") == "html";
  const bool with_time = IntParam(p, "with_time", 0) == 1;
  const double min_rank = IntParam(p, "min_doc_rank", 0);
  const char kind = vt.Kind.back();
  // Equal pieces are one value (the list compares without case).
  core::TStringList vals;
  // Both settings come before the first Add, so that repeated pieces are dropped as they arrive
  // and Find can search the list.
  vals.SetDuplicates(core::TDuplicates::dupIgnore);
  vals.SetSorted(true);
  core::TStringList pieces;
  idx::DelimTextToSL(p.Values("group_vals"), pieces, ',', false, '"');
  for (int i = 0; i < pieces.Count(); ++i) vals.Add(pieces[i]);
  // Runs parallel to vals: the position Find returns is the index here, so vals must not change
  // from now on.
  std::vector<std::vector<TValDoc>> docs(static_cast<size_t>(vals.Count()));
  int64_t matches = 0;
  const std::string use_query = p.Values("use_query");
  auto sq = collection::GetSaveQueryReader(ns, use_query, nullptr);
  auto vr = ns.GetDocDopIndReader(vt.Id, true);
  // A value type of another kind is not walked at all; each asked value is then listed with a
  // count of 0.
  const bool keyed = kind == 'D' || kind == 'S' || kind == 'I';
  for (; keyed && !sq->Eof(); sq->Next(0)) {
    const search::TDocInfo& d = *sq->GetCurrDoc();
    while (!vr->Eof() && vr->CurrentDoc() < d.DocId) vr->Next(d.DocId);
    // The least rank is in hundredths: with min_doc_rank=50 a document of rank 0.49 is left out.
    if (vr->Eof() || vr->CurrentDoc() != d.DocId || d.RankRes * 100 < min_rank) continue;
    for (; !vr->ValueEOF(); vr->ValueNext()) {
      if (!vr->CurrValueExist()) continue;
      int at = 0;
      if (!vals.Find(ValueKey(ns, *vr, vt.Id, kind, with_time), &at)) continue;
      docs[static_cast<size_t>(at)].push_back({d.DocId, std::llround(d.RankRes * 10000)});
      // Counts pairs of document and value, so a document holding two of the asked values adds 2
      // to "doccount".
      ++matches;
    }
  }
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  if (html) {
    line("<p><table class=\"res-tbl\">");
    line("<tr><td class=\"rth\">" + idx::ReplaceXMLStr(p.Values("group_by")) +
         "</td><td class=\"rth\">Количество</td></tr>");
    for (int i = 0; i < vals.Count(); ++i) {
      const auto& list = docs[static_cast<size_t>(i)];
      line("<tr><td class=\"rtd-id\"><b>" + idx::ReplaceXMLStr(vals[i]) +
           "</b></td><td class=\"rtd-wt\">" + std::to_string(list.size()) + "</td></tr>");
      for (const TValDoc& v : list)
        line("<tr><td class=\"rtd-id\">&nbps;&nbps;" + std::to_string(v.DocId) +
             "</td><td class=\"rtd-wt\">" + std::to_string(v.RankNum) + "</td></tr>");
      line("");
    }
    line("</table>");
    return SearchPageWith(ns, p, out, "");
  }
  line(kXmlDecl);
  line("<vallist count=\"" + std::to_string(vals.Count()) + "\" doccount=\"" +
       std::to_string(matches) + "\" time=\"" + ElapsedText(start) + "\">");
  for (int i = 0; i < vals.Count(); ++i) {
    const auto& list = docs[static_cast<size_t>(i)];
    line("<item name=\"" + idx::ReplaceXMLStr(vals[i]) + "\" cnt=\"" + std::to_string(list.size()) +
         "\">");
    for (const TValDoc& v : list) {
      auto attr = [](const std::string& s) { return idx::ReplaceXMLStr(idx::NormalizeXMLSym(s)); };
      line("<doc id=\"" + std::to_string(v.DocId) + "\" rank=\"" +
           idx::FloatToStrDot(static_cast<long double>(v.RankNum) / 10000) + "\" title=\"" +
           attr(reports::GetDocZgl(ns, v.DocId, "")) + "\" src=\"" +
           attr(reports::GetDocSrc(ns, v.DocId, "")) + "\" />");
    }
    line("</item>");
  }
  line("</vallist>");
  return out;
}

// ---- The group list ----

std::string GroupBy(collection::TManyNearSearcher& ns, core::TStringList& p,
                    const TReqTranslator& translate, core::TDateTime start) {
  const bool html = p.Values("show") == "html";
  const std::string group_by = p.Values("group_by");
  const bool with_time = IntParam(p, "with_time", 0) == 1;
  const double min_rank = IntParam(p, "min_doc_rank", 0);

  TInfluence infl;
  LoadInfluence(ns, p.Values("influence"), p.Values("influence_ft"), infl);

  core::TStringList feat_lines;
  feat_lines.SetText(p.Values("feats"));
  std::vector<TFeatExpr> exprs;
  for (int i = 0; i < feat_lines.Count(); ++i) exprs.push_back(ParseFeatExpr(ns, feat_lines[i]));
  // Asking for feature expressions brings the wider XML form even without new_format=1, because
  // their counts need a place outside <grouplist>.
  const bool extended = p.Values("new_format") == "1" || feat_lines.Count() > 0;

  TValueType vt;
  const bool have_type = !group_by.empty();
  if (have_type && !FindValueType(ns, group_by, &vt))
    throw core::Exception("Error feat-type: " + group_by);

  const std::string use_query = p.Values("use_query");
  // Decided before any stream is opened, so on this path nothing is saved, even with save_query=1.
  if (!p.Values("group_vals").empty() && !use_query.empty()) return ValueLists(ns, p, vt, start);

  const char kind = have_type ? vt.Kind.back() : 'I';
  std::vector<TEntry> entries;
  int64_t doc_count = 0;
  std::string query_id;
  if (!p.Values("reqtext").empty() || !use_query.empty()) {
    // A query needs a kind to read its documents' values by.
    if (!have_type) throw core::Exception("Error feat-type: " + group_by);
    std::unique_ptr<search::TNearSearchRes> stream = QueryStream(ns, p, translate, true);
    // A saved query alone is the whole input: a missing one is an error,
    // not a silent walk over nothing.
    if (!stream) throw core::Exception("saved query not found");
    const bool save = p.Values("save_query") == "1" && !ns.FSaveQueryPath.empty();
    std::string buf;
    if (save) {
      query_id = collection::ReserveQueryId(ns.FSaveQueryPath, ns.FSavedQueryBound);
      // The count isn't known yet, so a header with 0 holds the place and is overwritten after the
      // walk.
      buf = search::EncodeSaveQueryHeader(0);
    }
    int64_t prev_id = 0;
    // The values kept by the collection object when they fit, else a walk
    // of the files; a document's values are taken once either way.
    const auto table = ns.GetDopValueTable(vt.Id);
    auto vr = table ? nullptr : ns.GetDocDopIndReader(vt.Id, true);
    size_t row = 0;
    // On an error the reservation stays empty; readers take it for none.
    {
      for (; !stream->Eof(); stream->Next(0)) {
        const search::TDocInfo& d = *stream->GetCurrDoc();
        if (save) {
          search::TSaveQueryRecord r;
          // Ids are stored as steps from the one before: 5, 9, 20 become 5, 4, 11. This is why
          // prev_id moves on with each saved record.
          r.DocIdDelta = d.DocId - prev_id;
          r.MinWinPos = d.MinWinPos;
          r.MinWinPosSent = d.MinWinPosSent;
          r.MinWinLen = d.MinWinLen;
          r.Rank = search::SaveQueryRank(d.RankRes);
          search::EncodeSaveQueryRecord(&buf, r);
          prev_id = d.DocId;
        }
        // Saving and counting come before the rank test, so the saved query and "doccount" cover
        // the whole stream, while the groups hold just the documents that pass min_doc_rank.
        ++doc_count;
        if (table) {
          const auto& rows = table->Rows;
          // Moves on even for a document that the rank test then drops. The loop below stops at
          // the next document's first row, where the following search starts.
          row = table->SkipTo(row, d.DocId);
          if (d.RankRes * 100 < min_rank) continue;
          const int32_t tag =
              row < rows.size() && rows[row].Doc == d.DocId ? InfluenceTag(infl, d.DocId) : -1;
          for (; row < rows.size() && rows[row].Doc == d.DocId; ++row)
            entries.push_back({GroupKey(rows[row].D, rows[row].I, kind, with_time), d.DocId, tag});
          continue;
        }
        while (!vr->Eof() && vr->CurrentDoc() < d.DocId) vr->Next(d.DocId);
        if (vr->Eof() || vr->CurrentDoc() != d.DocId || d.RankRes * 100 < min_rank) continue;
        AddEntries(*vr, kind, with_time, InfluenceTag(infl, d.DocId), entries);
      }
      if (save) {
        // The header holds the count as 32 bits, so a larger one must stop here before the cast
        // cuts it.
        if (doc_count > std::numeric_limits<int32_t>::max())
          throw core::Exception("Too many documents to save a query");
        buf.replace(0, search::kSaveQueryHeaderSize,
                    search::EncodeSaveQueryHeader(static_cast<int32_t>(doc_count)));
        // Written in one go when the walk is complete, so an error on the way leaves no
        // half-filled query behind.
        core::WriteFileAtomic(collection::SavedQueryFile(ns.FSaveQueryPath, query_id), buf);
      }
    }
  } else if (have_type) {
    // Without a query the whole index is grouped: no ranks exist, so min_doc_rank plays no part,
    // and doc_count stays 0.
    if (const auto table = ns.GetDopValueTable(vt.Id)) {
      entries.reserve(table->Rows.size());
      for (const collection::TDopValueRow& r : table->Rows)
        entries.push_back({GroupKey(r.D, r.I, kind, with_time), r.Doc, InfluenceTag(infl, r.Doc)});
    } else {
      auto vr = ns.GetDocDopIndReader(vt.Id, false);
      for (; !vr->Eof(); vr->Next(-1))
        AddEntries(*vr, kind, with_time, InfluenceTag(infl, vr->CurrentDoc()), entries);
    }
  }

  // Expression counts per group, entries taken in document order.
  std::vector<std::vector<char>> has(exprs.size());
  // One expression at a time over all entries, so its readers pass the documents once.
  // Neighbouring entries of one document get the same answer, as HasDoc stays in place.
  for (size_t e = 0; e < exprs.size(); ++e) {
    has[e].resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      has[e][i] = ExprHasDoc(exprs[e], entries[i].DocId) ? 1 : 0;
  }
  // Each group sums its entries in document order (weights are floating
  // point, so the order is part of the answer); groups go out by key.
  struct TGroup {
    int32_t Key;
    double Weight = 0;
    std::vector<int64_t> ExprCnt;
  };
  std::vector<TGroup> groups;
  // Keys in a narrow range (days, hours of a span, small numbers) find their
  // group by offset, others by hashing.
  int64_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
  for (const TEntry& en : entries)
    lo = std::min<int64_t>(lo, en.Key), hi = std::max<int64_t>(hi, en.Key);
  // Bounds the size of slot_of by the number of entries: 1000 entries allow a key range below
  // 8096, while a few scattered feature numbers go to the hash map.
  const bool dense = !entries.empty() && hi - lo < 4 * static_cast<int64_t>(entries.size()) + 4096;
  std::vector<int32_t> slot_of(dense ? static_cast<size_t>(hi - lo + 1) : 0, -1);
  std::unordered_map<int32_t, size_t> group_of;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& en = entries[i];
    size_t at = groups.size();
    if (dense) {
      int32_t& slot = slot_of[static_cast<size_t>(en.Key - lo)];
      // -1 marks a key not seen yet. It takes the next free position, so that at equals
      // groups.size() exactly when a group must be added; try_emplace in the other branch works to
      // the same rule.
      if (slot < 0) slot = static_cast<int32_t>(at);
      at = static_cast<size_t>(slot);
    } else {
      at = group_of.try_emplace(en.Key, at).first->second;
    }
    if (at == groups.size()) groups.push_back({en.Key, 0, std::vector<int64_t>(exprs.size(), 0)});
    TGroup& g = groups[at];
    // An entry without a tag weighs 1, so with no influence list the weight is the plain number of
    // entries.
    g.Weight += en.Tag >= 0 && infl.Reader ? infl.WeightOf(en.Tag) : 1.0f;
    for (size_t e = 0; e < exprs.size(); ++e) g.ExprCnt[e] += has[e][i];
  }
  // Keys are unique by now, so the order is fixed. Features sort by number, not by name. The sort
  // must come before any output, because the "gr" lists rely on the same order.
  std::sort(groups.begin(), groups.end(),
            [](const TGroup& a, const TGroup& b) { return a.Key < b.Key; });

  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  if (html) {
    line("<p><table class=\"res-tbl\">");
    line("<tr><td class=\"rth\">" + idx::ReplaceXMLStr(group_by) +
         "</td><td class=\"rth\">Количество</td></tr>");
    for (const TGroup& g : groups)
      line("<tr><td class=\"rtd-id\">" +
           idx::ReplaceXMLStr(GroupName(ns, vt.Id, kind, with_time, g.Key)) +
           "</td><td class=\"rtd-wt\">" + WeightText(g.Weight) + "</td></tr>");
    line("</table>");
    return SearchPageWith(ns, p, out, query_id);
  }
  line(kXmlDecl);
  if (extended) line("<grouplistdata>");
  // The query_id attribute appears just when this request saved its query.
  line("<grouplist count=\"" + std::to_string(groups.size()) + "\" doccount=\"" +
       std::to_string(doc_count) + "\" time=\"" + ElapsedText(start) + "\"" +
       (query_id.empty() ? "" : " query_id=\"" + query_id + "\"") + ">");
  for (const TGroup& g : groups)
    line("<item name=\"" + idx::ReplaceXMLStr(GroupName(ns, vt.Id, kind, with_time, g.Key)) +
         "\" cnt=\"" + WeightText(g.Weight) + "\"/>");
  line("</grouplist>");
  if (extended) {
    line("<feat_list count=\"" + std::to_string(feat_lines.Count()) + "\">");
    for (size_t e = 0; e < exprs.size(); ++e) {
      std::string gr;
      // One count per group, in the order of the <item> lines above: "2,0,1" means two entries of
      // the first group matched, none of the second and one of the third.
      for (size_t g = 0; g < groups.size(); ++g)
        gr += (g ? "," : "") + std::to_string(groups[g].ExprCnt[e]);
      line("<item name=\"" + idx::ReplaceXMLStr(exprs[e].Line) + "\" gr=\"" + gr + "\"/>");
    }
    line("</feat_list>");
    line("</grouplistdata>");
  }
  return out;
}

}  // namespace

std::string ExecGroupBy(collection::TManyNearSearcher& ns, core::TStringList& param_sl,
                        const TReqTranslator& translate) {
  // Taken before any work, so the time in the answer covers the parsing and the searches too.
  const core::TDateTime start = core::Now();
  try {
    return GroupBy(ns, param_sl, translate, start);
  } catch (const std::exception& e) {
    if (param_sl.Values("show") == "html")
      return SearchPageWith(
          ns, param_sl,
          "<table><tr><td>Error: " + idx::ReplaceXMLStr(e.what()) + "</td></tr></table>",
          std::nullopt);
    // The error goes back as an answer of the asked form and not as an exception, so a caller has
    // to look for the <error> element.
    return std::string(kXmlDecl) + "\n<error message=\"" + idx::ReplaceXMLStr(e.what()) + "\" />\n";
  }
}

}  // namespace analytics
