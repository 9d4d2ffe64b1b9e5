// The feature graph and the user-rubric graph over a real collection
// written from the sample documents: two lemma indexes (fortunes and the
// Debian FAQ, ranks varied per document) with a date value index. Node and
// edge counts are checked against a brute-force recount from what the
// writer wrote; GEXF goes through xmllint, JSON through python3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "analytics/exec_query.h"
#include "analytics/feature_graph.h"
#include "analytics/graph_output.h"
#include "analytics/tests/graph_both_ways.h"
#include "analytics/user_rubr_graph.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/trth_format.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::testing::TempDir;
using idx::test_support::TTestIndexRecord;

constexpr int32_t kLem = 10, kDate = 61;

uint8_t RankOf(const std::string& word, int64_t doc) {
  return static_cast<uint8_t>(1 + (std::hash<std::string>{}(word) + 7 * doc) % 200);
}
core::TDateTime DocDate(int64_t doc) { return core::EncodeDate(2021, 3, 1) + doc % 5 + 0.25; }

struct TParsedNode {
  std::string Id, Label;
  int64_t Docs = -1;
  std::string Size, Color;
};
struct TParsedEdge {
  std::string Label, Source, Target;
  int64_t Weight = 0, Docs = -1;
};

std::string Attr(const std::string& line, const std::string& name) {
  const std::string key = name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "<none>";
  const size_t b = at + key.size();
  return line.substr(b, line.find('"', b) - b);
}

// The nodes and edges of a GEXF answer, line by line.
void ParseGexf(const std::string& text, std::vector<TParsedNode>* nodes,
               std::vector<TParsedEdge>* edges) {
  core::TStringList lines;
  lines.SetText(text);
  bool in_edge = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("      <node id=\"", 0) == 0) {
      nodes->push_back({Attr(l, "id"), Attr(l, "label"), -1, "", ""});
      in_edge = false;
    } else if (l.rfind("      <edge label=\"", 0) == 0) {
      edges->push_back(
          {Attr(l, "label"), Attr(l, "source"), Attr(l, "target"), std::stoll(Attr(l, "weight"))});
      in_edge = true;
    } else if (l.find("for=\"docs_cnt\"") != std::string::npos) {
      const int64_t v = std::stoll(Attr(l, "value"));
      if (in_edge)
        edges->back().Docs = v;
      else
        nodes->back().Docs = v;
    } else if (l.rfind("        <viz:size", 0) == 0) {
      nodes->back().Size = Attr(l, "value");
    } else if (l.rfind("        <viz:color", 0) == 0 && !in_edge) {
      nodes->back().Color = Attr(l, "r") + "," + Attr(l, "g") + "," + Attr(l, "b");
    }
  }
}

class GraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    TTestIndexRecord rec;
    rec.FeatType = kLem;
    rec.FeatTypeName = "LEM";
    rec.DocRankOf = [](const std::string& w, idx::TDocId d) { return RankOf(w, d); };
    Write("main/IDX_0", collection::testing::SampleFiles("fortunes", 60), rec);
    rec.FirstDocId = 1001;
    Write("main/IDX_1", collection::testing::SampleFiles("debian-faq", 20), rec);
    ids_ = rec.Ids;
    for (const auto& [w, id] : ids_) word_[id] = w;
    // The feature names, so that entries and lists find lemmas by name.
    fs::create_directories(*dir_ / "main/FEATS/g1");
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : ids_) upper[core::AnsiUpperCaseN(w)] = id;
    {
      idx::TFeatNameFileWriter names(*dir_ / "main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
      for (const auto& [w, id] : upper) names.Add(static_cast<uint16_t>(kLem), id, w);
      names.Finish(*dir_ / "main/FEATS/g1/feat_idx_name.spg");
    }
    dir_->Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
  }
  static void Write(const std::string& folder, const std::vector<std::string>& files,
                    TTestIndexRecord& rec) {
    idx::test_support::WriteTestIndex(*dir_ / folder, files, rec);
    for (const auto& [id, occ] : rec.Occurrences)
      for (const auto& o : occ) docs_[id].insert(o.DocId);
    std::string dates;
    for (const auto& [doc, len] : rec.DocLengths) {
      idx::TDopValue v;
      v.F = DocDate(doc);
      dates += idx::EncodeDopSingleRecord('D', doc, v);
    }
    dir_->Write(folder + "/" + idx::DopIndFileName(kDate), dates);
    collection::testing::AppendDescr(*dir_ / folder, {"FEAT_TYPE=61,DT,D,"});
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { TManyNearSearcher::TEST_SetFolderLockWaitMs(20); }

  std::unique_ptr<TManyNearSearcher> Open(const std::vector<std::string>& extra = {}) {
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (*dir_ / "sq"));
    ini.Add("DocDateFeatTypes=DT");
    for (const auto& l : extra) ini.Add(l);
    fs::create_directories(*dir_ / "sq");
    fs::create_directories(*dir_ / "prog/BROMMEL");
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               *dir_ / "main", *dir_ / "prog");
  }
  static std::string Lem(const std::string& w) { return "$10_" + std::to_string(ids_.at(w)); }
  // A lemma of both indexes held by at least n documents (the skip-th such).
  static std::string Word(size_t n, size_t skip = 0) {
    for (const auto& [w, id] : ids_)
      if (docs_[id].size() >= n && *docs_[id].begin() < 1000 && *docs_[id].rbegin() > 1000 &&
          skip-- == 0)
        return w;
    return {};
  }
  // The documents of a lemma within a set.
  static std::set<int64_t> Within(int32_t id, const std::set<int64_t>& in) {
    std::set<int64_t> out;
    for (int64_t d : docs_[id])
      if (in.count(d)) out.insert(d);
    return out;
  }
  // User requests "/LEM="word"" and query texts by alias; operator text
  // passes as it is.
  static TTranslatorFor Translator() {
    return [](double, int32_t) -> TReqTranslator {
      return [](const std::string& req, bool, core::TStringList&) -> std::string {
        if (req.rfind("/LEM=\"", 0) == 0) {
          const std::string w = req.substr(6, req.size() - 7);
          auto it = ids_.find(w);
          return it == ids_.end() ? "$10_999999" : "$10_" + std::to_string(it->second);
        }
        if (auto it = aliases_.find(req); it != aliases_.end()) return it->second;
        return req;
      };
    };
  }
  static std::string Graph(TManyNearSearcher& ns, const std::string& qid,
                           const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"use_query=" + qid};
    all.insert(all.end(), lines.begin(), lines.end());
    return ExecGraph(ns, qid, collection::testing::Lines(all), Translator());
  }
  static int Check(const std::string& tool, const std::string& name, const std::string& body,
                   const std::vector<std::string>& script_args = {}) {
    const std::string fn = dir_->Write(name, core::AnsiToUtf8(body));
    if (tool == "xmllint") return collection::testing::Run({"/usr/bin/xmllint", "--noout", fn});
    std::vector<std::string> args = {"/usr/bin/python3", "-c", script_args.at(0), fn};
    args.insert(args.end(), script_args.begin() + 1, script_args.end());
    return collection::testing::Run(args);
  }

  static TempDir* dir_;
  static std::map<std::string, int32_t> ids_;
  static std::map<int32_t, std::string> word_;
  static std::map<int32_t, std::set<int64_t>> docs_;
  static std::map<std::string, std::string> aliases_;
};
TempDir* GraphTest::dir_;
std::map<std::string, int32_t> GraphTest::ids_;
std::map<int32_t, std::string> GraphTest::word_;
std::map<int32_t, std::set<int64_t>> GraphTest::docs_;
std::map<std::string, std::string> GraphTest::aliases_;

// networkx reads a GEXF file and finds the node and edge counts of a recount.
constexpr char kNetworkx[] =
    "import networkx as nx,sys\n"
    "g=nx.read_gexf(sys.argv[1])\n"
    "assert g.number_of_nodes()==int(sys.argv[2]), g.number_of_nodes()\n"
    "assert g.number_of_edges()==int(sys.argv[3]), g.number_of_edges()\n"
    "for _, _, d in g.edges(data=True): assert int(d['Docs Count']) > 0, d\n";

TEST_F(GraphTest, FeatureGraphEqualsARecountInEveryForm) {
  auto ns = Open();
  const std::string w = Word(12), v = Word(6, 3);
  ASSERT_FALSE(w.empty());
  ASSERT_FALSE(v.empty());
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  const std::set<int64_t>& found = docs_[ids_[w]];
  const std::string label = "a&b \"c\" <d>";
  aliases_[label] = Lem(v);
  const std::vector<std::string> params = {"ft_chk_0=1",
                                           "ft_name_0=LEM",
                                           "ft_max_cnt_0=14",
                                           "ft_color_0=#FF8000",
                                           "ft_chk_1=on",
                                           "ft_name_1=query",
                                           "ft_featname_1=" + label,
                                           "ft_color_1=zzzzzz",
                                           "e_width_grad=3",
                                           "search_url=http://h/s?a=1&b=2",
                                           "use_query_text=/Q=\"x&y\"",
                                           "login=someone",
                                           "password=secret",
                                           "reqprm=abc"};
  const std::string gexf = Graph(*ns, qid, params);
  EXPECT_EQ(0, Check("xmllint", "g.gexf", gexf)) << gexf.substr(0, 3000);

  std::vector<TParsedNode> nodes;
  std::vector<TParsedEdge> edges;
  ParseGexf(gexf, &nodes, &edges);
  EXPECT_EQ(0, Check("python3", "g.gexf", gexf,
                     {kNetworkx, std::to_string(nodes.size()), std::to_string(edges.size())}));
  // Recount: the found documents holding each lemma.
  std::map<int32_t, int64_t> count;
  for (const auto& [id, docs] : docs_) {
    const int64_t c = static_cast<int64_t>(Within(id, found).size());
    if (c > 0) count[id] = c;
  }
  ASSERT_EQ(16u, nodes.size());  // ft_max_cnt + 1 lemmas, then the query
  // Node links carry their request in UTF-8, as the server reads values.
  std::vector<std::string> urls;
  static const std::regex url_re(
      "<attvalue for=\"query_url\" value=\"http://h/s\\?a=1&amp;b=2([^\"]*)\"");
  for (std::sregex_iterator it(gexf.begin(), gexf.end(), url_re), end; it != end; ++it)
    urls.push_back(idx::URLDecode((*it)[1].str()));
  ASSERT_EQ(nodes.size(), urls.size());
  for (size_t i = 0; i + 1 < nodes.size(); ++i)
    EXPECT_EQ(core::AnsiToUtf8("=\"" + nodes[i].Label + "\""), urls[i].substr(urls[i].find('=')))
        << urls[i];
  std::vector<int32_t> chosen;
  int64_t least = INT64_MAX, largest = 0;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    ASSERT_EQ(0u, nodes[i].Id.rfind("10_", 0)) << nodes[i].Id;
    const int32_t id = std::stoi(nodes[i].Id.substr(3));
    if (!chosen.empty()) {
      EXPECT_LT(chosen.back(), id);  // in id order
    }
    chosen.push_back(id);
    EXPECT_EQ(count[id], nodes[i].Docs) << word_[id];
    EXPECT_EQ(word_[id], nodes[i].Label);
    EXPECT_EQ("255,128,0", nodes[i].Color);
    least = std::min(least, nodes[i].Docs);
    largest = std::max(largest, nodes[i].Docs);
  }
  for (const auto& [id, c] : count)
    if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) {
      EXPECT_LE(c, least) << word_[id];  // no better lemma was left out
    }
  EXPECT_EQ(static_cast<int64_t>(found.size()), largest);  // w itself
  const std::set<int64_t> both = Within(ids_[v], found);
  const TParsedNode& q = nodes.back();
  EXPECT_EQ("QUERY_" + std::to_string(std::stoll(q.Id.substr(6))), q.Id);
  EXPECT_EQ(static_cast<int64_t>(both.size()), q.Docs);
  EXPECT_EQ("0,0,0", q.Color);  // "zzzzzz" is no colour
  EXPECT_EQ("a&amp;b &quot;c&quot; &lt;d&gt;",
            Attr(gexf.substr(gexf.find("<node id=\"QUERY_")), "label"));
  // Sizes: d * 8 / largest + 2, halves to even.
  for (size_t i = 0; i + 1 < nodes.size(); ++i)
    EXPECT_EQ(std::to_string(std::lrint(nodes[i].Docs * 8.0 / largest + 2)), nodes[i].Size);

  // Edges: every pair of nodes sharing found documents, the later node as
  // source, feature pairs first, then feature-query pairs.
  std::map<std::pair<std::string, std::string>, int64_t> want;
  for (size_t a = 0; a < chosen.size(); ++a) {
    const std::set<int64_t> da = Within(chosen[a], found);
    for (size_t b = 0; b < a; ++b) {
      const int64_t c = static_cast<int64_t>(Within(chosen[b], da).size());
      if (c > 0) want[{nodes[a].Id, nodes[b].Id}] = c;
    }
  }
  for (size_t a = 0; a < chosen.size(); ++a) {
    const int64_t c = static_cast<int64_t>(Within(chosen[a], both).size());
    if (c > 0) want[{nodes[a].Id, q.Id}] = c;
  }
  std::map<std::pair<std::string, std::string>, int64_t> got;
  std::map<int64_t, std::set<int64_t>> weights_of;
  bool query_edges_seen = false;
  for (const TParsedEdge& e : edges) {
    got[{e.Source, e.Target}] = e.Docs;
    EXPECT_EQ(std::to_string(e.Docs), e.Label);
    weights_of[e.Docs].insert(e.Weight);
    const bool to_query = e.Target.rfind("QUERY_", 0) == 0;
    EXPECT_TRUE(to_query || !query_edges_seen) << "feature pairs come first";
    query_edges_seen |= to_query;
  }
  EXPECT_EQ(want, got);
  // Widths: classes 1 to 3 growing with the count, equal counts alike.
  int64_t last = 0;
  for (const auto& [docs, ws] : weights_of) {
    ASSERT_EQ(1u, ws.size()) << docs;
    EXPECT_GE(*ws.begin(), last);
    EXPECT_LE(*ws.begin(), 3);
    last = *ws.begin();
  }

  // The header: escaped query text and URL, the echoed parameters without
  // the credentials.
  EXPECT_NE(std::string::npos, gexf.find("    <description>QueryId=" + qid + "</description>\n"));
  EXPECT_NE(std::string::npos, gexf.find("    <query>/Q=&quot;x&amp;y&quot;</query>\n"));
  EXPECT_NE(std::string::npos, gexf.find("    <query_url>http://h/s?a=1&amp;b=2</query_url>\n"));
  EXPECT_NE(std::string::npos, gexf.find("    <params>\r\nuse_query=" + qid + "\nft_chk_0=1\n"));
  for (const char* hidden : {"login", "someone", "password", "secret", "reqprm"})
    EXPECT_EQ(std::string::npos, gexf.find(hidden)) << hidden;

  // JSON: the same feature nodes and feature-feature edges, no query node.
  std::vector<std::string> json_params = params;
  json_params.push_back("show=json");
  const std::string json = Graph(*ns, qid, json_params);
  int64_t feature_edges = 0;
  for (const auto& [k, c] : want) feature_edges += k.second.rfind("QUERY_", 0) != 0;
  EXPECT_EQ(0, Check("python3", "g.json", json,
                     {"import json,sys\n"
                      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                      "assert len(d['nodes'])==int(sys.argv[2]), len(d['nodes'])\n"
                      "assert len(d['edges'])==int(sys.argv[3]), len(d['edges'])\n"
                      "assert all(not n['id'].startswith('QUERY') for n in d['nodes'])\n"
                      "assert d['query']=='/Q=\"x&y\"', d['query']\n"
                      "assert d['nodes'][0]['color']=='FF8000'\n",
                      std::to_string(chosen.size()), std::to_string(feature_edges)}))
      << json.substr(0, 2000);

  // The sectioned form: five sections, placeholders for the positions.
  std::vector<std::string> yoln_params = params;
  yoln_params.push_back("show=yoln");
  const std::string yoln = Graph(*ns, qid, yoln_params);
  size_t at = 0;
  for (int s = 1; s <= 5; ++s)
    for (const std::string& mark :
         {"<INFO_" + std::to_string(s) + ">\n", "</INFO_" + std::to_string(s) + ">\n"}) {
      const size_t next = yoln.find(mark, at);
      ASSERT_NE(std::string::npos, next) << mark;
      at = next;
    }
  EXPECT_NE(std::string::npos, yoln.find("<description>QueryId=%$#QueryID#$%</description>"));
  const std::string sec2 =
      yoln.substr(yoln.find("<INFO_2>\n") + 9, yoln.find("</INFO_2>") - yoln.find("<INFO_2>") - 9);
  EXPECT_EQ(16, std::count(sec2.begin(), sec2.end(), '\n'));
  EXPECT_NE(std::string::npos, sec2.find("QUERY_0\t" + std::to_string(both.size()) +
                                         "\ta&amp;b &quot;c&quot; &lt;d&gt;\tQUERY\t\t"));
  EXPECT_NE(std::string::npos, sec2.find("x=\"%$#POS#$%\" y=\"%$#POS#$%\""));
  const std::string sec3 =
      yoln.substr(yoln.find("<INFO_3>\n") + 9, yoln.find("</INFO_3>") - yoln.find("<INFO_3>") - 9);
  EXPECT_EQ(static_cast<std::ptrdiff_t>(want.size()), std::count(sec3.begin(), sec3.end(), '\n'));
  EXPECT_NE(std::string::npos, sec3.find("LEM_")) << "feature-query edges by type name";
  EXPECT_EQ(std::string::npos, yoln.find("<params>"));
}

TEST_F(GraphTest, AQuerySavedInPiecesIsDrawnAsOneSavedInOneFile) {
  // A search in worker threads saves its query as pieces.
  auto ns = Open();
  const std::string w = Word(12);
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  const std::vector<std::string> params = {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=6"};
  const std::string whole = Graph(*ns, qid, params);
  const std::string fn = collection::SavedQueryFile(ns->FSaveQueryPath, qid);
  fs::rename(fn, fs::path(fn).replace_extension(".0.tmp"));
  const std::string pieces = Graph(*ns, qid, params);
  std::vector<TParsedNode> n1, n2;
  std::vector<TParsedEdge> e1, e2;
  ParseGexf(whole, &n1, &e1);
  ParseGexf(pieces, &n2, &e2);
  ASSERT_EQ(7u, n1.size());
  ASSERT_EQ(n1.size(), n2.size());
  EXPECT_EQ(e1.size(), e2.size());
  for (size_t i = 0; i < n1.size(); ++i) {
    EXPECT_EQ(n1[i].Id, n2[i].Id);
    EXPECT_EQ(n1[i].Docs, n2[i].Docs);
  }
}

TEST_F(GraphTest, DocumentListAndDocumentInformation) {
  auto ns = Open();
  const std::string w = Word(5, 1);
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  const std::set<int64_t>& found = docs_[ids_[w]];
  const std::string gexf =
      Graph(*ns, qid,
            {"ft_chk_0=1", "ft_name_0=LEM", "ft_featname_0=" + w, "ft_rel_0=use_featname",
             "do_include_doc_list=on", "doc_info_ft=DT,LEM"});
  EXPECT_EQ(0, Check("xmllint", "d.gexf", gexf));
  std::vector<TParsedNode> nodes;
  std::vector<TParsedEdge> edges;
  ParseGexf(gexf, &nodes, &edges);
  ASSERT_EQ(1u, nodes.size());  // the entry draws its one lemma
  EXPECT_EQ("10_" + std::to_string(ids_[w]), nodes[0].Id);
  std::string list;
  for (int64_t d : found)
    list += std::to_string(d) + ",10_" + std::to_string(ids_[w]) + "," +
            core::FormatDateTime("yyyymmdd", DocDate(d)) + "\n";
  EXPECT_NE(std::string::npos, gexf.find("      <doc_list>" + list + "\n      </doc_list>\n"));
  // One information line per document: every lemma of it as one run of the
  // second listed type.
  const size_t b = gexf.find("      <doc_info>\n"), e = gexf.find("      </doc_info>\n");
  ASSERT_NE(std::string::npos, b);
  const std::string info = gexf.substr(b, e - b);
  EXPECT_EQ(static_cast<std::ptrdiff_t>(found.size()),
            std::count(info.begin(), info.end(), '\n') - 1);
  const int64_t first = *found.begin();
  EXPECT_NE(std::string::npos, info.find("<doc id=\"" + std::to_string(first) + "\" title=\""));
  EXPECT_NE(std::string::npos, info.find("\" fld_2=\"10_"));
  EXPECT_EQ(std::string::npos, info.find("fld_1"));  // dates are no feature list entries
}

// The second pass walks the query's documents in blocks; blocks of one and
// of a few documents (bounds inside every reader's list) draw the graph
// the one block of a small collection draws, byte for byte but for the id
// each run gives its sub-query.
TEST_F(GraphTest, BlocksOfTheSecondPassAndHashedCountsDrawTheSameGraph) {
  auto ns = Open();
  const std::string w = Word(5, 1);
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  const std::vector<std::string> params = {
      "ft_chk_0=1",      "ft_name_0=LEM",           "ft_max_cnt_0=0",        "ft_chk_1=1",
      "ft_name_1=QUERY", "ft_featname_1=" + Lem(w), "do_include_doc_list=on"};
  auto draw = [&] {
    std::string g = Graph(*ns, qid, params);
    const size_t at = g.find("QUERY_");
    if (at == std::string::npos) return g;
    const std::string id = g.substr(at + 6, g.find_first_not_of("0123456789", at + 6) - at - 6);
    for (size_t p = 0; !id.empty() && (p = g.find(id, p)) != std::string::npos;)
      g.replace(p, id.size(), "ID");
    return g;
  };
  const std::string whole = draw();
  ASSERT_NE(std::string::npos, whole.find("<edge ")) << whole.substr(0, 2000);
  ASSERT_NE(std::string::npos, whole.find("QUERY_ID,")) << whole.substr(0, 2000);
  for (const size_t cells : {size_t{1}, size_t{500}}) {
    SCOPED_TRACE(cells);
    TEST_SetGraphBlockCells(cells);
    const std::string blocks = draw();
    EXPECT_TRUE(whole == blocks) << whole.size() << " bytes against " << blocks.size();
  }
  TEST_SetGraphBlockCells(size_t{4} << 20);
  // Feature counts hashed instead of kept by id, all or from some id on.
  std::vector<int32_t> bounds = {0, 1};
  for (const auto& [word, id] : ids_) bounds.push_back(id);
  std::sort(bounds.begin(), bounds.end());
  for (const int32_t bound : {bounds.front(), bounds[1], bounds[bounds.size() / 2]}) {
    SCOPED_TRACE(bound);
    TEST_SetGraphDenseIds(bound);
    const std::string hashed = draw();
    EXPECT_TRUE(whole == hashed) << whole.size() << " bytes against " << hashed.size();
  }
  TEST_SetGraphDenseIds(1 << 20);
}

// A collection object over the index folders a test wrote under own/main.
std::unique_ptr<TManyNearSearcher> OpenOwn(const TempDir& own,
                                           const std::vector<std::string>& extra) {
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + (own / "sq"));
  for (const auto& l : extra) ini.Add(l);
  fs::create_directories(own / "sq");
  fs::create_directories(own / "prog/BROMMEL");
  conn.Add("KEX=localhost:1");
  return std::make_unique<TManyNearSearcher>(own / "prog/Vostrel.ini", ini, conn, 100, own / "main",
                                             own / "prog");
}

// Each index's documents of a node are read apart: a document two indexes
// hold counts once, and one its index deleted or the collection's list
// excludes counts nowhere, as the union of the indexes counts them.
TEST_F(GraphTest, PairsCountAsTheIndexUnionDoesWhateverIsDeletedOrHeldTwice) {
  TempDir own;
  TTestIndexRecord rec;
  rec.FeatType = kLem;
  rec.FeatTypeName = "LEM";
  idx::test_support::WriteTestIndex(own / "main/IDX_0",
                                    collection::testing::SampleFiles("fortunes", 30), rec);
  std::map<int32_t, std::set<int64_t>> docs_of;
  for (const auto& [id, occ] : rec.Occurrences)
    for (const auto& o : occ) docs_of[id].insert(o.DocId);
  rec.FirstDocId = 25;  // documents 25 to 30 in both indexes
  idx::test_support::WriteTestIndex(own / "main/IDX_1",
                                    collection::testing::SampleFiles("debian-faq", 10), rec);
  for (const auto& [id, occ] : rec.Occurrences)
    for (const auto& o : occ) docs_of[id].insert(o.DocId);
  int32_t most = -1;
  for (const auto& [id, docs] : docs_of)
    if (most < 0 || docs.size() > docs_of[most].size()) most = id;
  auto open = [&](const std::vector<std::string>& extra) { return OpenOwn(own, extra); };
  auto query_docs = [&](TManyNearSearcher& ns, const std::string& qid) {
    std::vector<int64_t> out;
    for (auto sq = collection::GetSaveQueryReader(ns, qid, nullptr); !sq->Eof(); sq->Next(0))
      out.push_back(sq->CurrDocId());
    return out;
  };
  // The query is saved before the deletions, so that it holds the deleted
  // documents.
  std::string qid;
  std::vector<int64_t> found;
  {
    auto ns = open({});
    qid = GetExecQueryId(*ns, "$10_" + std::to_string(most), false, {});
    found = query_docs(*ns, qid);
  }
  ASSERT_GE(found.size(), 12u);
  std::vector<int64_t> twice, deleted, excluded;
  for (int64_t d : found) (d >= 25 && d <= 30 ? twice : deleted).push_back(d);
  ASSERT_GE(twice.size(), 3u);
  ASSERT_GE(deleted.size(), 4u);
  excluded = {deleted[1], twice[1]};
  deleted = {deleted[3], twice[0]};
  std::string minus;
  for (int64_t d : excluded)
    for (int b = 0; b < 8; ++b) minus += static_cast<char>((d >> (8 * b)) & 0xFF);
  const std::string minus_file = own.Write("minus.dat", minus);
  {
    auto ns = open({});
    for (int64_t d : deleted) ASSERT_EQ(1, ns->DocDelete(d)) << d;
  }
  auto ns = open({"MinusDocsFile=" + minus_file});
  ns->PlusUser();
  const std::string gexf =
      ExecGraph(*ns, qid,
                collection::testing::Lines({"use_query=" + qid, "ft_chk_0=1", "ft_name_0=LEM",
                                            "ft_max_cnt_0=40", "ft_chk_1=1", "ft_name_1=QUERY",
                                            "ft_featname_1=$10_" + std::to_string(most)}),
                nullptr);
  std::vector<TParsedNode> nodes;
  std::vector<TParsedEdge> edges;
  ParseGexf(gexf, &nodes, &edges);
  ASSERT_EQ(42u, nodes.size()) << gexf.substr(0, 2000);
  // The recount: each node's documents through the union of the indexes,
  // within the saved query; the query node's are its own saved documents.
  const std::set<int64_t> in_query(found.begin(), found.end());
  std::vector<std::set<int64_t>> of_node;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    ASSERT_EQ(0u, nodes[i].Id.rfind("10_", 0)) << nodes[i].Id;
    std::set<int64_t> docs;
    auto r = ns->GetFeatReaderUnion(kLem, std::stoi(nodes[i].Id.substr(3)), 0, false);
    for (; r && !r->Eof(); r->Next(0))
      if (in_query.count(r->CurrDocId())) docs.insert(r->CurrDocId());
    for (int64_t d : excluded) EXPECT_EQ(0u, docs.count(d)) << d;
    EXPECT_EQ(0u, docs.count(deleted[0]));
    of_node.push_back(docs);
  }
  const std::string query_id = nodes.back().Id.substr(6);
  const std::vector<int64_t> q = query_docs(*ns, query_id);
  of_node.push_back(std::set<int64_t>(q.begin(), q.end()));
  ASSERT_FALSE(of_node.back().empty());
  EXPECT_EQ(static_cast<int64_t>(of_node.back().size()), nodes.back().Docs);
  std::map<std::pair<std::string, std::string>, int64_t> want, got;
  for (size_t a = 0; a < nodes.size(); ++a)
    for (size_t b = 0; b < a; ++b) {
      int64_t c = 0;
      for (int64_t d : of_node[a]) c += of_node[b].count(d);
      // A feature joins the query as the edge's source.
      if (c > 0 && a + 1 == nodes.size()) want[{nodes[b].Id, nodes[a].Id}] = c;
      if (c > 0 && a + 1 < nodes.size()) want[{nodes[a].Id, nodes[b].Id}] = c;
    }
  for (const TParsedEdge& e : edges) got[{e.Source, e.Target}] = e.Docs;
  EXPECT_EQ(want, got);
  int64_t held_twice = 0;
  for (const auto& docs : of_node) held_twice += docs.count(twice[2]);
  EXPECT_GT(held_twice, 1);
}

// The first pass counts the features of one index from their postings, the
// most frequent first, and stops where the rest cannot change the nodes: the
// graph is byte for byte the one the documents' feature lists draw, with
// cuts among equal counts, entries sharing a type, excluded features, query
// nodes, zones, and documents deleted before and after the query was saved.
TEST_F(GraphTest, CountsFromPostingsDrawTheGraphOfTheFeatureLists) {
  TempDir own;
  TTestIndexRecord rec;
  rec.FeatType = kLem;
  rec.FeatTypeName = "LEM";
  rec.DocRankOf = [](const std::string& w, idx::TDocId d) { return RankOf(w, d); };
  std::vector<std::string> files = collection::testing::SampleFiles("fortunes", 60);
  for (const std::string& f : collection::testing::SampleFiles("debian-faq", 20))
    files.push_back(f);
  idx::test_support::WriteTestIndex(own / "main/IDX_0", files, rec);
  std::map<int32_t, std::set<int64_t>> docs_of;
  for (const auto& [id, occ] : rec.Occurrences)
    for (const auto& o : occ) docs_of[id].insert(o.DocId);
  std::map<int32_t, std::string> word;
  {
    fs::create_directories(own / "main/FEATS/g1");
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : rec.Ids) {
      upper[core::AnsiUpperCaseN(w)] = id;
      word[id] = w;
    }
    idx::TFeatNameFileWriter names(own / "main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
    for (const auto& [w, id] : upper) names.Add(static_cast<uint16_t>(kLem), id, w);
    names.Finish(own / "main/FEATS/g1/feat_idx_name.spg");
    own.Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
  }
  std::vector<std::pair<size_t, int32_t>> by_docs;  // documents, lemma
  for (const auto& [id, docs] : docs_of) by_docs.push_back({docs.size(), id});
  std::sort(by_docs.rbegin(), by_docs.rend());
  const int32_t most = by_docs[0].second, second = by_docs[1].second;
  int32_t few = -1;  // a lemma of 4 to 8 documents
  for (const auto& [n, id] : by_docs)
    if (n >= 4 && n <= 8) few = id;
  ASSERT_GE(few, 0);
  auto open = [&](const std::vector<std::string>& extra) { return OpenOwn(own, extra); };
  const std::string lem_most = "$10_" + std::to_string(most);
  std::string big, small;
  std::vector<int64_t> found;
  {
    auto ns = open({});
    big = GetExecQueryId(*ns, lem_most, false, {});
    small = GetExecQueryId(*ns, "$10_" + std::to_string(few), false, {});
    for (auto sq = collection::GetSaveQueryReader(*ns, big, nullptr); !sq->Eof(); sq->Next(0))
      found.push_back(sq->CurrDocId());
  }
  ASSERT_GE(found.size() * 4, files.size());
  // Two documents deleted in the index and one excluded by the collection's
  // list, all after the query was saved.
  {
    auto ns = open({});
    for (const size_t at : {size_t{2}, found.size() / 2})
      ASSERT_EQ(1, ns->DocDelete(found[at])) << found[at];
  }
  std::string minus;
  for (int b = 0; b < 8; ++b) minus += static_cast<char>((found[5] >> (8 * b)) & 0xFF);
  auto ns = open({"MinusDocsFile=" + own.Write("minus.dat", minus)});
  ns->PlusUser();
  const std::vector<std::vector<std::string>> cases = {
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=25"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=3"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=1"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=7"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=1", "ft_chk_1=1", "ft_name_1=LEM",
       "ft_max_cnt_1=4"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=6", "ft_chk_1=1", "ft_name_1=LEM",
       "ft_max_cnt_1=3", "e_filter_sametype_1=1", "e_width_grad=3"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=2", "v_doc_limit=0"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_doc_limit=4", "v_count_limit=2000"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_doc_limit=-3", "v_count_limit=60"},
      {"ft_chk_0=1", "ft_name_0=LEM", "v_count_limit=0", "ft_chk_1=1", "ft_name_1=QUERY",
       "ft_featname_1=" + lem_most},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=20", "minus_feats=LEM=" + word.at(most),
       "ft_chk_1=1", "ft_name_1=QUERY", "ft_featname_1=$10_" + std::to_string(second),
       "do_include_doc_list=on"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_featname_0=" + word.at(second), "ft_rel_0=use_featname",
       "ft_chk_1=1", "ft_name_1=LEM", "ft_featname_1=" + word.at(few), "ft_rel_1=use_featname"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=9", "zone=1"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=9", "zone=7"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=9", "ft_min_wt_0=40"},
  };
  auto draw = [&](const std::string& qid, const std::vector<std::string>& lines, bool postings) {
    return testing::DrawGraph(*ns, qid, lines, postings);
  };
  int64_t drawn = 0;
  for (const std::string& qid : {big, small})
    for (const auto& lines : cases) {
      SCOPED_TRACE(qid == big ? "large query" : "small query");
      SCOPED_TRACE(collection::testing::Lines(lines).Text());
      const std::string lists = draw(qid, lines, false), postings = draw(qid, lines, true);
      EXPECT_TRUE(lists == postings) << lists.substr(0, 3000) << "\n----\n"
                                     << postings.substr(0, 3000);
      // Rounds of 1, 2, 4, ... features: the look whether to stop falls
      // among equal counts too.
      TEST_SetGraphFirstRound(1);
      const std::string early = draw(qid, lines, true);
      TEST_SetGraphFirstRound(0);
      EXPECT_TRUE(lists == early) << lists.substr(0, 3000) << "\n----\n" << early.substr(0, 3000);
      drawn += lists.find("<edge ") != std::string::npos;
    }
  EXPECT_GE(drawn, 20);
}

TEST_F(GraphTest, BadInputs) {
  auto ns = Open({"GraphMaxNodes=20"});
  const std::string w = Word(12);
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  struct TCase {
    std::string name;
    std::vector<std::string> params;
    std::string error;  // empty: a graph
    size_t max_nodes;
  };
  std::vector<std::string> many = {"v_count_limit=1000000"};
  for (int i = 0; i < 19; ++i) {
    many.push_back("ft_chk_" + std::to_string(i) + "=1");
    many.push_back("ft_name_" + std::to_string(i) + "=LEM");
  }
  std::vector<std::string> too_many;
  for (int i = 0; i < 300; ++i) {
    too_many.push_back("ft_chk_" + std::to_string(i) + "=1");
    too_many.push_back("ft_name_" + std::to_string(i) + "=LEM");
  }
  const std::vector<TCase> cases = {
      {"node limit above the setting",
       {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=1000000"},
       "",
       20},
      {"entries of one type under the cap", many, "", 20},
      {"hundreds of entries", too_many, "The graph has more than 20 entries", 0},
      {"grades beyond the halvings",
       {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=8", "e_width_grad=50"},
       "",
       9},
      {"unknown type", {"ft_chk_0=1", "ft_name_0=NOPE"}, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error.empty()) {
      try {
        Graph(*ns, qid, c.params);
        ADD_FAILURE() << "no error";
      } catch (const core::Exception& e) {
        EXPECT_EQ(c.error, e.what());
      }
      continue;
    }
    const std::string gexf = Graph(*ns, qid, c.params);
    EXPECT_EQ(0, Check("xmllint", "bad.gexf", gexf));
    std::vector<TParsedNode> nodes;
    std::vector<TParsedEdge> edges;
    ParseGexf(gexf, &nodes, &edges);
    EXPECT_LE(nodes.size(), c.max_nodes);
    if (c.max_nodes > 0) {
      EXPECT_FALSE(nodes.empty());
    }
    for (const TParsedEdge& e : edges) {
      EXPECT_GE(e.Weight, 1);
      EXPECT_LE(e.Weight, 50);
    }
  }
  // A use_query that is not a query id is refused; one of digits without a
  // saved query draws the query nodes alone, with no documents.
  EXPECT_THROW(Graph(*ns, "12ab", {"ft_chk_0=1", "ft_name_0=LEM"}), core::Exception);
  EXPECT_THROW(Graph(*ns, "1/../2", {"ft_chk_0=1", "ft_name_0=LEM"}), core::Exception);
  const std::string none = Graph(
      *ns, "999999999999",
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_chk_1=1", "ft_name_1=QUERY", "ft_featname_1=" + Lem(w)});
  std::vector<TParsedNode> nodes;
  std::vector<TParsedEdge> edges;
  ParseGexf(none, &nodes, &edges);
  ASSERT_EQ(1u, nodes.size());
  EXPECT_EQ(0, nodes[0].Docs);
  EXPECT_TRUE(edges.empty());
  // "JSON" in capitals is GEXF.
  EXPECT_EQ(0u, Graph(*ns, qid, {"show=JSON"}).find("<?xml"));
}

TEST_F(GraphTest, EntryScanOrderAndWeights) {
  auto ns = Open();
  const std::string w = Word(12);
  const std::string qid = GetExecQueryId(*ns, Lem(w), false, {});
  auto nodes_of = [&](const std::vector<std::string>& params) {
    std::vector<TParsedNode> nodes;
    std::vector<TParsedEdge> edges;
    ParseGexf(Graph(*ns, qid, params), &nodes, &edges);
    return std::pair{nodes, edges};
  };
  // Two entries of one type: every lemma once, under the later entry.
  const auto [two, two_edges] =
      nodes_of({"ft_chk_0=1", "ft_name_0=LEM", "ft_color_0=FF0000", "ft_chk_1=1", "ft_name_1=LEM",
                "ft_color_1=0000FF", "ft_max_cnt_1=2", "ft_max_cnt_0=30"});
  std::set<std::string> ids;
  for (const TParsedNode& n : two) {
    EXPECT_TRUE(ids.insert(n.Id).second) << n.Id;
  }
  ASSERT_GE(two.size(), 3u);
  for (size_t i = 0; i < two.size(); ++i) EXPECT_EQ(i < 3 ? "0,0,255" : "255,0,0", two[i].Color);
  // The scan ends after eleven absent numbers; switched-off numbers do not
  // count.
  EXPECT_TRUE(nodes_of({"ft_chk_15=1", "ft_name_15=LEM"}).first.empty());
  EXPECT_FALSE(nodes_of({"ft_chk_1=0", "ft_chk_2=0", "ft_chk_3=0", "ft_chk_4=0", "ft_chk_5=off",
                         "ft_chk_15=1", "ft_name_15=LEM"})
                   .first.empty());
  // Minus features are never counted; no edges join nodes of one type
  // when the request or the later node's entry says so.
  const auto [minus, minus_edges] = nodes_of({"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=4",
                                              "minus_feats=LEM=" + w + "\nnonsense\nLEM="});
  ASSERT_EQ(5u, minus.size());
  for (const TParsedNode& n : minus) EXPECT_NE("10_" + std::to_string(ids_[w]), n.Id);
  EXPECT_FALSE(minus_edges.empty());
  for (const std::vector<std::string>& same : {std::vector<std::string>{"e_filter_sametype=on"},
                                               std::vector<std::string>{"e_filter_sametype_0=1"}}) {
    std::vector<std::string> params = {"ft_chk_0=1", "ft_name_0=LEM", "ft_chk_1=1",
                                       "ft_name_1=QUERY", "ft_featname_1=" + Lem(w)};
    params.insert(params.end(), same.begin(), same.end());
    const auto [filtered, filtered_edges] = nodes_of(params);
    ASSERT_FALSE(filtered_edges.empty());
    for (const TParsedEdge& e : filtered_edges) EXPECT_EQ(0u, e.Target.rfind("QUERY_", 0));
  }
  // The smallest weight acts on the node counts only: a node still joins
  // the documents where its weight is below it.
  const auto [weighed, weighed_edges] = nodes_of(
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "ft_min_wt_0=150", "v_count_limit=5"});
  const std::set<int64_t>& found = docs_[ids_[w]];
  for (const TParsedNode& n : weighed) {
    const int32_t id = std::stoi(n.Id.substr(3));
    int64_t heavy = 0;
    for (int64_t d : Within(id, found)) heavy += RankOf(word_[id], d) >= 150;
    EXPECT_EQ(heavy, n.Docs) << word_[id];
  }
  for (const TParsedEdge& e : weighed_edges) {
    const int32_t a = std::stoi(e.Source.substr(3)), b = std::stoi(e.Target.substr(3));
    EXPECT_EQ(static_cast<int64_t>(Within(a, Within(b, found)).size()), e.Docs);
  }
}

TEST(GraphOutput, WidthClassesHalveAndNeverSplitEqualCounts) {
  std::vector<int64_t> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i * 3);
  const std::vector<int64_t> w = WidthClasses(hundred, 3);
  std::map<int64_t, int> per_class;
  for (int64_t c : w) ++per_class[c];
  EXPECT_EQ((std::map<int64_t, int>{{1, 51}, {2, 25}, {3, 24}}), per_class);
  EXPECT_EQ(3, w.front());  // the strongest, given first
  EXPECT_EQ(1, w.back());
  struct TCase {
    std::vector<int64_t> counts;
    int32_t grades;
    std::vector<int64_t> want;
  };
  const std::vector<TCase> cases = {
      {{5, 9, 7}, 1, {1, 1, 1}},
      {{4}, 3, {1}},
      // More grades than halvings: the strongest take the last class, not
      // their counts.
      {{10, 20, 30}, 5, {1, 1, 5}},
      {{2, 2, 2, 2, 9}, 3, {1, 1, 1, 1, 2}},
      {{1, 2, 2, 3}, 2, {1, 1, 1, 2}},
      {{}, 3, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.counts));
    EXPECT_EQ(c.want, WidthClasses(c.counts, c.grades));
  }
}

TEST(GraphOutput, DescriptionsColoursAndAnEmptyGraph) {
  const std::vector<std::pair<int64_t, std::string>> texts = {
      {7, "7 документов"}, {22, "22 документa"}, {21, "21 документ"},
      {11, "11 документ"}, {12, "12 документa"}, {0, "0 документов"}};
  for (const auto& [n, text] : texts) EXPECT_EQ(core::Cp(text), DocCountText(n));
  const std::vector<std::pair<std::string, std::string>> colours = {
      {"#FF8000", "255,128,0"}, {"F80", "0,0,0"}, {"zzzzzz", "0,0,0"}, {"00ff0g", "0,255,0"}};
  for (const auto& [in, want] : colours) {
    int r = -1, g = -1, b = -1;
    HexColor(EntryColor(in), &r, &g, &b);
    EXPECT_EQ(want, std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b)) << in;
  }
  TGraph g;
  const std::string gexf = WriteGexf(g);
  EXPECT_NE(
      std::string::npos,
      gexf.find("    <nodes>\n    </nodes>\n    <edges>\n    </edges>\n  </graph>\n</gexf>\n"));
  EXPECT_EQ("{", WriteGraphJson(g).substr(0, 1));
}

// ---- The user-rubric graph ----

TEST_F(GraphTest, UserRubricGraphEqualsARecount) {
  auto ns = Open();
  // Users: lemmas of many documents; rubrics: lemmas as operator text.
  std::vector<std::string> users;
  // Distinct document counts, the main user with the fewest.
  std::set<size_t> counts;
  for (size_t k = 0; users.size() < 5; ++k)
    if (counts.insert(docs_[ids_[Word(4, k)]].size()).second) users.push_back(Word(4, k));
  const std::string main = *std::min_element(users.begin(), users.end(), [](auto& a, auto& b) {
    return docs_[ids_[a]].size() < docs_[ids_[b]].size();
  });
  const std::string r0 = Word(10, 6), r1 = Word(10, 7);
  const std::string rubrs = "first=" + Lem(r0) + "\nsecond=" + Lem(r1) + "\nnone=$10_999999";
  const std::string users_text = main + "\n" + users[0] + "\tknows\t" + users[1] + "\n" + users[1] +
                                 "\tx & \"y\" <z>\t" + users[0] + "\n" + users[2] + "\tknows\t" +
                                 users[3];
  auto run = [&](const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"users=" + users_text, "user_ft=LEM",
                                      "rubricator_data=" + rubrs};
    lines.insert(lines.end(), more.begin(), more.end());
    return ExecGraphUserRubr(*ns, collection::testing::Lines(lines), Translator());
  };
  const std::string gexf = run({"do_include_doc_list=1"});
  EXPECT_EQ(0, Check("xmllint", "u.gexf", gexf)) << gexf.substr(0, 2000);
  std::vector<TParsedNode> nodes;
  std::vector<TParsedEdge> edges;
  ParseGexf(gexf, &nodes, &edges);
  EXPECT_EQ(0, Check("python3", "u.gexf", gexf,
                     {kNetworkx, std::to_string(nodes.size()), std::to_string(edges.size())}));
  std::vector<std::string> sorted = users;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(8u, nodes.size());
  const std::vector<std::string> rubr_words = {r0, r1};
  std::map<std::pair<std::string, std::string>, int64_t> want;
  std::vector<int64_t> rubr_docs(3, 0);
  for (size_t u = 0; u < sorted.size(); ++u) {
    const std::set<int64_t>& ud = docs_[ids_[sorted[u]]];
    EXPECT_EQ("u_" + std::to_string(u), nodes[u].Id);
    EXPECT_EQ(sorted[u], nodes[u].Label);
    EXPECT_EQ(static_cast<int64_t>(ud.size()), nodes[u].Docs);
    EXPECT_EQ(sorted[u] == main ? "0,0,255" : "255,0,0", nodes[u].Color);
    for (size_t r = 0; r < 2; ++r) {
      const int64_t c = static_cast<int64_t>(Within(ids_[rubr_words[r]], ud).size());
      rubr_docs[r] += c;
      if (c > 0) want[{"u_" + std::to_string(u), "r_" + std::to_string(r)}] = c;
    }
  }
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ("r_" + std::to_string(r), nodes[5 + r].Id);
    EXPECT_EQ(rubr_docs[r], nodes[5 + r].Docs);
  }
  std::map<std::pair<std::string, std::string>, int64_t> got;
  std::map<std::pair<std::string, std::string>, std::string> rel;
  for (const TParsedEdge& e : edges) {
    if (e.Target[0] == 'r')
      got[{e.Source, e.Target}] = e.Docs;
    else
      rel[{e.Source, e.Target}] = e.Label;
  }
  EXPECT_EQ(want, got);
  auto uid = [&](const std::string& name) {
    return "u_" + std::to_string(std::find(sorted.begin(), sorted.end(), name) - sorted.begin());
  };
  auto pair = [&](const std::string& a, const std::string& b) {
    return uid(a) < uid(b) ? std::pair{uid(a), uid(b)} : std::pair{uid(b), uid(a)};
  };
  // Two lines between the same users: one edge, the later relation.
  const std::map<std::pair<std::string, std::string>, std::string> want_rel = {
      {pair(users[0], users[1]), "x &amp; &quot;y&quot; &lt;z&gt;"},
      {pair(users[2], users[3]), "knows"}};
  EXPECT_EQ(want_rel, rel);
  EXPECT_NE(std::string::npos, gexf.find("    <description>Users Graph</description>\n"
                                         "    <query>/LEM=&quot;" +
                                         main + "&quot;</query>\n"));
  EXPECT_EQ(std::string::npos, gexf.find("<params>"));
  EXPECT_NE(std::string::npos, gexf.find("      <doc_list>"));

  // Two users at most: the two with most documents and the main user.
  std::vector<std::pair<int64_t, std::string>> by_docs;
  for (const std::string& u : users) by_docs.push_back({docs_[ids_[u]].size(), u});
  std::sort(by_docs.rbegin(), by_docs.rend());
  {
    std::vector<TParsedNode> few;
    std::vector<TParsedEdge> few_edges;
    ParseGexf(run({"max_user_count=2"}), &few, &few_edges);
    std::set<std::string> drawn, want_drawn = {by_docs[0].second, by_docs[1].second, main};
    for (const TParsedNode& n : few)
      if (n.Id[0] == 'u') drawn.insert(n.Label);
    EXPECT_EQ(want_drawn, drawn);
  }
  EXPECT_EQ("</INFO_2>\n<INFO_3>\n", run({"show=YOLN"}));
  // Only users with documents in a rubric: none here but the main user.
  std::vector<TParsedNode> actual;
  std::vector<TParsedEdge> actual_edges;
  ParseGexf(ExecGraphUserRubr(*ns,
                              collection::testing::Lines(
                                  {"users=" + users_text, "user_ft=LEM", "only_actual_user=1",
                                   "rubricator_data=none=$10_999999", "do_include_doc_list=on"}),
                              Translator()),
            &actual, &actual_edges);
  ASSERT_EQ(2u, actual.size());
  EXPECT_EQ(main, actual[0].Label);
  EXPECT_EQ("r_0", actual[1].Id);
  EXPECT_TRUE(actual_edges.empty());
}

TEST_F(GraphTest, UserRubricBadInputs) {
  auto ns = Open();
  std::string huge = "main";
  for (int i = 0; i < 100000; ++i) huge += "\nu" + std::to_string(i) + "\tr\tv" + std::to_string(i);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "users is empty"},
      {"a\nb\tknows", "users: line 2 needs 3 tab-separated fields"},
      {"a\nb\tr\tc\n\n", "users: line 3 needs 3 tab-separated fields"},
      {huge, "users: more than 2000 users"},
  };
  for (const auto& [users, message] : cases) {
    SCOPED_TRACE(message);
    try {
      ExecGraphUserRubr(*ns, collection::testing::Lines({"users=" + users, "user_ft=LEM"}),
                        Translator());
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(message, e.what());
    }
  }
}

// ---- Concept entries over a thesaurus ----

TEST(ConceptGraph, ConceptEntriesTakeTheTreeTheirRelationAsks) {
  core::testing::TempDir dir;
  TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
  TTestIndexRecord rec;
  rec.FeatType = 20;
  rec.FeatTypeName = "TERM";
  idx::test_support::WriteTestIndex(dir / "main/IDX_0",
                                    collection::testing::SampleFiles("fortunes", 40), rec);
  std::map<int32_t, std::set<int64_t>> docs;
  for (const auto& [id, occ] : rec.Occurrences)
    for (const auto& o : occ) docs[id].insert(o.DocId);
  // The saved query: the documents of the word most of them hold.
  int32_t common = 0;
  for (const auto& [id, d] : docs)
    if (d.size() > docs[common].size()) common = id;
  // Five concepts met in those documents: root > a > c, root > b, root -part- d.
  std::vector<int32_t> ids;
  for (const auto& [id, d] : docs)
    if (id != common && d.size() >= 2 && ids.size() < 5) ids.push_back(id);
  ASSERT_EQ(5u, ids.size());
  const int32_t root = ids[0], a = ids[1], b = ids[2], c = ids[3], d = ids[4];
  std::vector<core::TTrthConcept> concepts;
  for (int32_t id : ids) concepts.push_back({id, 0, false, "C" + std::to_string(id)});
  const std::vector<core::TTrthRelation> rels = {
      {root, a, 30, 0}, {a, root, 10, 0}, {root, b, 30, 0}, {b, root, 10, 0},
      {a, c, 30, 0},    {c, a, 10, 0},    {root, d, 40, 0}, {d, root, 20, 0}};
  std::string data = core::EncodeTrth(concepts, rels);
  core::ScrambleTrth(data);
  dir.Write("prog/BROMMEL/DB/_trth.dat", data);
  fs::create_directories(dir / "sq");
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + (dir / "sq"));
  conn.Add("KEX=localhost:1");
  TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main", dir / "prog");
  const std::string qid = GetExecQueryId(ns, "$20_" + std::to_string(common), false, {});
  const std::set<int64_t>& found = docs[common];
  auto drawn = [&](const std::string& rel) {
    const std::string gexf = ExecGraph(
        ns, qid,
        collection::testing::Lines({"ft_chk_0=1", "ft_name_0=TERM", "ft_featname_0=Root & co",
                                    "ft_feat_id_0=" + std::to_string(root), "ft_rel_0=" + rel}),
        nullptr);
    std::vector<TParsedNode> nodes;
    std::vector<TParsedEdge> edges;
    ParseGexf(gexf, &nodes, &edges);
    std::set<int32_t> out;
    for (const TParsedNode& n : nodes) {
      out.insert(std::stoi(n.Id.substr(3)));
      int64_t want = 0;
      for (int64_t doc : docs[std::stoi(n.Id.substr(3))]) want += found.count(doc);
      EXPECT_EQ(want, n.Docs) << n.Id;
    }
    if (!nodes.empty()) {
      EXPECT_NE(std::string::npos, gexf.find("for=\"node_type\" value=\"" + core::Cp("Концепт ") +
                                             "&quot;Root &amp; co&quot;\"/>"));
    }
    return out;
  };
  auto met = [&](std::set<int32_t> s) {
    std::set<int32_t> out;
    for (int32_t id : s)
      for (int64_t doc : docs[id])
        if (found.count(doc)) {
          out.insert(id);
          break;
        }
    return out;
  };
  EXPECT_EQ(met({root}), drawn("C"));  // letter case does not count
  EXPECT_EQ(met({a, b, c}), drawn(""));
  EXPECT_EQ(met({a, b, c, d}), drawn("tree"));
  EXPECT_EQ(met({root, a, b, c, d}), drawn("ctree"));
  // No concept id and a name that finds none: nothing.
  const std::string none = ExecGraph(
      ns, qid, collection::testing::Lines({"ft_chk_0=1", "ft_name_0=TERM", "ft_featname_0=zz"}),
      nullptr);
  EXPECT_EQ(std::string::npos, none.find("<node "));
}

}  // namespace
}  // namespace analytics
