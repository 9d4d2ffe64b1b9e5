/*
 * Sorts the documents of a folder into clusters and renders the result as one HTML page. Each
 * ".zud" file, with the ".hdr" file beside it, yields an id, a title, a text and index lines; the
 * index lines become a weighted query, which is run against the collection. The ranks and cluster
 * names of the hits then decide whether the document joins an existing cluster or starts a new
 * one. The settings are read once, and the query for the main documents is run once, before the
 * files; the documents share both. Nothing here catches exceptions, so one unreadable file ends
 * the whole page.
 */
#include "analytics/folder_clusters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "analytics/exec_query.h"
#include "analytics/request_terms.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/common.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "search/top_docs.h"
#include "views/doc_export.h"
#include "views/doc_text.h"

namespace analytics {

namespace {

namespace fs = std::filesystem;
using core::Cp;

constexpr char kTitleKey[] = "QSTB_TITLE";
constexpr char kDocIdMark[] = "<doc id=\"";
// "ВНАЧАЛЕ", the query language's restriction to the first n positions.
constexpr char kInBeg[] = "\xC2\xCD\xC0\xD7\xC0\xCB\xC5";
constexpr int32_t kStep2Docs = 50;

// The whole regular file, never through a link: the folder's names come
// from a request.
std::string ReadRegularFile(const std::string& path) {
  // O_NOFOLLOW refuses a link as the last part of the path only; the directories above it are
  // confined by ClustFolderByIndex before the path is built.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw core::Exception("Cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  // The type is checked on the open descriptor, not on the path, so the file tested is the very
  // one read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw core::Exception("Not a regular file: " + path);
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has consumed nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it before the message is built.
      const int err = errno;
      ::close(fd);
      throw core::Exception("Cannot read " + path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

struct TSettings {
  std::string Dir;
  int32_t FirstPos = -1, FirstPosSrch = -1, MaxDocForReq = 5;
  double SoftOrCoef = 0, NoFgoCoef = 1.0, Porog1 = 0.7, Porog2 = 0.5;
  std::string ClustDocIdFt, ClustMainFt, ClustWtFt;
  bool NoUseTerm = false, NoUseLem = false, UseTrgm = false;
};

// Assigns every field, so the defaults given here are the ones in force; a changed default in
// TSettings alone has no effect on a request.
TSettings ReadSettings(const core::TStringList& p) {
  TSettings s;
  s.Dir = p.Values("dir");
  s.FirstPos = IntParam(p, "first_pos", -1);
  s.FirstPosSrch = IntParam(p, "first_pos_srch", -1);
  s.MaxDocForReq = IntParam(p, "max_doc_for_req", 5);
  s.SoftOrCoef = idx::StrToFloatDef2(p.Values("soft_or_coef"), 0);
  s.ClustDocIdFt = p.Values("clust_docid_ft");
  s.ClustMainFt = p.Values("clust_main_ft");
  s.ClustWtFt = p.Values("clust_wt_ft");
  s.NoFgoCoef = idx::StrToFloatDef2(p.Values("no_fgo_coef"), 1.0);
  s.Porog1 = idx::StrToFloatDef2(p.Values("porog_1"), 0.7);
  s.Porog2 = idx::StrToFloatDef2(p.Values("porog_2"), 0.5);
  s.NoUseTerm = p.Values("no_use_term") == "1";
  s.NoUseLem = p.Values("no_use_lem") == "1";
  s.UseTrgm = p.Values("use_trgm") == "1";
  return s;
}

// Request values shown in the form's attributes and the page title.
std::string X(const std::string& s) { return idx::ReplaceXMLStr(s); }

// The page head and the settings form, filled with the current values so that they can be adjusted
// and sent again. Text settings pass through X because they land inside quoted attributes.
std::string Head(const collection::TManyNearSearcher& ns, const TSettings& s) {
  const std::string input_end = "\" />";
  // Also closes the input tag, which is why the checkbox strings below end without a bracket.
  auto checkbox = [](bool on) { return std::string(on ? " checked" : "") + "/>"; };
  std::string head =
      "<!DOCTYPE html><html><head>\r\n" + Cp("  <title>Кластеризация ") + X(s.Dir) +
      "</title>\r\n" +
      "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n" +
      ns.HeadInfoSL.Text() + "\r\n</head><body>";
  std::string form =
      Cp("<div class=\"dclust-header\"><form action=\"\">Путь к файлам: <input type=\"text\" "
         "name=\"dir\" class=\"req-edit\" style=\"width: 600px\" value=\"") +
      X(s.Dir) + input_end +
      Cp("<br /> Первых позиций из документа: <input type=\"text\" name=\"first_pos\" "
         "class=\"req-edit\" style=\"width: 60px\" value=\"") +
      std::to_string(s.FirstPos) + input_end +
      Cp("<br /> Первых позиций в поиске: <input type=\"text\" name=\"first_pos_srch\" "
         "class=\"req-edit\" style=\"width: 60px\" value=\"") +
      std::to_string(s.FirstPosSrch) + input_end +
      "<br /> SoftOr: <input type=\"text\" class=\"req-edit\" name=\"soft_or_coef\" "
      "style=\"width: 60px\" value=\"" +
      idx::FloatToStrDot(s.SoftOrCoef) + input_end +
      Cp("<br /> Имя ПС номера кластера: <input type=\"text\" class=\"req-edit\" "
         "name=\"clust_docid_ft\" style=\"width: 200px\" value=\"") +
      X(s.ClustDocIdFt) + input_end +
      Cp("<br /> Имя ПС типа документа в кластере : <input type=\"text\" class=\"req-edit\" "
         "style=\"width: 200px\" name=\"clust_main_ft\" value=\"") +
      X(s.ClustMainFt) + input_end +
      Cp("<br /> Имя ПС веса кластера: <input type=\"text\" class=\"req-edit\" style=\"width: "
         "200px\" name=\"clust_wt_ft\" value=\"") +
      X(s.ClustWtFt) + input_end +
      Cp("<br /> Порог 1: <input type=\"text\" class=\"req-edit\" name=\"porog_1\" "
         "style=\"width: 60px\" value=\"") +
      idx::FloatToStrDot(s.Porog1) + input_end +
      Cp("<br /> Порог 2: <input type=\"text\" class=\"req-edit\" name=\"porog_2\" "
         "style=\"width: 60px\" value=\"") +
      idx::FloatToStrDot(s.Porog2) + input_end +
      Cp("<br /> Позициям не из FIO, GEO, ORG понижающий коэф: <input type=\"text\" "
         "class=\"req-edit\" name=\"no_fgo_coef\" style=\"width: 60px\" value=\"") +
      idx::FloatToStrDot(s.NoFgoCoef) + input_end +
      Cp("<br /> Не использовать леммы: <input type=\"checkbox\" class=\"req-edit\" "
         "name=\"no_use_lem\" value=\"1\" ") +
      checkbox(s.NoUseLem) +
      Cp("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; Не использовать термины: <input "
         "type=\"checkbox\" class=\"req-edit\" name=\"no_use_term\" value=\"1\" ") +
      checkbox(s.NoUseTerm) +
      Cp("<br /><input type=\"submit\" class=\"submit-btn\" value=\"Обработать\" />") +
      "</form></div>";
  return head + "\n" + form;
}

struct TPreLine {
  std::string Type, Name;
  int32_t Id = 0, Rank = 0, Pos = 0, Len = 0, Sent = 0;
};

// Parses the raw index lines in file order; lines that do not parse are dropped silently.
std::vector<TPreLine> ReadPreLines(const TZudDoc& doc) {
  std::vector<TPreLine> out;
  for (const std::string& l : doc.IndexLines) {
    TPreLine p;
    if (idx::GetPreIndexStrInfo(l.data(), l.data() + l.size(), p.Type, p.Name, 1024, p.Id, p.Rank,
                                p.Pos, p.Len, p.Sent))
      out.push_back(std::move(p));
  }
  return out;
}

// The weighted request of a document's lemmas and terms.
std::string BuildRequest(const collection::TManyNearSearcher& ns, const TSettings& s,
                         const std::vector<TPreLine>& lines) {
  // Keeps entries that start no later than FirstPos and have a rank of at least 1. The same test
  // serves the named entities and the query terms, so both come from the same stretch of the
  // document.
  auto in_reach = [&s](const TPreLine& p) {
    return (s.FirstPos == -1 || p.Pos <= s.FirstPos) && p.Rank >= 1;
  };
  // Collects each position covered by an organisation, person or region entry: Pos 10 with Len 3
  // adds 10, 11 and 12. It needs a full pass of its own, since a lemma may come before the entity
  // that covers it. The 64-bit counter keeps the end position from overflowing.
  std::set<int32_t> poss;
  for (const TPreLine& p : lines)
    if ((p.Type == "ORG" || p.Type == "FIO" || p.Type == "REG") && in_reach(p))
      for (int64_t q = p.Pos; q <= int64_t{p.Pos} + p.Len - 1; ++q)
        poss.insert(static_cast<int32_t>(q));
  std::string req;
  for (const TPreLine& p : lines) {
    if (!((p.Type == "LEM" && !s.NoUseLem) || (p.Type == "TERM" && !s.NoUseTerm)) || !in_reach(p))
      continue;
    const std::string name = core::AnsiUpperCaseN(p.Name);
    // "L" for LEM and "T" for TERM; both lookups below build their keys from this letter and the
    // upper-cased name.
    const std::string letter = p.Type.substr(0, 1);
    int at = 0;
    if (ns.ClustStopList.Find(letter + " " + name, &at)) continue;
    double wt = 1;
    // The stored weight is an integer in ten-thousandths: 5000 gives 0.5. A name that is not in
    // the list keeps the weight 1.
    if (ns.ClustObjectIndexFile.Find("T\t" + letter + "\t" + name, &at))
      wt = static_cast<double>(ns.ClustObjectIndexFile.Objects(at)) * wt / 10000;
    // Numeric lemmas get an extra factor. The first character must be a digit, so a parsed value
    // cannot be negative and -1 can serve as the mark of a failed parse.
    if (letter == "L" && !p.Name.empty() && p.Name[0] >= '0' && p.Name[0] <= '9' &&
        idx::StrToFloatDef2(p.Name, -1) != -1)
      wt *= ns.ClustDFactor;
    // Only the first and last positions of the entry are tested, so touching an entity at either
    // end is enough to keep the full weight. With NoFgoCoef 0.5, a lemma of weight 0.5 outside the
    // entities is written with "*0.25".
    if (!poss.count(p.Pos) && !poss.count(p.Pos + p.Len - 1)) wt *= s.NoFgoCoef;
    // Names come from the document: their quotation marks are doubled so
    // that no name ends its term.
    if (wt != 1)
      req += " (/" + p.Type + "=\"" + DoubleQuotes(p.Name) + "\")*" + idx::FloatToStrDot(wt);
    else
      req += " /" + p.Type + "=\"" + DoubleQuotes(p.Name) + "\"";
  }
  if (s.FirstPosSrch > 0) req = kInBeg + std::to_string(s.FirstPosSrch) + "(" + req + ")";
  return req;
}

// Holds references to the searcher, the settings and the translator, so all three must outlive the
// page object.
class TFolderPage {
 public:
  TFolderPage(collection::TManyNearSearcher& ns, const TSettings& s,
              const TTranslatorFor& translator)
      : ns_(ns), s_(s), translator_(translator) {
    clust_docid_type_ = ns.GetFeatTypeId(s.ClustDocIdFt);
  }

  // Saves the query for the documents marked "MAIN" and returns its id; Decide uses that id to
  // limit its first search.
  std::string FindMain() {
    TExecQueryArgs a = Args(0);
    return GetExecQueryId(ns_, "/" + s_.ClustMainFt + "=\"MAIN\"", s_.UseTrgm, a);
  }

  void Document(const std::string& zud_path, const std::string& main_qid, core::TStringList& out) {
    // Cuts exactly four characters, so the path must end in ".zud", as the caller's filter
    // ensures: "a/7.zud" gives "a/7.hdr".
    const std::string hdr_path = zud_path.substr(0, zud_path.size() - 4) + ".hdr";
    const std::string title = ZudTitle(ReadRegularFile(hdr_path));
    const TZudDoc doc = ParseZudDoc(ReadRegularFile(zud_path));
    const std::string req = BuildRequest(ns_, s_, ReadPreLines(doc));
    const std::string id = std::to_string(doc.DocId);
    out.Add("<div class=\"dclust_doc\" doc_id=\"" + id + "\">");
    out.Add("<a href=\"\" doc_id=\"" + id + "\" class=\"dclust_doc_title\">" + title + "</a>");
    out.Add("<div class=\"dclust-doc-text dclust-doc-text-" + id + " elhide\">" + doc.Text +
            "</div>");
    out.Add("<div class=\"dclust_doc_req\">" + X(req) + "</div>");
    // A document whose id could not be parsed, or whose request is empty, is still shown but gets
    // no search and no decision.
    if (doc.DocId >= 0 && !req.empty()) Decide(doc.DocId, req, main_qid, out);
    out.Add("</div>");
  }

 private:
  TExecQueryArgs Args(double soft_or_coef) const {
    TExecQueryArgs a;
    a.Translate = translator_ ? translator_(soft_or_coef, 0) : nullptr;
    return a;
  }

  // Empty when the cluster feature type is unknown; Decide treats an empty name as no cluster.
  std::string ClustOf(int64_t doc) {
    return clust_docid_type_ < 0 ? std::string() : ns_.GetDopValForDoc(doc, clust_docid_type_);
  }

  // Settles the cluster in up to three steps: the cluster of the first hit among the main
  // documents, then a vote among the hits' clusters over the whole collection, and last a new
  // cluster.
  void Decide(int64_t doc_id, const std::string& req, const std::string& main_qid,
              core::TStringList& out) {
    TExecQueryArgs a = Args(s_.SoftOrCoef);
    a.CalcQuorumByCnt = true;
    a.NormType = 1;
    a.UseQuery = main_qid;
    const std::string qid = GetExecQueryId(ns_, req, s_.UseTrgm, a);
    // The reader is declared before the top list that uses its raw pointer, so it is destroyed
    // after it.
    auto found = collection::GetSaveQueryReader(ns_, qid, nullptr);
    int32_t full = 0;
    search::TTopDocs top(found.get(), s_.MaxDocForReq, 0.0, full, nullptr, nullptr);
    const double d = top.GetCount() > 0 ? top.Record(0).RankRes : 0;
    std::string decision;
    // The count is tested as well because d is 0 without hits, and a threshold of 0 or less would
    // otherwise read a missing record. A first hit without a cluster leaves decision empty, and
    // step 2 may still follow.
    if (d >= s_.Porog1 && top.GetCount() > 0) decision = ClustOf(top.Record(0).DocId);
    std::map<std::string, int32_t> candidates;  // byte order, as the page lists them
    for (int32_t k = 0; k < top.GetCount(); ++k) {
      const search::TDocInfo& r = top.Record(k);
      const std::string c = ClustOf(r.DocId);
      // Candidates start at 0 and repeated clusters share one entry: the hits of step 1 only name
      // the clusters, and step 2 does the counting.
      candidates.try_emplace(c, 0);
      out.Add(Row(r, c));
    }
    if (!decision.empty()) {
      out.Add("<div class=\"dclust-res-clust2\">Res cluster(step 1): " + X(decision) + "</div>");
      return;
    }
    if (d >= s_.Porog2) {
      // Dropping the base query widens the same request from the main documents to all. Of the
      // first kStep2Docs hits, only those in a cluster already named in step 1 are counted.
      a.UseQuery.clear();
      const std::string qid2 = GetExecQueryId(ns_, req, s_.UseTrgm, a);
      auto found2 = collection::GetSaveQueryReader(ns_, qid2, nullptr);
      search::TTopDocs top2(found2.get(), kStep2Docs, 0.0, full, nullptr, nullptr);
      for (int32_t k = 0; k < top2.GetCount(); ++k)
        if (auto c = candidates.find(ClustOf(top2.Record(k).DocId)); c != candidates.end())
          ++c->second;
      out.Add("<div class=\"dclust-porog2-clusters\">");
      const std::pair<const std::string, int32_t>* best = nullptr;
      for (const auto& c : candidates) {
        out.Add("<div>" + X(c.first) + "&nbsp;&nbsp;&nbsp;&nbsp;" + std::to_string(c.second) +
                " docs</div>");
        // The strict comparison gives a tie to the name first in byte order: with A 3 and B 3, A
        // wins. The pointer stays valid because the map is not changed after the counting.
        if (best == nullptr || c.second > best->second) best = &c;
      }
      out.Add("</div>");
      // An empty winning name means the leading hits have no cluster, so the document falls
      // through to step 3.
      if (best != nullptr && !best->first.empty()) {
        out.Add("<div class=\"dclust-res-clust2\">Res cluster(step 2): " + X(best->first) + " (" +
                std::to_string(best->second) + ")</div>");
        return;
      }
    }
    // A new cluster takes the document's own id as its name.
    out.Add("<div class=\"dclust-res-clust2\">NEW Res cluster(step 3): " + std::to_string(doc_id) +
            "</div>");
  }

  // One hit of step 1, with its rank shown as a rounded percentage: 0.734 appears as (73).
  std::string Row(const search::TDocInfo& r, const std::string& clust) {
    const std::string f = std::to_string(r.DocId);
    return "<div class=\"dclust-find-doc-1\"><b class=\"dclust-dwt\">(" +
           std::to_string(core::Round(static_cast<long double>(r.RankRes) * 100)) +
           ")</b><a target=\"_blank\" href=\"" + ns_.FBaseUrl + "doc_text?doc_id=" + f +
           "&zone=0\" class=\"dclust-clid\">" + X(clust) + "</a> <span class=\"rtd-src\">[" +
           X(reports::GetDocSrc(ns_, r.DocId, {})) +
           "]</span> <b class=\"dclust-find-zgl\" doc_id=\"" + f + "\">" +
           X(reports::GetDocZgl(ns_, r.DocId, {})) + " [" + f +
           "]</b><b class=\"dclust-find-text dclust-find-text-" + f + " elhide\">" +
           views::GetDocText(ns_, r.DocId, 0, -1, -1, -1, "", nullptr, false, true, false, "") +
           "</b></div>";
  }

  collection::TManyNearSearcher& ns_;
  const TSettings& s_;
  const TTranslatorFor& translator_;
  int32_t clust_docid_type_ = -1;
};

}  // namespace

// A single forward pass in which the inner loops advance the same index, so the sections must come
// in the order id, zone, index. The first line is skipped, which also keeps lines[i - 1] in range.
TZudDoc ParseZudDoc(const std::string& bytes) {
  core::TStringList lines;
  lines.SetText(bytes);
  TZudDoc doc;
  bool text_seen = false;
  for (int i = 1; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    if (doc.DocId == -1 && l.compare(0, std::strlen(kDocIdMark), kDocIdMark) == 0) {
      const size_t beg = std::strlen(kDocIdMark);
      const size_t end = l.find('"', beg);
      int64_t v = 0;
      // Without a closing quotation mark the rest of the line is taken. Text that is not a number
      // leaves the id at -1, so a later mark can still supply it.
      const std::string num = l.substr(beg, end == std::string::npos ? end : end - beg);
      doc.DocId = core::TryStrToInt64(num, &v) ? v : -1;
      continue;
    }
    if (!text_seen && l == "<zone>") {
      text_seen = true;
      std::string text;
      // Only the first zone is read. If "<hdr>" is absent, the text runs to the end of the file
      // and no index lines are found.
      for (++i; i < lines.Count() && lines[i] != "<hdr>"; ++i) {
        std::string t = lines[i];
        if (const size_t p = t.find("<text>"); p != std::string::npos) t.erase(p, 6);
        if (const size_t p = t.find("</text>"); p != std::string::npos) t.erase(p, 7);
        text += t + "\r\n";
      }
      doc.Text = idx::ReplaceXMLStrBack(text);
      continue;
    }
    // An "<index>" line counts only directly after "</shifts>"; the same words elsewhere are
    // passed over.
    if (l == "<index>" && lines[i - 1] == "</shifts>") {
      for (++i; i < lines.Count() && lines[i] != "</index>"; ++i)
        doc.IndexLines.push_back(lines[i]);
      break;
    }
  }
  return doc;
}

// The key is trimmed but the value is not, and only the first "=" splits the line: "QSTB_TITLE =
// A=B" gives " A=B". The first matching line wins; without one the title is empty.
std::string ZudTitle(const std::string& hdr_bytes) {
  core::TStringList lines;
  lines.SetText(hdr_bytes);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    const size_t eq = l.find('=');
    if (eq != std::string::npos && core::Trim(l.substr(0, eq)) == kTitleKey)
      return l.substr(eq + 1);
  }
  return {};
}

std::string ClustFolderByIndex(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TTranslatorFor& translator) {
  const TSettings s = ReadSettings(param_sl);
  // Confined before any search runs: a refused folder costs nothing.
  const std::string dir = views::ConfineExportPath(ns.FClustFolderRoot, s.Dir);
  std::vector<std::string> files;
  std::error_code ec;
  // An error in opening or advancing the iterator ends the loop and is reported below, so a partly
  // listed folder never passes for a whole one. symlink_status does not follow links, so links to
  // files are left out.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".zud" && it->symlink_status(ec).type() == fs::file_type::regular)
      files.push_back(it->path().string());
  if (ec) throw core::Exception("Cannot read the folder " + s.Dir + ": " + ec.message());
  // Directory order is unspecified; sorting makes the page repeatable. The order is by bytes, so
  // "10.zud" comes before "9.zud".
  std::sort(files.begin(), files.end());

  TFolderPage page(ns, s, translator);
  const std::string main_qid = page.FindMain();
  core::TStringList out;
  out.Add(Head(ns, s));
  for (const std::string& f : files) page.Document(f, main_qid, out);
  out.Add("</body></html>");
  std::string text;
  for (int i = 0; i < out.Count(); ++i) text += (i > 0 ? "\n" : "") + out[i];
  return text;
}

}  // namespace analytics
