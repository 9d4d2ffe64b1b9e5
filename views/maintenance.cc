/*
 * Answers three maintenance requests over a collection and returns each answer as finished text.
 * Every function takes the collection searcher and the request's parameters, picks a branch from
 * those parameters, and assembles the JSON or XML by hand from escaped pieces. An empty string
 * means that the request does not apply or names nothing known, so a caller has to tell it apart
 * from an answer. No state is kept between calls, but DocDeleteList deletes documents and
 * GetIdxInfo may rewrite a parameter in the caller's list.
 */
#include "views/maintenance.h"

#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/number_text.h"
#include "index/doc_data_fields.h"
#include "index/feat_id.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"

namespace views {

using idx::ReplaceJSONStr;

// Collects one finished piece per type that passes the filters and wraps them at the end, because
// the JSON "total" must count the types kept, not FeatTypes.Count().
std::string GetFeatTypes(collection::TManyNearSearcher& ns, bool with_syn,
                         const core::TStringList* param_sl) {
  const bool only_sft = param_sl != nullptr && param_sl->Values("only_sft") == "1";
  const bool json = param_sl != nullptr && param_sl->Values("show") == "json";
  std::vector<std::string> items;
  for (int i = 0; i < ns.FeatTypes.Count(); ++i) {
    const std::string& kind = ns.FeatTypeDopInd[i];
    if (only_sft && kind.empty()) continue;
    const std::string& name = ns.FeatTypes[i];
    const std::string id = std::to_string(ns.FeatTypes.Objects(i));
    int at = -1;
    // The index is meaningful only when Find succeeds, so has_syn guards its use. A type without a
    // synonym keeps its own name and is not hidden, even if that name begins with "#".
    const bool has_syn = with_syn && ns.MainFeatTypeSyn.Find(name, &at);
    std::string shown = name;
    if (has_syn) {
      shown = ns.MainFeatTypeSynVal[at];
      // The empty test comes first because the other two look at the first character.
      if (shown.empty() || shown[0] == '#' || shown[0] == ';') continue;
    }
    // In JSON a type with a synonym carries its id as a number, one without as a quoted string, so
    // a client must accept both.
    if (!json)
      items.push_back("<item  id=\"" + id + "\">" + idx::ReplaceXMLStr(shown) + "</item>");
    else if (has_syn)
      items.push_back("{\"id\":" + id + ", \"name\":\"" + ReplaceJSONStr(shown) + "\", \"sft\":\"" +
                      ReplaceJSONStr(kind) + "\"}");
    else
      items.push_back("{\"id\":\"" + id + "\",\"name\":\"" + ReplaceJSONStr(shown) +
                      "\", \"sft\":\"" + ReplaceJSONStr(kind) + "\"}");
  }
  std::string out;
  if (json) {
    out = "{\"total\":" + std::to_string(items.size()) + ",\"rows\":[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]}";
  }
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feat_types>";
  for (const std::string& it : items) out += it;
  return out + "</feat_types>";
}

std::string DocDeleteList(collection::TManyNearSearcher& ns, const core::TStringList& params) {
  if (params.IndexOfName("use_query") < 0) return {};
  const bool xml = params.Values("show") == "xml";
  try {
    int64_t count = 0;
    // Without a reader the loop is skipped and the answer is still OK, with a count of 0.
    if (auto r = collection::GetSaveQueryReader(ns, params.Values("use_query"), nullptr)) {
      // Adds up what DocDelete returns. An exception midway leaves the loop with the earlier
      // deletions already requested, and the error answer does not tell how many there were.
      for (r->First(); !r->Eof(); r->Next(0)) count += ns.DocDelete(r->CurrDocId());
    }
    if (xml)
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><status oper=\"del_doc\" "
             "result=\"OK\"></status>";
    return "{\"status\":\"OK\", \"message\":\"" + std::to_string(count) + "\"}";
  } catch (const std::exception& e) {
    // The XML form escapes by the XML rules, so that a message with "<" or
    // "&" keeps the document well formed.
    if (xml)
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><status oper=\"del_doc\" "
             "result=\"Error\">" +
             idx::ReplaceXMLStr(e.what()) + "</status>";
    return "{\"status\":\"error\", \"message\":\"" + ReplaceJSONStr(e.what()) + "\"}";
  }
}

namespace {

// Counts by stepping through the whole list, so the cost grows with the number of shifts. A null
// list counts as 0.
int32_t ShiftCount(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone) {
  std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone, -1);
  if (!ds) return 0;
  int32_t n = 0;
  for (; !ds->Eof(); ds->Next()) ++n;
  return n;
}

bool ReadInt64(const std::string& s, int64_t& v) { return core::TryStrToInt64(s, &v); }

}  // namespace

std::string GetIdxInfo(collection::TManyNearSearcher& ns, core::TStringList& param_sl) {
  core::TStringList out;
  const std::string action = param_sl.Values("action");
  if (param_sl.IndexOfName("docid") >= 0 && action == "doc_spec_data") {
    int64_t doc_id = -1;
    // An unreadable number becomes -1 and takes the same path as an unknown document: the lookup
    // below decides.
    if (!ReadInt64(param_sl.Values("docid"), doc_id)) doc_id = -1;
    int32_t srch = -1;
    idx::TDoc2 doc;
    if (!ns.FindDocIndexById(doc_id, srch, doc)) return {};
    // Writes the members of one "freqs" object, a line per type. When the two forms of a type's
    // name differ, the second is added in parentheses to the key. The comma depends on j, so the
    // caller must have just opened the object.
    auto type_lines = [&](int32_t zone) {
      for (int j = 0; j < ns.FeatTypes.Count(); ++j) {
        const int32_t ft = static_cast<int32_t>(ns.FeatTypes.Objects(j));
        std::string key = ns.GetFeatTypeName(ft, false);
        if (key != ns.FeatTypes[j]) key += " (" + ns.GetFeatTypeName(ft, true) + ")";
        out.Add(std::string(j ? "," : "") + "\"" + ReplaceJSONStr(key) + "\":\"" +
                std::to_string(ns.GetDocFeatFreq(doc_id, zone, ft)) + "\"");
      }
    };
    // A collection without zones still gets one block, for zone 0 with an empty name.
    const int32_t z0 = ns.Zones.Count() > 0 ? static_cast<int32_t>(ns.Zones.Objects(0)) : 0;
    const std::string z0_name = ns.Zones.Count() > 0 ? ns.Zones[0] : std::string();
    out.Add("{\"doc_id\":\"" + std::to_string(doc_id) + "\", \"srch_index\":" +
            std::to_string(srch) + ", \"doc_index\":" + std::to_string(doc.Index) +
            ", \"file_pos\":" + std::to_string(doc.DocFilePos) + ", \"freqs\":[{\"zone\":\"" +
            ReplaceJSONStr(z0_name) + "\",\"shifts_cnt\":\"" +
            std::to_string(ShiftCount(ns, doc_id, z0)) + "\", \"freqs\":[{");
    type_lines(z0);
    out.Add("}]}");
    // The first zone was written together with the document's header, so this loop starts at 1 and
    // can put a comma before each block.
    for (int z = 1; z < ns.Zones.Count(); ++z) {
      const int32_t zn = static_cast<int32_t>(ns.Zones.Objects(z));
      out.Add(",{\"zone\":\"" + ReplaceJSONStr(ns.Zones[z]) + "\",\"shifts_cnt\":\"" +
              std::to_string(ShiftCount(ns, doc_id, zn)) + "\", \"freqs\":[{");
      type_lines(zn);
      out.Add("}]}");
    }
    out.Add("]");
    out.Add("}");
    return out.Text();
  }
  if (param_sl.IndexOfName("feat_id") >= 0 && action == "feat_spec_data") {
    std::string fid = param_sl.Values("feat_id");
    if (!fid.empty() && fid[0] == '$') {
      fid.erase(0, 1);
      // Stores the id without its "$" in the caller's list too, which is why param_sl is not const
      // here.
      param_sl.SetValue("feat_id", fid);
    }
    int64_t key = -1;
    try {
      key = idx::FeatStr2Int64(fid);
    } catch (const std::exception&) {
      return {};  // "$abc" and the like name no feature
    }
    if (key < 0) return {};
    // The key packs type and id into one number; both are needed to address the feature in each
    // index.
    const int32_t type = idx::FeatInt64GetType(key), id = idx::FeatInt64GetFeatId(key);
    int32_t srch = -1;
    ns.GetFeat(type, id, srch);
    out.Add("{\"feat_id\":" + std::to_string(id) + ", \"feattype_id\":" + std::to_string(type) +
            ", \"ft_name\":\"" + ReplaceJSONStr(ns.GetFeatTypeName(type, false)) +
            "\", \"ft_etalon\":\"" + ReplaceJSONStr(ns.GetFeatTypeName(type, true)) +
            "\", \"feat_name\":\"" + ReplaceJSONStr(ns.GetFeatName(type, id)) +
            "\", \"srch_index\":" + std::to_string(srch) + ", \"zones\":[");
    for (int z = 0; z < ns.Zones.Count(); ++z) {
      const int32_t zn = static_cast<int32_t>(ns.Zones.Objects(z));
      out.Add(std::string(z ? "," : "") + "{\"zoneind\":" + std::to_string(zn) + ", \"name\":\"" +
              ReplaceJSONStr(ns.Zones[z]) + "\", \"indexes\":[");
      for (int32_t k = 0; k < ns.Count(); ++k) {
        // Declared inside the loop so that each index starts with a fresh record and cannot show
        // values left from the previous one.
        idx::TFeatPLF plf;
        const idx::TFeatInfo fi = ns.GetNearSearcher(k)->GetFeat(type, id, zn, plf);
        out.Add(std::string(k ? "," : "") + "{\"num\":" + std::to_string(k) +
                ", \"feat_index\":" + std::to_string(fi.NewFeatId) + ",\"feat_doc_pos\":" +
                std::to_string(plf.DocFirstPos) + ",\"feat_doc_len\":" + std::to_string(plf.Len) +
                ",\"feat_doc_cnt\":" + std::to_string(plf.DocCount) + "}");
      }
      out.Add("]}");
    }
    out.Add("]}");
    return out.Text();
  }
  return {};
}

}  // namespace views
