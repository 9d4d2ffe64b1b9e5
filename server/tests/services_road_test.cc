// The services of the server reached over HTTP on a collection made from the
// sample by the pipeline and the builder, in a data folder filled as
// scripts/server_data.sh fills a fresh one (page files, login page,
// clusterizer): the similar-document keyword, document export from a search,
// the thesaurus level of a folder without a thesaurus, the login form, a
// report with clusters, graph files read by networkx and their node links
// followed, and error answers in the form asked for. Skips without the
// dictionaries named by VOSTREL_DICTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "server/tests/sample_road.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::RunWait;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;
using testing::XmlIds;

std::string Unescape(std::string s) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
      s.replace(p, from.size(), to);
  }
  return s;
}

// The ids of a result list in their order.
std::vector<int64_t> OrderedIds(const std::string& xml) {
  std::vector<int64_t> out;
  static const std::regex re("<doc id=\"(\\d+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back(std::stoll((*it)[1]));
  return out;
}

// One capture group of every match.
std::vector<std::string> All(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

class ServicesRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* d = std::getenv("VOSTREL_DICTS");
    if (d == nullptr || !fs::exists(std::string(d) + "/morph.cfg")) return;
    srv_ = new TServerFolder;
    testing::BuildSampleRoad(*srv_, d, {"fortunes", "debian-faq"}, 12, files_);
    // The data folder as a fresh one is filled: no thesaurus folder, the
    // page files and the clusterizer.
    fs::remove_all(srv_->Dir() + "/BROMMEL");
    ok_ = RunWait({"/bin/bash", std::string(VOSTREL_SOURCE_DIR) + "/scripts/html_assets.sh",
                   srv_->Dir() + "/BROMMEL/HTML"}) == 0;
    const std::string cl = srv_->Dir() + "/BROMMEL/Clusterizator";
    fs::create_directories(cl);
    fs::copy_file(CLUSTERIZATOR_SO, cl + "/clusterizator.so");
    for (const char* f : {"config.ini", "StopWords.txt", "StopSymbols.txt"})
      fs::copy_file(std::string(CLUSTERIZER_DATA_DIR) + "/" + f, cl + "/" + f);
    fs::copy_file(CLUSTERIZER_TEST_IDF, cl + "/idf.txt");
    const int port =
        srv_->WriteIni("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\nSaveQueryPath=" + srv_->Dir() +
                       "/sq\nOneUserThreadCount=2\nQuorvyDLLPath=" LIBQUORVY_DIR
                       "\nQuorvyDicPath=" THEMATIC_TESTDATA_DIR
                       "/vocs\nQuorvyConfFileName=" THEMATIC_TESTDATA_DIR "/cfg/a.cfg\n");
    server_ = new TServerProcess(*srv_, port);
    ok_ = ok_ && server_->WaitReady();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete srv_;
    server_ = nullptr;
    srv_ = nullptr;
  }
  void SetUp() override {
    if (srv_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
    ASSERT_TRUE(ok_) << server_->Log();
  }
  static httplib::Result Get(const std::string& target) { return server_->Client().Get(target); }
  static std::string Search(const std::string& utf8_query, const std::string& more = "") {
    auto r = Get("/?reqtext=" + UrlEncode(utf8_query) + "&show=xml" + more);
    return r ? r->body : std::string();
  }
  // The lemma ids of a document.
  static std::set<std::string> Lemmas(int64_t doc) {
    auto r = Get("/?get_doc_feats=" + std::to_string(doc) + "&feat_type=LEM&show=xml");
    const std::vector<std::string> ids = All(r ? r->body : "", "<feat id=\"(\\d+)\"");
    return {ids.begin(), ids.end()};
  }
  static int Python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunWait(argv);
  }

  static TServerFolder* srv_;
  static TServerProcess* server_;
  static std::vector<std::string> files_;
  static bool ok_;
};

TServerFolder* ServicesRoadTest::srv_ = nullptr;
TServerProcess* ServicesRoadTest::server_ = nullptr;
std::vector<std::string> ServicesRoadTest::files_;
bool ServicesRoadTest::ok_ = false;

TEST_F(ServicesRoadTest, SimilarKeywordFindsTheDocumentFirstThenDocumentsSharingItsWords) {
  const std::vector<int64_t> found = OrderedIds(Search("пакет", "&doccnt=1000"));
  ASSERT_FALSE(found.empty());
  // The keyword takes a document's lemmas of a tf-idf rank above 20.
  auto strong = Get("/?get_doc_feats=" + std::to_string(found.front()) +
                    "&feat_type=LEM&min_rank=20&show=xml");
  ASSERT_TRUE(strong);
  // The builder ranks every word of a document; without ranks the keyword
  // would find nothing to ask for.
  ASSERT_FALSE(All(strong->body, "<feat id=\"(\\d+)\"").empty()) << strong->body;
  for (const char* keyword : {"/SIMILAR=", "/ПОДОБНЫЕ_ДОК="}) {
    SCOPED_TRACE(keyword);
    const int64_t doc = found.front();
    const std::string body =
        Search(std::string(keyword) + "\"" + std::to_string(doc) + "\"", "&doccnt=10");
    const std::vector<int64_t> similar = OrderedIds(body);
    ASSERT_FALSE(similar.empty()) << body;
    EXPECT_EQ(doc, similar.front()) << body;
    const std::set<std::string> own = Lemmas(doc);
    ASSERT_FALSE(own.empty());
    for (int64_t other : similar) {
      const std::set<std::string> theirs = Lemmas(other);
      std::vector<std::string> shared;
      std::set_intersection(own.begin(), own.end(), theirs.begin(), theirs.end(),
                            std::back_inserter(shared));
      EXPECT_FALSE(shared.empty()) << other;
    }
  }
  // A document no index holds: the request is empty, not an error.
  EXPECT_TRUE(OrderedIds(Search("/SIMILAR=\"99999\"")).empty());
}

TEST_F(ServicesRoadTest, InformerExtensionReplacesTreeTermsByTheConcept) {
  EXPECT_EQ(std::string::npos, server_->Log().find("Error open Quorvy"));
  // The request code the page shows (XML-escaped operator text).
  auto code = [](const std::string& more) {
    auto r = Get("/?reqtext=" + UrlEncode("программа") + "&show=html" + more);
    const std::vector<std::string> c = All(r ? r->body : "", "Код запроса: <b>([^<]*)</b>");
    return c.size() == 1 ? Unescape(c[0]) : "none in: " + (r ? r->body : "");
  };
  // Whole-tree terms of the concept the thematic analysis finds.
  const std::string tree = code("&reqext=1&reqext_tree_e=1");
  EXPECT_NE(std::string::npos, tree.find("$TERMTREE_\"ПРОГРАММА\"#0")) << tree;
  // With the informer: the concept itself, and of its tree only the
  // concepts the informer of the request's documents holds (this
  // collection has no concept features, so none).
  const std::string informed = code("&reqext=1&reqext_tree_e=1&reqext_use_informer=1");
  EXPECT_NE(std::string::npos, informed.find("$TERM_\"ПРОГРАММА\"#0")) << informed;
  EXPECT_EQ(std::string::npos, informed.find("$TERMTREE_")) << informed;
  // Without the extension the word alone.
  const std::string plain = code("&reqext_tree_e=1&reqext_use_informer=1");
  EXPECT_EQ(std::string::npos, plain.find("$TERM")) << plain;
}

TEST_F(ServicesRoadTest, ExportWritesThePageWhereTheSaveLinkAnnounces) {
  // The save link of the HTML page carries the request and a folder stamp.
  auto page = Get("/?reqtext=" + UrlEncode("пакет") + "&show=html&doccnt=4");
  ASSERT_TRUE(page);
  const std::vector<std::string> link =
      All(page->body, "<a id=\"save_docs_to_files\" href=\"#\" params=\"([^\"]*)\">");
  ASSERT_EQ(1u, link.size()) << page->body;
  const std::string params = Unescape(link[0]);
  EXPECT_EQ(0u, params.find("reqtext=")) << params;
  const size_t at = params.find("&savefolder=");
  ASSERT_NE(std::string::npos, at) << params;
  const std::string stamp = params.substr(at + 12);
  EXPECT_TRUE(std::regex_match(stamp, std::regex("\\d{8}_\\d{6}\\.\\d{3}"))) << stamp;

  // Following it exports the page's documents and answers the status.
  auto r = Get("/?" + params);
  ASSERT_TRUE(r);
  EXPECT_EQ("{\"status\": \"OK\", \"errno\": 0}", r->body);
  const std::vector<int64_t> want = OrderedIds(Search("пакет", "&doccnt=4"));
  ASSERT_EQ(4u, want.size());
  const std::string dir = srv_->Dir() + "/BROMMEL/SAVEDOC/" + stamp;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (int64_t id : want) expected.insert(std::to_string(id) + ".htm");
  EXPECT_EQ(expected, names);
  for (int64_t id : want) {
    // The document's own text, as the text view shows it.
    const std::string text = core::testing::ReadFile(dir + "/" + std::to_string(id) + ".htm");
    EXPECT_NE(std::string::npos, core::AnsiLowerCaseN(text).find(core::Cp("пакет"))) << id;
  }

  // A folder that is not one name is refused; nothing is made outside.
  for (const char* bad : {"..", "../out", "a/b", "%2Fetc"}) {
    SCOPED_TRACE(bad);
    auto e = Get("/?reqtext=" + UrlEncode("пакет") + "&show=json&savefolder=" + bad);
    ASSERT_TRUE(e);
    const std::string f = srv_->Write("export_err.json", e->body);
    EXPECT_EQ(0, Python("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                        "assert d['error']['message'].startswith('Error savefolder'), d\n",
                        {f}))
        << e->body;
  }
  EXPECT_FALSE(fs::exists(srv_->Dir() + "/BROMMEL/out"));
  EXPECT_FALSE(fs::exists(srv_->Dir() + "/BROMMEL/SAVEDOC/a"));
}

TEST_F(ServicesRoadTest, ErrorAnswersTakeTheFormAskedFor) {
  struct Case {
    const char* target;
    const char* key;
  } cases[] = {
      {"/?reqtext=%2C%2C&show=json", "reqtext"},
      {"/?req=%24LEM_1&doccnt=-5&show=json", "message"},
      {"/?reqtext=x&report=1&report_clust=1&clust_report=1&show=json", "message"},
      {"/doc_compare?doc_id_main=x&doc_id=1&show=json", "info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = Get(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(0u, r->get_header_value("Content-Type").find("application/json"));
    const std::string f = srv_->Write("err.json", r->body);
    EXPECT_EQ(0, Python("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                        "assert d['error'][sys.argv[2]], d\n",
                        {f, c.key}))
        << r->body;
  }
}

TEST_F(ServicesRoadTest, ThesaurusLevelAnswersFromAFreshDataFolder) {
  for (const char* show : {"xml", "json"}) {
    SCOPED_TRACE(show);
    auto r = Get(std::string("/get_tree_level?term_id=1&show=") + show);
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status) << r->body;
    if (std::string(show) == "xml")
      EXPECT_NE(std::string::npos, r->body.find("<tree_level parent_id=\"1\" count=\"0\">"))
          << r->body;
    else
      EXPECT_EQ(0u, r->body.find("{\"total\":0, \"rows\":[")) << r->body;
  }
  auto t = Get("/?term_tree=1&show=xml");
  ASSERT_TRUE(t);
  EXPECT_NE(std::string::npos, t->body.find("<term_tree parent_id=\"1\" count=\"0\">")) << t->body;
  EXPECT_FALSE(fs::exists(srv_->Dir() + "/BROMMEL/DB"));
}

TEST_F(ServicesRoadTest, ReportWithTheClusterizerGroupsFragments) {
  EXPECT_EQ(std::string::npos, server_->Log().find("Error Open Clusterizator"));
  auto plain = Get("/?report=1&show=xml&reqtext=" + UrlEncode("пакет"));
  auto r = Get("/?report=1&report_clust=1&show=xml&reqtext=" + UrlEncode("пакет"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string::npos, r->body.find("<error message=")) << r->body;
  const std::string f = srv_->Write("clust.xml", r->body);
  EXPECT_EQ(0, RunWait({"/usr/bin/xmllint", "--noout", f}));
  // Every fragment of the report heads a cluster or is one of its members;
  // the clusters are fewer than the fragments.
  const std::vector<std::string> all = All(plain->body, "<rep_item_block fr_id=\"(\\d+)\"");
  const std::vector<std::string> heads = All(r->body, "<rep_item_block fr_id=\"(\\d+)\"");
  const std::vector<std::string> members = All(r->body, "<rep_item_other [^>]*fr_id=\"(\\d+)\"");
  ASSERT_GT(all.size(), 2u) << plain->body;
  std::set<std::string> grouped(heads.begin(), heads.end());
  grouped.insert(members.begin(), members.end());
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), grouped);
  EXPECT_EQ(all.size(), heads.size() + members.size());
  EXPECT_LT(heads.size(), all.size());
  EXPECT_FALSE(All(r->body, "<rep_item_others cnt=\"(\\d+)\"").empty());
}

TEST_F(ServicesRoadTest, GraphLoadsInNetworkxAndItsNodeLinksFindTheNodesDocuments) {
  const std::string list = Search("пакет", "&save_query=1&doccnt=100");
  const std::vector<std::string> qid = All(list, "query_id=\"(\\d+)\"");
  ASSERT_EQ(1u, qid.size()) << list;
  const std::string search_url = "/?show=xml&doccnt=1000&use_query=" + qid[0] + "&reqtext=";
  // Lemmas, the lemma of the request, and word forms (Cyrillic names).
  auto g = Get("/get_graph?use_query=" + qid[0] +
               "&ft_chk_0=1&ft_name_0=LEM&ft_max_cnt_0=4&ft_chk_1=1&ft_name_1=LEM&ft_featname_1=" +
               UrlEncode("пакет") +
               "&ft_rel_1=use_featname&ft_chk_2=1&ft_name_2=SLF"
               "&ft_max_cnt_2=30&search_url=" +
               UrlEncode(search_url));
  ASSERT_TRUE(g);
  ASSERT_EQ(200, g->status);
  const std::string gexf = srv_->Write("graph.gexf", g->body);
  // networkx reads the file; its node and edge counts are those of the file.
  const int nodes = static_cast<int>(All(g->body, "(<node )").size());
  const int edges = static_cast<int>(All(g->body, "(<edge )").size());
  ASSERT_GT(nodes, 1) << g->body;
  ASSERT_GT(edges, 0) << g->body;
  EXPECT_EQ(0, Python("import networkx as nx,sys\ng=nx.read_gexf(sys.argv[1])\n"
                      "assert g.number_of_nodes()==int(sys.argv[2]), g.number_of_nodes()\n"
                      "assert g.number_of_edges()==int(sys.argv[3]), g.number_of_edges()\n"
                      "for _, d in g.nodes(data=True): assert int(d['Docs Count']) > 0, d\n"
                      "for _, _, d in g.edges(data=True): assert int(d['Docs Count']) > 0, d\n",
                      {gexf, std::to_string(nodes), std::to_string(edges)}))
      << g->body;

  // The lemma of the request is a node, its link a Cyrillic request.
  EXPECT_NE(std::string::npos, g->body.find("label=\"ПАКЕТ\"")) << g->body;
  // Each node's link, followed, finds the node's documents of the query.
  const std::vector<std::string> urls = All(g->body, "for=\"query_url\" value=\"([^\"]*)\"");
  const std::vector<std::string> counts =
      All(g->body, "<attvalue for=\"docs_cnt\" value=\"(\\d+)\"");
  ASSERT_EQ(static_cast<size_t>(nodes), urls.size());
  for (int i = 0; i < nodes; ++i) {
    const std::string url = Unescape(urls[i]);
    SCOPED_TRACE(url);
    ASSERT_EQ(0u, url.find(search_url));
    auto r = Get(url);
    ASSERT_TRUE(r);
    EXPECT_NE(std::string::npos, r->body.find("fullcount=\"" + counts[i] + "\"")) << r->body;
  }
}

// A collection of letter trigrams: the pipeline's trigram mode and the
// builder's ZUD input.
TEST_F(ServicesRoadTest, TrigramSearchFindsTheDocumentsOfAWord) {
  TServerFolder srv;
  const std::string w = srv.Dir() + "/road";
  for (const std::string& f : files_) {
    const std::string to = w + "/sample/" + fs::path(f).parent_path().filename().string() + "/" +
                           fs::path(f).filename().string();
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(f, to);
  }
  ASSERT_EQ(0, RunWait({"/bin/bash", std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh",
                        w + "/in", "4", w + "/sample"}));
  // The trigram mode takes document ids from the header archives beside
  // the documents, where the packing put each one's place in the sorted
  // list: the same ids as the sample road's.
  fs::copy_file(TOLVASK_EXE, w + "/Tolvask");
  const std::string dicts = std::getenv("VOSTREL_DICTS");
  srv.Write("road/Tolvask.ini",
            "FindFilesInSubdir=TRUE\nTrigramCreate=TRUE\nCreateZUDFile=TRUE\nPLMCreate=TRUE\n"
            "MorphDLLPath=" MORPH_SO_DIR "\nMorphVocsPath=" +
                dicts + "\n");
  ASSERT_EQ(0, RunWait({w + "/Tolvask", w + "/in"}));
  srv.Write("road/build.ini",
            "UNION_OFF=TRUE\nSaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" + w + "/sync\n");
  fs::create_directories(w + "/out");
  ASSERT_EQ(0, RunWait({PEMBRIK_EXE, "-ini", w + "/build.ini", "-zud", "-recurs", "-i", w + "/in",
                        "-o", w + "/out", "-temp", w + "/work"}));
  ASSERT_TRUE(fs::exists(w + "/work/Iter_1/idx_descr.txt"));
  fs::remove_all(srv.Dir() + "/idx/IDX_1");
  fs::rename(w + "/work/Iter_1", srv.Dir() + "/idx/IDX_1");
  fs::copy_file(w + "/sync/feat_srt_name.dat", srv.Dir() + "/idx/feat_idx_name.dat");
  fs::copy_file(w + "/sync/feat_srt_name.spg", srv.Dir() + "/idx/feat_idx_name.spg");
  fs::create_directory_symlink(MORPH_SO_DIR, srv.Dir() + "/Pelgor");
  fs::create_directory_symlink(dicts, srv.Dir() + "/dicts");
  const int port = srv.WriteIni("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\n");
  TServerProcess p(srv, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();

  // The documents whose text holds the word, as their text views show it.
  auto count = p.Client().Get("/get_doc_count");
  ASSERT_TRUE(count);
  const int64_t docs = std::stoll(count->body);
  ASSERT_EQ(static_cast<int64_t>(files_.size()), docs);
  const std::string word = core::Cp("пакет");
  std::set<int64_t> holding;
  std::map<int64_t, std::string> texts;
  for (int64_t id = 1; id <= docs; ++id) {
    auto t = p.Client().Get("/doc_text?doc_id=" + std::to_string(id));
    ASSERT_TRUE(t);
    texts[id] = core::AnsiLowerCaseN(core::Utf8ToAnsi(t->body));
    if (texts[id].find(word) != std::string::npos) holding.insert(id);
  }
  ASSERT_FALSE(holding.empty());
  auto r = p.Client().Get("/?reqtext=" + UrlEncode("пакет") + "&use_trgm=1&show=xml&doccnt=1000");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string::npos, r->body.find("<error")) << r->body;
  // The documents holding the word come first, before those that only
  // share some of its trigrams.
  const std::vector<int64_t> found = OrderedIds(r->body);
  ASSERT_GE(found.size(), holding.size()) << r->body;
  EXPECT_EQ(holding, std::set<int64_t>(found.begin(), found.begin() + holding.size())) << r->body;
  // Without trigrams the words of this collection are not indexed.
  auto plain = p.Client().Get("/?reqtext=" + UrlEncode("пакет") + "&show=xml");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(OrderedIds(plain->body).empty()) << plain->body;
}

TEST_F(ServicesRoadTest, LoginFormThenTheSearchPage) {
  // A second server over the same folder with logins on.
  const std::string users = srv_->Dir() + "/BROMMEL/users.lst";
  ASSERT_EQ(0, RunWait({"/bin/sh", "-c",
                        "echo secret7 | " + std::string(VOSTREL_PASSWD) + " reader > " + users}));
  TServerFolder other;
  fs::remove_all(other.Dir() + "/BROMMEL");
  fs::remove_all(other.Dir() + "/idx");
  fs::create_directory_symlink(srv_->Dir() + "/idx", other.Dir() + "/idx");
  fs::create_directory_symlink(srv_->Dir() + "/BROMMEL", other.Dir() + "/BROMMEL");
  fs::create_directory_symlink(srv_->Dir() + "/Pelgor", other.Dir() + "/Pelgor");
  fs::create_directory_symlink(srv_->Dir() + "/dicts", other.Dir() + "/dicts");
  const int port = other.WriteIni("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\nAuth=TRUE\n");
  TServerProcess p(other, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();
  auto form = c.Get("/");
  ASSERT_TRUE(form);
  EXPECT_NE(std::string::npos, form->body.find("<form")) << form->body;
  EXPECT_NE(std::string::npos, form->body.find("name=\"login\"")) << form->body;
  EXPECT_NE(std::string::npos, form->body.find("type=\"password\"")) << form->body;
  EXPECT_EQ(std::string::npos, form->body.find("reqtext")) << form->body;

  auto bad = c.Post("/", "login=reader&password=wrong", "application/x-www-form-urlencoded");
  ASSERT_TRUE(bad);
  EXPECT_NE(std::string::npos, bad->body.find("bad_login_pass")) << bad->body;

  auto in = c.Post("/", "login=reader&password=secret7", "application/x-www-form-urlencoded");
  ASSERT_TRUE(in);
  EXPECT_EQ(302, in->status);
  const std::string cookie = in->get_header_value("Set-Cookie");
  const std::string sid = cookie.substr(0, cookie.find(';'));
  auto page = c.Get("/", {{"Cookie", sid}});
  ASSERT_TRUE(page);
  EXPECT_NE(std::string::npos, page->body.find("reqtext")) << page->body;
  EXPECT_EQ(std::string::npos, page->body.find("name=\"password\"")) << page->body;
  fs::remove(users);
}

}  // namespace
}  // namespace server
