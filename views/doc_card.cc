/*
 * Renders cards for the requested documents as a JSON array or, by default, as XML. The parameters
 * are first parsed into one structure that stays constant while the documents are processed in the
 * order listed. Each card combines the document's text, values that service callbacks derive from
 * it, snippets, previews, stored fields and feature data. The formats differ in more than syntax:
 * the JSON branch honours the switches for main information and file name and lists single
 * features, while the XML branch writes the main elements regardless and asks for one value per
 * feature type.
 */
#include "views/doc_card.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/doc_data_fields.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "views/doc_text.h"
#include "views/internal/params.h"
#include "views/snippet.h"

namespace views {
namespace {

// ReadParams assigns its own fallback for the values it parses, so changing a default here alone
// has no effect on a card; both places must agree.
struct TCardParams {
  bool json = false, main_info = true, show_filename = false, show_index = false,
       show_feat_name = true;
  int32_t zone = 0, snip_max_len = 300, mw_pos = 1, mw_len = 1, prev_max_len = 600;
  std::vector<int64_t> docs;
  std::map<std::string, int32_t> types;                 // own name -> type id, sorted
  std::vector<std::pair<std::string, int32_t>> fields;  // name, field number, as listed
  std::set<int32_t> plus_ft, minus_ft;
};

std::vector<std::string> Split(const std::string& s) {
  core::TStringList l;
  idx::DelimTextToSL(s, l, ',', false, '"');
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

TCardParams ReadParams(collection::TManyNearSearcher& ns, const core::TStringList& p) {
  TCardParams c;
  c.json = p.Values("show") == "json";
  c.zone = internal::IntParam(p, "zone", 0);
  c.main_info = p.Values("main_info") != "0";
  c.show_filename = !p.Values("show_filename").empty();
  c.snip_max_len = internal::IntParam(p, "snip_max_len", 300);
  c.mw_pos = internal::IntParam(p, "mw_pos", 1);
  c.mw_len = internal::IntParam(p, "mw_len", 1);
  c.prev_max_len = internal::IntParam(p, "prev_max_len", 600);
  c.show_index = p.Values("show_index") == "1";
  c.show_feat_name = p.Values("show_feat_name") != "0";
  for (const std::string& d : Split(p.Values("docs"))) {
    // INT64_MIN marks text that is not a number, which leaves 0 and negative ids usable: "12, x,
    // 7" gives 12 and 7.
    const int64_t id = internal::StrToIntDef<int64_t>(core::Trim(d), INT64_MIN);
    if (id != INT64_MIN) c.docs.push_back(id);  // junk items are skipped
  }
  // The first letter of the key picks the target set. Unknown type names are dropped, and a set
  // left empty means no restriction in IndexDump.
  for (const char* key : {"plus_ft", "minus_ft"})
    for (const std::string& n : Split(p.Values(key)))
      if (const int32_t id = ns.GetFeatTypeId(n); id >= 0)
        (key[0] == 'p' ? c.plus_ft : c.minus_ft).insert(id);
  const std::vector<std::string> types = Split(p.Values("show_feat_types"));
  // Only the first item is tested for the wildcard. The length check demands at least one
  // character before the suffix, so a type named just "*HDR" is not taken.
  if (!types.empty() && types[0] == "*HDR") {
    for (int i = 0; i < ns.FeatTypes.Count(); ++i) {
      const std::string& n = ns.FeatTypes[i];
      if (n.size() >= 5 && n.ends_with("*HDR"))
        c.types.emplace(n, static_cast<int32_t>(ns.FeatTypes.Objects(i)));
    }
  } else {
    // Types are keyed by the name the collection returns for the id, so two synonyms of one type
    // make a single entry.
    for (const std::string& n : types)
      if (const int32_t id = ns.GetFeatTypeId(n); id >= 0)
        c.types.emplace(ns.GetFeatTypeName(id, true), id);
  }
  // Field names and numbers come from the first searcher; with no searcher the field list stays
  // empty.
  if (ns.Count() > 0) {
    const core::TStringList& info = ns.GetNearSearcher(0)->DocDataFieldInfo;
    const std::vector<std::string> fields = Split(p.Values("show_doc_fields"));
    if (!fields.empty() && fields[0] == "*") {
      for (int i = 0; i < info.Count(); ++i)
        c.fields.emplace_back(info[i], static_cast<int32_t>(info.Objects(i)));
    } else {
      // Fields keep the order of the request, and unknown names are skipped.
      for (const std::string& n : fields)
        if (const int i = info.IndexOf(n); i >= 0)
          c.fields.emplace_back(info[i], static_cast<int32_t>(info.Objects(i)));
    }
  }
  return c;
}

// Tab-separated lines of the document's features in every zone.
std::string IndexDump(collection::TManyNearSearcher& ns, int64_t doc_id, const TCardParams& c) {
  std::vector<std::string> lines;
  for (int z = 0; z < ns.Zones.Count(); ++z) {
    const auto zone = static_cast<int32_t>(ns.Zones.Objects(z));
    std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone, false);
    if (!r) continue;
    bool on = true;
    int32_t prev_type = INT32_MIN;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      if (fd.FeatType != prev_type) {
        // The filter is decided once per run of equal types. An empty plus set admits every type,
        // and the minus set excludes even what the plus set admits: with plus {3, 5} and minus
        // {5}, only type 3 passes.
        on = (c.plus_ft.empty() || c.plus_ft.count(fd.FeatType) != 0) &&
             (c.minus_ft.empty() || c.minus_ft.count(fd.FeatType) == 0);
        prev_type = fd.FeatType;
      }
      if (!on) continue;
      // The columns are zone, type name, feature name, feature id, RankTFIDF, and then position,
      // length and sentence joined by '|'. With feature names switched off the third column is
      // empty but keeps its tab, so the later columns do not shift.
      lines.push_back(ns.Zones[z] + "\t" + ns.GetFeatTypeName(fd.FeatType, true) + "\t" +
                      (c.show_feat_name ? ns.GetFeatName(fd.FeatType, fd.FeatId) : "") + "\t" +
                      std::to_string(fd.FeatId) + "\t" + std::to_string(fd.RankTFIDF) + "\t" +
                      std::to_string(r->CurrPos()) + "|" + std::to_string(r->CurrFeatLen()) + "|" +
                      std::to_string(r->CurrSent()));
    }
  }
  std::string out;
  // Line breaks go between lines only, so the dump does not end with one.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string Call(const std::function<std::string(int64_t, std::string_view)>& f, int64_t id,
                 std::string_view text) {
  // Calling an empty std::function would throw, so a service that is not set gives an empty value
  // instead.
  return f ? f(id, text) : std::string();
}

// The trailing comma lets the caller add optional members without knowing which comes last; it
// must strip the final one.
std::string Member(const std::string& key, const std::string& value) {
  return "\"" + idx::ReplaceJSONStr(key) + "\":\"" + idx::ReplaceJSONStr(value) + "\",";
}

}  // namespace

std::string GetDocCard(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                       const core::TStringList* req_feats, const TCardServices& svc) {
  const TCardParams c = ReadParams(ns, param_sl);
  auto text_of = [&](int64_t id) {
    return GetDocText(ns, id, c.zone, -1, -1, -1, "", nullptr, false, true, false, "");
  };
  auto fragment = [&](int64_t id, const core::TStringList* req) {
    return svc.Fragment ? svc.Fragment(id, c.zone, 1, c.prev_max_len, req) : std::string();
  };
  std::string out;
  if (c.json) {
    out = "[\n";
    for (size_t d = 0; d < c.docs.size(); ++d) {
      const int64_t id = c.docs[d];
      // The id is added unconditionally, so there is a last member to strip the comma from even
      // when everything else is switched off.
      std::vector<std::string> m{Member("doc_id", std::to_string(id))};
      if (c.main_info) {
        idx::TDocDataFields* f = ns.GetDocDataFields(id);
        if (c.show_filename) m.push_back(Member("filename", f->FilePath() + "/" + f->FileName()));
        // Fetched once and shared by the three services and the text member.
        const std::string text = text_of(id);
        m.push_back(Member("title", Call(svc.Title, id, text)));
        m.push_back(Member("date", Call(svc.Date, id, text)));
        m.push_back(Member("source", Call(svc.Source, id, text)));
        m.push_back(Member("text", text));
        m.push_back(Member("description", ns.GetDocDataFields(id)->GetCardStr(c.zone)));
      }
      // A limit below 1 drops the member here, while the XML branch writes its snip element for
      // any limit.
      if (c.snip_max_len >= 1)
        m.push_back(Member(
            "snip", GetDocSnippet(ns, id, c.zone, c.mw_pos, c.mw_len, req_feats, c.snip_max_len)));
      if (c.prev_max_len >= 1) m.push_back(Member("preview", fragment(id, req_feats)));
      if (!c.types.empty()) {
        // Turns the name-to-id map around, because features arrive with type ids. Each matching
        // feature then becomes its own member under the type's name.
        std::map<int32_t, std::string> by_id;
        for (const auto& [name, tid] : c.types) by_id.emplace(tid, name);
        // Zone 0 is read here whatever the zone parameter says; a null result adds no members.
        if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(id, 0, true))
          for (; !r->Eof(); r->Next()) {
            const search::TFeatData fd = r->CurrFeat();
            if (const auto it = by_id.find(fd.FeatType); it != by_id.end())
              m.push_back(Member(it->second, ns.GetFeatName(fd.FeatType, fd.FeatId)));
          }
      }
      for (const auto& [name, num] : c.fields)
        m.push_back(Member(name, ns.GetDocDataFields(id)->GetFieldStrByNum(c.zone, num)));
      if (c.show_index) m.push_back(Member("index_data", IndexDump(ns, id, c)));
      m.back().pop_back();  // the comma after the last member
      out += "{\n";
      for (const std::string& l : m) out += l + "\n";
      // With two documents the first ends in "}," and the second in "}"; with none the array is
      // just its brackets.
      out += d + 1 < c.docs.size() ? "},\n" : "}\n";
    }
    return out + "]";
  }
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_card>\n";
  auto el = [](const std::string& tag, const std::string& value) {
    return "    <" + tag + ">" + idx::ReplaceXMLStr(value) + "</" + tag + ">\n";
  };
  for (const int64_t id : c.docs) {
    out += "  <doc id=\"" + std::to_string(id) + "\">\n";
    // The main elements below are written without consulting main_info, so the text is needed for
    // every document.
    const std::string text = text_of(id);
    out += el("title", Call(svc.Title, id, text));
    out += el("date", Call(svc.Date, id, text));
    out += el("source", Call(svc.Source, id, text));
    out += el("text", text);
    out += el("description", ns.GetDocDataFields(id)->GetCardStr(c.zone));
    // The preview is asked for without the request's features, unlike in the JSON branch; a limit
    // below 1 leaves the element out.
    if (c.prev_max_len >= 1) out += el("preview", fragment(id, nullptr));
    out += el("snip", GetDocSnippet(ns, id, c.zone, c.mw_pos, c.mw_len, req_feats, c.snip_max_len));
    // One element per selected type, in name order because the map is sorted, and written even
    // when the value is empty.
    for (const auto& [name, tid] : c.types)
      out += "      <feat_type name=\"" + idx::ReplaceXMLStr(name) + "\">" +
             idx::ReplaceXMLStr(ns.GetDopValForDoc(id, tid)) + "</feat_type>\n";
    for (const auto& [name, num] : c.fields)
      out += "      <doc_field name=\"" + idx::ReplaceXMLStr(name) + "\">" +
             idx::ReplaceXMLStr(ns.GetDocDataFields(id)->GetFieldStrByNum(c.zone, num)) +
             "</doc_field>\n";
    // The dump is plain tab-separated text, so it is escaped as one piece before it goes between
    // the tags.
    if (c.show_index)
      out += "    <index_data>\n" + idx::ReplaceXMLStr(IndexDump(ns, id, c)) + "</index_data>\n";
    out += "  </doc>\n";
  }
  return out + "</doc_card>";
}

}  // namespace views
