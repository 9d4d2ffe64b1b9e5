/*
 * Lists the index terms of one document zone as an XML or a JSON string. A single pass over the
 * document's search result drops features by type, position count, rank and name mask, in that
 * order, and writes a row for each one left. XML text grows directly during the pass, while JSON
 * rows are gathered as string lists and converted once at the end.
 */
#include "views/doc_feats.h"

#include <memory>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace views {
namespace {

// A file-name mask compiles when every "[" set is closed.
bool MaskCompiles(const std::string& mask) {
  // After a set the scan resumes past its closing bracket, so a "[" inside a set opens nothing:
  // "a[[]b" compiles, "a[b" does not.
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '[') continue;
    const size_t close = mask.find(']', i + 1);
    if (close == std::string::npos) return false;
    i = close;
  }
  return true;
}

}  // namespace

std::string GetDocFeats(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                        int32_t min_freq, int32_t max_freq, int32_t min_rank, int32_t max_rank,
                        bool show_pos, const std::string& feat_type, const std::string& show,
                        const std::string& mask_in) {
  const bool json = show == "json";
  const int32_t ft = ns.GetFeatTypeId(feat_type);
  const std::string mask = MaskCompiles(mask_in) ? mask_in : std::string();
  std::string out;
  if (!json) {
    // Only the XML header reads the zone's name, so the range check belongs to this branch and
    // must come before the index into Zones.
    if (zone_ind < 0 || zone_ind >= ns.Zones.Count())
      throw core::Exception("Zone index " + std::to_string(zone_ind) + " out of the zone list");
    const std::string& zone_name = ns.Zones[zone_ind];
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_feats doc_id=\"" +
          std::to_string(doc_id) + "\" zone=\"" + idx::ReplaceXMLStr(zone_name) + "\">\n";
  }
  core::TStringList rows;
  // rows holds the per-feature lists only as pointers cast to integers; row_lists owns them and
  // has to live until SL2JSON has read them.
  std::vector<std::unique_ptr<core::TStringList>> row_lists;
  if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true)) {
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      if (ft != -1 && fd.FeatType != ft) continue;
      if (fd.PosCount < min_freq || fd.PosCount > max_freq) continue;
      // With min_rank 0 and max_rank 100 a rank of 0 is dropped and a rank of 100 is kept.
      if (fd.RankTFIDF <= min_rank || fd.RankTFIDF > max_rank) continue;
      // Looked up after the numeric filters, so a feature they drop costs no name lookup.
      const std::string name = ns.GetFeatName(fd.FeatType, fd.FeatId);
      if (!mask.empty() && !idx::CheckMaskStr(name, mask, false)) continue;
      const std::string type = ns.GetFeatTypeName(fd.FeatType, false);
      if (json) {
        auto row = std::make_unique<core::TStringList>();
        row->Add("id=" + std::to_string(fd.FeatId));
        row->Add("type=" + type);
        row->Add("name=" + name);
        row->Add("rank=" + std::to_string(fd.RankTFIDF));
        row->Add("pos_cnt=" + std::to_string(fd.PosCount));
        rows.AddObject("", reinterpret_cast<intptr_t>(row.get()));
        row_lists.push_back(std::move(row));
        continue;
      }
      out += "<feat id=\"" + std::to_string(fd.FeatId) + "\" type=\"" + idx::ReplaceXMLStr(type) +
             "\" name=\"" + idx::ReplaceXMLStr(name) + "\" rank=\"" + std::to_string(fd.RankTFIDF) +
             "\" pos_cnt=\"" + std::to_string(fd.PosCount) + "\"";
      if (!show_pos) {
        out += "/>\n";
        continue;
      }
      out += ">\n";
      while (!r->EofPos()) {
        out += "<pos num=\"" + std::to_string(r->CurrPos()) + "\" len=\"" +
               std::to_string(r->CurrFeatLen()) + "\" sent=\"" + std::to_string(r->CurrSent()) +
               "\"/>\n";
        if (!r->NextPos()) break;
      }
      out += "</feat>\n";
    }
  }
  if (json) return idx::SL2JSON(rows, true);
  out += "</doc_feats>\n";
  return out;
}

}  // namespace views
