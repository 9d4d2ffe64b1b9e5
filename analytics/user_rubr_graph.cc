/*
 * Takes a list of users and their relations plus a rubricator, runs one query per user and one per
 * rubric, and merges the results by document id to count the documents each user shares with each
 * rubric. The merge moves only forward, so the searches must yield rising ids. Users, rubrics and
 * relations are handled as numbers: a user's number is its place in the sorted name list, and the
 * counters, node ids and document lines all use it. Once counting ends, the users to draw are
 * chosen, and nodes and edges are filled for the GEXF writer.
 */
#include "analytics/user_rubr_graph.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/graph_output.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {

namespace {

using idx::ReplaceXMLStr;

std::string I(int64_t v) { return std::to_string(v); }

// Keeps empty fields: "a\t\tb" gives three, and an empty line gives one empty field, so element 0
// exists for any input.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

struct TRelationLine {
  std::string A, Rel, B;
};

struct TUsers {
  std::string Main;
  std::vector<std::string> Names;  // sorted, distinct
  std::vector<std::string> Rels;   // sorted, distinct, trimmed
  std::vector<TRelationLine> Lines;
};

// The first field of the first line is the main user and the rest of that line is ignored. Each
// further line is user, relation, user, with extra fields ignored. Sets collect the names and
// relations, which leaves both lists in the order IndexIn needs.
TUsers ReadUsers(const std::string& text, int32_t max_users) {
  core::TStringList sl;
  sl.SetText(text);
  if (sl.Count() == 0) throw core::Exception("users is empty");
  TUsers u;
  std::set<std::string> names, rels;
  u.Main = SplitTabs(sl[0])[0];
  names.insert(u.Main);
  for (int i = 1; i < sl.Count(); ++i) {
    const std::vector<std::string> f = SplitTabs(sl[i]);
    if (f.size() < 3)
      throw core::Exception("users: line " + I(i + 1) + " needs 3 tab-separated fields");
    // Only the relation is trimmed; names are kept as written, so a stray space makes a different
    // user.
    u.Lines.push_back({f[0], core::Trim(f[1]), f[2]});
    names.insert(f[0]);
    names.insert(f[2]);
    rels.insert(u.Lines.back().Rel);
    // Checked at each line, so an oversized list stops the reading early, before a query is run.
    if (static_cast<int64_t>(names.size()) > max_users)
      throw core::Exception("users: more than " + I(max_users) + " users");
  }
  u.Names.assign(names.begin(), names.end());
  u.Rels.assign(rels.begin(), rels.end());
  return u;
}

// Binary search, so the list must be sorted; -1 means the string is absent.
int32_t IndexIn(const std::vector<std::string>& sorted, const std::string& s) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), s);
  return it != sorted.end() && *it == s ? static_cast<int32_t>(it - sorted.begin()) : -1;
}

bool Stands(search::TNearSearchRes* r, int64_t doc) {
  return r && !r->Eof() && r->CurrDocId() == doc;
}

}  // namespace

std::string ExecGraphUserRubr(collection::TManyNearSearcher& ns, const core::TStringList& p,
                              const TTranslatorFor& translator) {
  const TUsers users = ReadUsers(p.Values("users"), ns.GraphMaxUsers);
  // Answered after the users are parsed, so a malformed list raises an error here too, but before
  // any query runs.
  if (core::AnsiLowerCaseN(p.Values("show")) == "yoln") return "</INFO_2>\n<INFO_3>\n";
  const std::string user_ft = p.Values("user_ft");
  const int32_t max_user_count = IntParam(p, "max_user_count", INT32_MAX);
  const bool only_actual = p.Values("only_actual_user") == "1";
  const double soft_of_coef = idx::StrToFloatDef2(p.Values("soft_of_coef"), 0.75);
  const int32_t zone = IntParam(p, "zone", 0);
  const bool use_trgm = p.Values("use_trgm") == "1";
  const bool with_doc_list = p.Values("do_include_doc_list") == "1";
  const std::string search_url = p.Values("search_url");

  std::unique_ptr<idx::TDopIndReaderUnion> dates;
  // Dates are used only in the document list, so the reader is opened only when that list is asked
  // for, and for the first configured date type alone.
  if (with_doc_list && ns.DocDateFeatType.Count() > 0) {
    const int32_t t = ns.GetFeatTypeId(ns.DocDateFeatType[0]);
    if (t >= 0) dates = ns.GetDocDopIndReader(t, true);
  }
  core::TStringList rubr_text;
  // Rubricator text sent in the request takes precedence over a named one.
  if (!p.Values("rubricator_data").empty()) {
    rubr_text.SetText(p.Values("rubricator_data"));
  } else if (const core::TStringList* l = ns.FindReportReqList(p.Values("rubricator"))) {
    rubr_text.AddStrings(*l);
  }
  const collection::TRubricator rubr(rubr_text);
  if (rubr.GetCount() > ns.GraphMaxNodes)
    throw core::Exception("rubricator: more than " + I(ns.GraphMaxNodes) + " rubrics");

  TExecQueryArgs args;
  if (translator) {
    const TReqTranslator base = translator(soft_of_coef, zone);
    // The flag passed by the caller is ignored in favour of the request's use_trgm. With no
    // translator, args.Translate stays unset.
    args.Translate = [base, use_trgm](const std::string& req, bool, core::TStringList& named) {
      return base(req, use_trgm, named);
    };
  }
  args.CalcNear = true;
  const int32_t nu = static_cast<int32_t>(users.Names.size()), nr = rubr.GetCount();
  const int32_t main_user = IndexIn(users.Names, users.Main);
  auto user_req = [&](int32_t u) { return "/" + user_ft + "=\"" + users.Names[u] + "\""; };
  std::vector<std::unique_ptr<search::TNearSearchRes>> ur, rr;
  // Results are pushed in number order, so ur[u] belongs to user u and rr[r] to rubric r.
  for (int32_t u = 0; u < nu; ++u) ur.push_back(GetExecQuery(ns, user_req(u), 0, args));
  for (int32_t r = 0; r < nr; ++r) rr.push_back(GetExecQuery(ns, rubr.GetItem(r).Req, 0, args));

  std::map<std::pair<int32_t, int32_t>, int32_t> relation;  // (u < v) -> relation number
  for (const TRelationLine& l : users.Lines) {
    const int32_t a = IndexIn(users.Names, l.A), b = IndexIn(users.Names, l.B);
    const int32_t rel = IndexIn(users.Rels, l.Rel);
    // A relation of a user to itself is dropped.
    if (a < 0 || b < 0 || rel < 0 || a == b) continue;
    // The smaller number goes first, so "A, B" and "B, A" share a key; a later line for the same
    // pair replaces the earlier relation.
    relation[{std::min(a, b), std::max(a, b)}] = rel;
  }

  std::vector<int64_t> user_docs(nu, 0), rubr_docs(nr, 0);
  std::vector<bool> actual(nu, false);
  // Only pairs that met take space. With nr = 10, user 3 and rubric 4 have key 34; the product is
  // taken in 64 bits so that it can't overflow.
  std::unordered_map<int64_t, int64_t> shared;  // u * nr + r -> documents
  std::vector<std::string> user_lines(nu);
  std::string rubric_lines;
  const std::string today = core::FormatDateTime("yyyymmdd", core::Now());
  std::vector<int32_t> present_u, present_r;
  for (;;) {
    // The next document is the smallest id under the user cursors; -1 remains when all of them
    // have ended. Documents found only by rubrics are never visited.
    int64_t doc = -1;
    for (auto& r : ur)
      if (!r->Eof() && (doc < 0 || r->CurrDocId() < doc)) doc = r->CurrDocId();
    if (doc < 0) break;
    while (dates && !dates->Eof() && dates->CurrentDoc() < doc) dates->Next(doc);
    // A document without a date value is listed under today's date.
    const std::string day = dates && !dates->Eof() && dates->CurrentDoc() == doc
                                ? core::FormatDateTime("yyyymmdd", dates->CurrValueD())
                                : today;
    present_u.clear();
    present_r.clear();
    for (int32_t u = 0; u < nu; ++u)
      if (Stands(ur[u].get(), doc)) {
        present_u.push_back(u);
        ++user_docs[u];
        if (with_doc_list) user_lines[u] += I(doc) + ",u_" + I(u) + "," + day + "\n";
        // Only cursors standing on this document advance, which both keeps the others in place and
        // guarantees the loop progresses.
        ur[u]->Next(0);
      }
    for (int32_t r = 0; r < nr; ++r) {
      // Documents come in rising order, so a rubric cursor can skip forward and never needs to go
      // back.
      rr[r]->SkipTo(doc);
      if (!Stands(rr[r].get(), doc)) continue;
      present_r.push_back(r);
      if (with_doc_list) rubric_lines += I(doc) + ",r_" + I(r) + "," + day + "\n";
    }
    for (int32_t u : present_u) {
      if (!present_r.empty()) actual[u] = true;
      for (int32_t r : present_r) {
        ++shared[int64_t{u} * nr + r];
        // Added once per user of the document, so a rubric's count equals the sum of its pair
        // counts over all users, drawn or not.
        ++rubr_docs[r];
      }
    }
  }

  // The users drawn: the most documents first (equal counts by number),
  // the main user always.
  std::vector<int32_t> cand;
  for (int32_t u = 0; u < nu; ++u)
    if (!only_actual || u == main_user || actual[u]) cand.push_back(u);
  std::stable_sort(cand.begin(), cand.end(),
                   [&](int32_t a, int32_t b) { return user_docs[a] > user_docs[b]; });
  // A negative limit acts as zero. The main user is put back below if cut: with a limit of 2 and
  // counts A 5, B 4, main 1, three users are drawn.
  if (static_cast<int64_t>(cand.size()) > std::max(max_user_count, 0))
    cand.resize(std::max(max_user_count, 0));
  // Built while cand is still in order of document count, so user lines follow that order after
  // all the rubric lines.
  std::string doc_list = rubric_lines;
  for (int32_t u : cand) doc_list += user_lines[u];
  if (main_user >= 0 && std::find(cand.begin(), cand.end(), main_user) == cand.end()) {
    doc_list += user_lines[main_user];
    cand.push_back(main_user);
  }
  // Back to number order, so that i < j below implies cand[i] < cand[j], as the keys of relation
  // require.
  std::sort(cand.begin(), cand.end());

  TGraph g;
  g.Header.DescriptionXml = "Users Graph";
  g.Header.QueryXml =
      "/" + ReplaceXMLStr(user_ft) + "=&quot;" + ReplaceXMLStr(users.Main) + "&quot;";
  g.Header.SearchUrl = search_url;
  g.Header.ZorvUrl = p.Values("zorv_proxy");
  g.FirstPosition = 1;
  g.WithDocList = with_doc_list;
  g.DocList = doc_list;
  for (int32_t u : cand) {
    const std::string& name = users.Names[u];
    TGraphNode n;
    // The id carries the user's number, not its position among the drawn, so it matches the "u_"
    // ids in the document list and may have gaps.
    n.Id = n.YolnId = "u_" + I(u);
    n.Label = n.NodeName = name;
    n.QueryAttr = "/" + ReplaceXMLStr(user_ft) + "=&quot;" + ReplaceXMLStr(name) + "&quot;";
    n.NodeType = n.FeatType = "USER";
    n.QueryUrl = search_url + QueryUrlPart(user_req(u));
    n.DocsCnt = user_docs[u];
    n.Size = 1;
    n.ColorHex = u == main_user ? "0000FF" : "FF0000";
    g.Nodes.push_back(std::move(n));
  }
  for (int32_t r = 0; r < nr; ++r) {
    const collection::TRubric item = rubr.GetItem(r);
    TGraphNode n;
    n.Id = n.YolnId = "r_" + I(r);
    n.Label = n.NodeName = item.Name;
    n.QueryAttr = ReplaceXMLStr(item.Req);
    n.NodeType = n.FeatType = "RUBRIC";
    n.QueryUrl = search_url + QueryUrlPart(item.Req);
    n.DocsCnt = rubr_docs[r];
    n.Size = 2;
    n.ColorHex = "00FF00";
    g.Nodes.push_back(std::move(n));
  }
  const int32_t drawn = static_cast<int32_t>(cand.size());
  for (int32_t i = 0; i < drawn; ++i)
    for (int32_t r = 0; r < nr; ++r) {
      auto it = shared.find(int64_t{cand[i]} * nr + r);
      if (it == shared.end() || it->second <= 0) continue;
      TGraphEdge e;
      // Edges name nodes by position in g.Nodes, where the drawn users come first: with 3 users
      // drawn, rubric 2 is node 5.
      e.Source = i;
      e.Target = drawn + r;
      e.DocsCnt = it->second;
      e.Weight = 2;
      g.Edges.push_back(std::move(e));
    }
  for (int32_t i = 0; i < drawn; ++i)
    for (int32_t j = i + 1; j < drawn; ++j) {
      auto it = relation.find({cand[i], cand[j]});
      if (it == relation.end()) continue;
      TGraphEdge e;
      e.Source = i;
      e.Target = j;
      e.CountLabel = false;
      e.Label = users.Rels[it->second];
      // A fixed value, since this edge stands for a stated relation and not for counted documents.
      e.DocsCnt = 1;
      e.Weight = 1;
      g.Edges.push_back(std::move(e));
    }
  return WriteGexf(g);
}

}  // namespace analytics
