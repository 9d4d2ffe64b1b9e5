/*
 * Sorts the requested documents into the rubrics of a list file and writes the result as XML or
 * JSON. Documents start unranked; the list is then read into lines, and each document's features
 * are scanned for the listed one with the highest rank. Both writers walk the list lines in file
 * order, so the file sets the order of groups and rubrics, and they skip rubrics that got no
 * document. A rank below zero is the shared sign that a document belongs in the rest section,
 * which comes last and outside the groups.
 */
#include "analytics/digest.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/feat_id.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "views/snippet.h"

namespace analytics {

namespace {

// Default for list_type, kept when the list's last FEATTYPE is absent or unknown.
constexpr int32_t kRubricFeatType = 80;
constexpr char kRestName[] = "\xCF\xD0\xCE\xD7\xC5\xC5";  // ПРОЧЕЕ

// A "FEAT" or "GROUP" line of the list, in file order.
struct TListLine {
  bool Group;
  std::string Name;
  int32_t FeatId = -1;  // FEAT: -1 when the name or its type is unknown
};

// Rank and Rubric are set together. Rank -1 means that no listed rubric was accepted, and then
// Anno stays empty too.
struct TDigestDoc {
  int64_t Id;
  int32_t Rank = -1;
  int32_t Rubric = -1;
  std::string Anno;
};

// Keeps the order and any repeats of the input, so an id given twice is printed twice. Spaces
// around a piece are dropped, but one bad piece raises and no digest is made.
std::vector<int64_t> DocIds(const std::string& text) {
  std::vector<int64_t> out;
  if (text.empty()) return out;
  core::TStringList pieces;
  pieces.SetCommaText(text);
  for (int i = 0; i < pieces.Count(); ++i) {
    int64_t v = 0;
    if (!core::TryStrToInt64(core::Trim(pieces[i]), &v))
      throw core::Exception("'" + pieces[i] + "' is not a valid document id");
    out.push_back(v);
  }
  return out;
}

// Writes the JSON sections with a separator before every element of an
// array but its first, whatever groups, empty groups and empty group
// names come between.
class TJsonRows {
 public:
  // The group is itself an element of the enclosing array, so its separator is settled before a
  // flag for its own array is pushed. Two rubrics in a group and one after it give: group, rubric,
  // comma, rubric, close, comma, rubric.
  void OpenGroup(const std::string& name) {
    Element();
    Line("{\"group_name\":\"" + idx::ReplaceJSONStr(name) + "\", \"rubr\":[");
    first_.push_back(true);
  }
  // Must pair with OpenGroup. An extra call would pop the flag of the rows array, and the next
  // Element would read an empty vector.
  void CloseGroup() {
    Line("]}");
    first_.pop_back();
  }
  // Starts an element of the innermost open array.
  void Element() {
    if (!first_.back()) Line(",");
    first_.back() = false;
  }
  void Line(const std::string& s) { Out += s + "\n"; }
  std::string Out;

 private:
  std::vector<bool> first_{true};  // the rows array, then each open group
};

}  // namespace

std::string ExecGetDigest(collection::TManyNearSearcher& ns, const core::TStringList& p) {
  const bool json = p.Values("show") == "json";
  const bool anno = p.Values("anno") == "1";
  const int32_t anno_sent_cnt = IntParam(p, "anno_sent_cnt", 5);
  const int32_t min_rank = IntParam(p, "min_rank", 0);
  std::string name = p.Values("name");
  if (name.empty()) name = "digest_1";

  std::vector<TDigestDoc> docs;
  for (int64_t id : DocIds(p.Values("docids"))) docs.push_back({id, -1, -1, {}});

  std::vector<TListLine> lines;
  int32_t list_type = kRubricFeatType;
  const std::string fn = core::JoinPath(ns.FDigestDir, name + ".lst");
  // The path is built first, but nothing is looked up on disk until the name passes as a plain
  // file name.
  const bool have_list = IsPlainFileName(name) && core::FileExists(fn);
  if (have_list) {
    core::TStringList sl;
    sl.LoadFromFile(fn);
    int32_t type = -1;
    bool type_seen = false;
    for (int i = 0; i < sl.Count(); ++i) {
      // Splits at the first '=', so "FEAT=a=b" names the feature "a=b". Lines without '=' and
      // unknown keys are ignored.
      const size_t eq = sl[i].find('=');
      if (eq == std::string::npos) continue;
      const std::string key = sl[i].substr(0, eq), val = sl[i].substr(eq + 1);
      if (key == "FEATTYPE") {
        // Applies to the FEAT lines below it. A FEAT above the first FEATTYPE gets id -1, so it is
        // neither matched nor printed.
        type = ns.GetFeatTypeId(val);
        type_seen = true;
      } else if (key == "FEAT") {
        lines.push_back({false, val, type < 0 ? -1 : ns.GetFeatId(type, val)});
      } else if (key == "GROUP") {
        lines.push_back({true, val});
      }
    }
    if (type_seen && type >= 0) list_type = type;
  }
  std::vector<int32_t> rubrics;
  for (const TListLine& l : lines)
    if (!l.Group && l.FeatId >= 0) rubrics.push_back(l.FeatId);
  // The binary_search below needs ascending ids; repeats do no harm.
  std::sort(rubrics.begin(), rubrics.end());

  if (have_list)
    for (TDigestDoc& d : docs) {
      std::unique_ptr<search::TDocSearchRes> fs = ns.GetDocSearchRes(d.Id, 0, true);
      // A document without a search result keeps rank -1 and goes to the rest section.
      if (!fs) continue;
      for (; !fs->Eof(); fs->Next()) {
        const search::TFeatData f = fs->CurrFeat();
        if (f.FeatType != list_type ||
            !std::binary_search(rubrics.begin(), rubrics.end(), f.FeatId))
          continue;
        // The strict comparison lets the first feature read win a tie. With min_rank 50 and ranks
        // 40, 70, 70, the 40 is refused and the first 70 stays.
        if (f.RankTFIDF > d.Rank && f.RankTFIDF >= min_rank) {
          d.Rank = f.RankTFIDF;
          d.Rubric = f.FeatId;
        }
      }
      if (anno && d.Rank >= 0)
        d.Anno = reports::ReplaceTegInStrSpace(
            views::GetDocAnno(ns, d.Id, 0, anno_sent_cnt, ns.AnnoLyambda,
                              {idx::Feat2Int64(static_cast<uint16_t>(list_type), d.Rubric)}));
    }

  auto has_docs = [&docs](int32_t rubric) {
    return std::any_of(docs.begin(), docs.end(),
                       [rubric](const TDigestDoc& d) { return d.Rank >= 0 && d.Rubric == rubric; });
  };
  int32_t sections = 0;
  // Counts list lines, not distinct rubrics: a feature listed twice is counted twice, as it is
  // also printed twice. The test must match the one the two writers use to skip a line.
  for (const TListLine& l : lines) sections += !l.Group && l.FeatId >= 0 && has_docs(l.FeatId);
  const bool rest =
      std::any_of(docs.begin(), docs.end(), [](const TDigestDoc& d) { return d.Rank < 0; });
  sections += rest;

  if (!json) {
    std::string out =
        std::string(kXmlDecl) + "\n<result count=\"" + std::to_string(sections + 1) + "\">\n";
    bool open = false;
    for (const TListLine& l : lines) {
      if (l.Group) {
        if (open) out += "</group>\n";
        // A GROUP line with an empty name closes the current group and opens none, so the rubrics
        // after it stand at the top level.
        open = !l.Name.empty();
        if (open)
          out += "<group name=\"" + idx::ReplaceJSONStr(idx::ReplaceXMLStr(l.Name)) + "\" >\n";
        continue;
      }
      if (l.FeatId < 0 || !has_docs(l.FeatId)) continue;
      out += "<rubr id=\"" + std::to_string(l.FeatId) + "\" name=\"" +
             idx::ReplaceJSONStr(idx::ReplaceXMLStr(l.Name)) + "\" >\n";
      for (const TDigestDoc& d : docs)
        if (d.Rank >= 0 && d.Rubric == l.FeatId)
          out += "<doc id=\"" + std::to_string(d.Id) + "\" rank=\"" + std::to_string(d.Rank) +
                 "\"" +
                 (anno ? " anno=\"" + idx::ReplaceXMLStr(idx::ReplaceJSONStr(d.Anno)) + "\"" : "") +
                 " />\n";
      out += "</rubr>\n";
    }
    if (open) out += "</group>\n";
    if (rest) {
      out += "<rubr id=\"-1\" name=\"" + std::string(kRestName) + "\">\n";
      for (const TDigestDoc& d : docs)
        if (d.Rank < 0)
          out += "<doc id=\"" + std::to_string(d.Id) + "\" " + (anno ? "anno=\"\"" : "") + "/>\n";
      out += "</rubr>\n";
    }
    return out + "</result>\n";
  }

  TJsonRows j;
  j.Line("{");
  j.Line("\"total\":" + std::to_string(sections) + ", \"maxdocid\":\"" +
         std::to_string(ns.FCollectionMaxDocId) + "\", ");
  j.Line("\"rows\": [");
  bool open = false;
  // Writes the documents of one rubric, or of the rest section for -1, then closes the docs array
  // and the object around it. The caller must have opened both. Commas between documents are
  // tracked here, apart from the flags in TJsonRows.
  auto write_docs = [&](int32_t rubric) {
    bool first = true;
    for (const TDigestDoc& d : docs) {
      if (rubric >= 0 ? d.Rank < 0 || d.Rubric != rubric : d.Rank >= 0) continue;
      j.Line(std::string(first ? "" : ",") + "{\"id\":\"" + std::to_string(d.Id) +
             "\",\"rank\":\"" + std::to_string(d.Rank) + "\"" +
             (anno ? ",\"anno\":\"" + idx::ReplaceJSONStr(idx::ReplaceXMLStr(d.Anno)) + "\"" : "") +
             "}");
      first = false;
    }
    j.Line("]}");
  };
  for (const TListLine& l : lines) {
    if (l.Group) {
      if (open) j.CloseGroup();
      open = !l.Name.empty();
      if (open) j.OpenGroup(l.Name);
      continue;
    }
    if (l.FeatId < 0 || !has_docs(l.FeatId)) continue;
    j.Element();
    j.Line("{\"rubr_id\":\"" + std::to_string(l.FeatId) + "\",\"name\":\"" +
           idx::ReplaceJSONStr(idx::ReplaceXMLStr(l.Name)) + "\",\"docs\":[");
    write_docs(l.FeatId);
  }
  // Has to come before the rest section; otherwise that section would become an element of the
  // last group and the brackets would not balance.
  if (open) j.CloseGroup();
  if (rest) {
    j.Element();
    j.Line("{\"rubr_id\":\"-1\",\"name\":\"" + std::string(kRestName) + "\",\"docs\":[");
    write_docs(-1);
  }
  j.Line("]}");
  return j.Out;
}

}  // namespace analytics
