// The route table over HTTP: a real VostrelCns2 over an index folder written
// from sample documents (one of them with markup in its file name), each
// route with its content type and answer, the basket in one session, HTML
// result rows inside the search page, and the document views.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"
#include "views/doc_text.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::TServerFolder;
using testing::TServerProcess;

constexpr char kMarkupName[] = "a<b>\"c&d.txt";

class RoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TServerFolder;
    fs::remove_all(folder_->Dir() + "/idx/IDX_1");
    std::vector<std::string> files = testing::SampleFiles("fortunes", 8);
    // A document whose path holds markup: rows must show it as text.
    fs::create_directories(folder_->Dir() + "/docs");
    const std::string odd = folder_->Dir() + "/docs/" + kMarkupName;
    fs::copy_file(files[0], odd);
    files.push_back(odd);
    idx::test_support::TTestIndexRecord rec;
    rec.StoreText = true;
    rec.StoreShifts = true;
    idx::test_support::WriteTestIndex(folder_->Dir() + "/idx/IDX_1", files, rec);
    ids_ = rec.Ids;
    // The index's names serve as the collection's name dictionary.
    for (const char* ext : {".dat", ".spg"})
      fs::copy_file(folder_->Dir() + "/idx/IDX_1/idx_feat_srt" + ext,
                    folder_->Dir() + "/idx/feat_idx_name" + ext);
    fs::create_directories(folder_->Dir() + "/sq");
    // Stored tag queries: one in the operator words, one that names itself.
    folder_->Write("BROMMEL/tag_req.lst",
                   core::Utf8ToAnsi("жизнь=/SLF=\"x\"\r\nпетля=/ТЕГ=\"ПЕТЛЯ\"\r\n"));
    const int port = folder_->WriteIni("SaveQueryPath=" + folder_->Dir() + "/sq\nMaxDocCount=3\n");
    server_ = new TServerProcess(*folder_, port);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  static httplib::Result Get(const std::string& target, const httplib::Headers& h = {}) {
    return server_->Client().Get(target, h);
  }
  static std::string Term(const std::string& utf8_word) {
    return "%2430_" + std::to_string(ids_.at(core::Utf8ToAnsi(utf8_word)));
  }
  // The session cookie a response sets ("name=value").
  static std::string SessionCookie(const httplib::Result& r) {
    for (const auto& [k, v] : r->headers)
      if (k == "Set-Cookie" && v.rfind(kSessionCookie, 0) == 0) return v.substr(0, v.find(';'));
    return {};
  }

  static TServerFolder* folder_;
  static TServerProcess* server_;
  static std::map<std::string, int32_t> ids_;
};
TServerFolder* RoutesTest::folder_ = nullptr;
TServerProcess* RoutesTest::server_ = nullptr;
std::map<std::string, int32_t> RoutesTest::ids_;

TEST_F(RoutesTest, EveryRouteAnswersWithItsContentType) {
  struct Case {
    std::string target, type;
    int status;
    std::string body;  // "*" any body; else the whole body, or "~text" a part
  } cases[] = {
      {"/get_doc_count", "text/html", 200, "9"},
      {"/", "text/html", 200, "~<search_result/>"},
      {"/doc_compare", "text/html; charset=UTF-8", 200, "~<input name=\"doc_id_main\""},
      {"/doc_compare?doc_id_main=x1&doc_id=2", "text/xml; charset=UTF-8", 200,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error info=\"&apos;x1&apos; is not a valid "
       "integer "
       "value\">ERROR!</error>"},
      {"/doc_compare?doc_id_main=%3Cb%3E&doc_id=2", "text/xml; charset=UTF-8", 200,
       "~info=\"&apos;&lt;b&gt;&apos; is not"},
      {"/doc_compare?doc_id_main=1&doc_id=12345", "text/xml; charset=UTF-8", 200,
       "~info=\"document 12345 not found\""},
      {"/doc_compare?doc_id_main=1&doc_id=2&lems=use_full_list&only_data=1",
       "text/html; charset=UTF-8", 200, "~<table class=\"compare-clust-doc-tbl\">"},
      // Editing is off without authentication unless a setting allows it.
      {"/edit/tag/?action=add&name=x", "text/html; charset=UTF-8", 403,
       "~Редактирование словарей выключено"},
      {"/?feat_list=a&show=htm1", "text/html; charset=utf-8", 200,
       "~<table class=\"feat-list\"><tr>"},
      {"/get_doc_count?feat_list=a&show=json", "application/json; charset=UTF-8", 200, "~["},
      {"/?feat_list=a", "text/xml; charset=utf-8", 200, "~<lem_list mask=\"a\" count=\"0\">"},
      {"/get_feat_types?show=json", "application/json; charset=UTF-8", 200, "~["},
      {"/get_feattype_info", "application/json; charset=UTF-8", 200,
       "~[{\"index\": 0, \"dir\": \""},
      // Neither a document nor a feature asked: nothing to show.
      {"/idxinfo", "application/json; charset=UTF-8", 200, ""},
      {"/idxinfo?action=doc_spec_data&docid=1", "application/json; charset=UTF-8", 200, "*"},
      // A grouping without a type to group by.
      {"/get_group_by?show=html&reqtext=x", "text/html", 200, "~Error feat-type"},
      {"/get_docs_by_date?show=json", "application/json; charset=utf-8", 200, "~\"total\""},
      {"/get_feat_sum_info?reqtext=x", "text/xml; charset=UTF-8", 200, "*"},
      {"/get_feat_docs_from_query?reqtext=x", "text/xml; charset=UTF-8", 200, "*"},
      {"/get_digest?name=..%2Fx", "text/xml; charset=UTF-8", 200, "*"},
      // The sentiment form's table inside the search page, not a search.
      {"/get_santim_report?use_query=111111111111&reqtext=x", "text/html", 200,
       "~<table class=\"santim-res-tbl\" usequery=\"111111111111\""},
      // The digest sorts the documents it is given and runs no query: an
      // empty query text is no error, no documents give no sections, and a
      // query text leaves the given documents as they are.
      {"/get_digest?reqtext=", "text/xml; charset=UTF-8", 200,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result count=\"1\">\n</result>\n"},
      {"/get_digest?reqtext=&show=json", "text/xml; charset=UTF-8", 200,
       "{\n\"total\":0, \"maxdocid\":\"9\", \n\"rows\": [\n]}\n"},
      {"/get_digest?reqtext=x&docids=1,2", "text/xml; charset=UTF-8", 200,
       "~\">\n<doc id=\"1\" />\n<doc id=\"2\" />\n</rubr>\n</result>\n"},
      {"/get_informer_full?show=json", "application/json; charset=utf-8", 200, ""},
      {"/multyinformer", "text/html", 200, "{\"total\": 0, \"rows\": []}"},
      {"/export_doc_to_zip", "text/xml", 200,
       "~<status oper=\"export_doc_to_zip\" result=\"error\">"},
      {"/set_user_good_docs", "text/xml", 200,
       "~<status oper=\"set_user_good_docs\" result=\"error\">"},
      // Without use_query /get_graph is no route at all.
      {"/get_graph?x=1", "text/xml", 200, ""},
      // A graph of a saved query that is gone: the sub-query's node alone,
      // parsed in the user language.
      {"/get_graph?use_query=111111111111&ft_chk_0=1&ft_name_0=SLF&ft_chk_1=1&ft_name_1=QUERY&"
       "ft_featname_1=%D0%B6%D0%B8%D0%B7%D0%BD%D1%8C&show=yoln",
       "text/xml", 200, "~\t0\tжизнь\tQUERY\t\t"},
      {"/get_graph_user_rubr?user_ft=SLF&users=%D0%B6%D0%B8%D0%B7%D0%BD%D1%8C", "text/xml", 200,
       "~<node id=\"u_0\" label=\"жизнь\">"},
      {"/?get_doc_shift=1&pos=1", "text/xml", 200, "0,0"},
      {"/?get_doc_shift=1&pos=1&len=2", "text/xml", 200, "*"},
      {"/?find_feat_type=20&find_feat_str=a", "text/xml", 200, ""},
      {"/?find_feat_type=30&find_feat_str=" + std::string("%D0%B6%D0%B8%D0%B7%D0%BD%D1%8C"),
       "text/xml", 200, std::to_string(ids_.at(core::Utf8ToAnsi("жизнь")))},
      // A route that raises answers the failure as one.
      {"/?test_feat=x&feat_type=zz", "text/xml; charset=UTF-8", 500,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"&apos;zz&apos; is not a "
       "valid integer value\" />"},
      {"/doc_text?doc_id=1", "text/html; charset=utf-8", 200, "*"},
      {"/?get_doc_feats=1&show=json", "application/json; charset=UTF-8", 200, "*"},
      {"/doc_card?docs=1,x,2&show=json", "application/json; charset=UTF-8", 200, "*"},
      // No thesaurus folder: an empty level.
      {"/get_tree_level?term_id=1", "text/xml", 200, "~<tree_level parent_id=\"1\" count=\"0\">"},
      // A failure asked for in JSON answers JSON.
      {"/?test_feat=x&feat_type=zz&show=json", "application/json; charset=UTF-8", 500,
       "{\"error\": {\"message\": \"'zz' is not a valid integer value\"}}"},
      {"/feat_req_completion?ft_mask=%D1%82", "text/html", 200, "*"},
      // The search of group 2 replaces the document text of group 1.
      {"/doc_text?doc_id=1&req=" + Term("жизнь") + "&show=xml", "text/xml", 200, "~<doclist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = Get(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(c.status, r->status);
    EXPECT_EQ(c.type, r->get_header_value("Content-Type"));
    if (c.body == "*") continue;
    if (!c.body.empty() && c.body[0] == '~')
      EXPECT_NE(std::string::npos, r->body.find(c.body.substr(1))) << r->body;
    else
      EXPECT_EQ(c.body, r->body);
  }
  EXPECT_EQ(std::string(views::kDocTextCsp),
            Get("/doc_text?doc_id=1")->get_header_value("Content-Security-Policy"));
}

TEST_F(RoutesTest, BasketKeepsSortedIdsInTheSession) {
  auto bad = Get("/basket?action=add&doc_id=7x");
  ASSERT_TRUE(bad);
  EXPECT_EQ(404, bad->status);
  EXPECT_EQ("ERROR", bad->body);
  EXPECT_EQ(404, Get("/basket?action=add")->status);

  auto first = Get("/basket?action=add&doc_id=5");
  ASSERT_TRUE(first);
  EXPECT_EQ("OK", first->body);
  EXPECT_EQ("text/html; charset=UTF-8", first->get_header_value("Content-Type"));
  const std::string cookie = SessionCookie(first);
  ASSERT_FALSE(cookie.empty());
  const httplib::Headers h{{"Cookie", cookie}};
  struct Step {
    const char* target;
    const char* basket;
  } steps[] = {{"/basket?action=add&doc_id=3", "3,5"}, {"/basket?action=add&doc_id=5", "3,5"},
               {"/basket?action=del&doc_id=9", "3,5"}, {"/basket?action=del&doc_id=3", "5"},
               {"/basket?action=add&doc_id=1", "1,5"}, {"/basket?action=other&doc_id=2", "1,5"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.target);
    auto r = Get(s.target, h);
    ASSERT_TRUE(r);
    EXPECT_EQ("OK", r->body);
    auto docs = Get("/basket?action=getdocs", h);
    EXPECT_EQ("text/html", docs->get_header_value("Content-Type"));
    EXPECT_EQ(s.basket, docs->body);
  }
  auto data = Get("/basket?action=getdata", h);
  ASSERT_TRUE(data);
  EXPECT_EQ("application/json; charset=UTF-8", data->get_header_value("Content-Type"));
  const std::string fn = folder_->Write("basket.json", data->body);
  EXPECT_EQ(0, testing::RunWait(
                   {"/usr/bin/python3", "-c", "import json,sys\njson.load(open(sys.argv[1]))", fn}))
      << data->body;
  // The search page counts the basket and marks its rows.
  auto page = Get("/", h);
  EXPECT_NE(std::string::npos,
            page->body.find("<button class=\"basket basketdocs\" cnt=\"2\">Закладки: 2 документa"))
      << page->body;
  // Another visitor has an empty basket.
  EXPECT_EQ("", Get("/basket?action=getdocs")->body);
}

TEST_F(RoutesTest, HtmlRowsStandInTheSearchPage) {
  auto r = Get("/?req=" + Term("и") + "&show=html&doccnt=3&basket=1");
  ASSERT_TRUE(r);
  EXPECT_EQ("text/html", r->get_header_value("Content-Type"));
  const std::string& b = r->body;
  EXPECT_EQ(std::string::npos, b.find("<search_result/>"));
  EXPECT_NE(std::string::npos, b.find("<!DOCTYPE html>"));
  const std::regex row("<tr docid=\"(\\d+)\" zone=\"0\" win_pos=\"\\d+\" win_len=\"\\d+\">");
  EXPECT_EQ(3, std::distance(std::sregex_iterator(b.begin(), b.end(), row), std::sregex_iterator()))
      << b;
  EXPECT_NE(std::string::npos, b.find("<b class=\"show-doc-count\">3</b>"));
  EXPECT_NE(std::string::npos, b.find("Еще документы..."));
  EXPECT_NE(std::string::npos, b.find("<b class=\"rtd-num\">1</b>"));
  EXPECT_EQ(std::string::npos, b.find("$TIME_INFO$"));
  // Rows only, from the fourth document on, carry no page.
  auto more = Get("/?req=" + Term("и") + "&show=html&doccnt=3&doc_beg_num=4&only_table_rows=1");
  ASSERT_TRUE(more);
  EXPECT_EQ(0u, more->body.rfind("<tr docid=\"", 0)) << more->body;
  EXPECT_NE(std::string::npos, more->body.find("<b class=\"rtd-num\">4</b>"));
  EXPECT_EQ(std::string::npos, more->body.find("<html"));

  // The document with markup in its path: shown escaped once.
  auto odd = Get("/?req=" + Term("и") + "&show=html&doccnt=100");
  ASSERT_TRUE(odd);
  EXPECT_EQ(std::string::npos, odd->body.find(kMarkupName));
  EXPECT_NE(std::string::npos, odd->body.find("a&lt;b&gt;&quot;c&amp;d.txt")) << odd->body;
  EXPECT_EQ(std::string::npos, odd->body.find("&amp;lt;"));
  // Snippets of the stored text and the annotation block in the rows.
  auto snip = Get("/?req=" + Term("жизнь") + "&show=html&doccnt=2&snip_size=120&anno=1");
  ASSERT_TRUE(snip);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(snip->body, m, std::regex("<span class=\"rtd-snip\">([^<]+)")))
      << snip->body;
  EXPECT_NE(std::string::npos,
            core::AnsiLowerCaseN(core::Utf8ToAnsi(m[1].str())).find(core::Utf8ToAnsi("жизнь")))
      << m[1].str();
  EXPECT_NE(std::string::npos, snip->body.find("<i class=\"rtd-anno\"><b>Аннотация: </b>"));
  // An error of the request: the page with the message in the result area.
  auto err = Get("/?req=" + Term("и") + "&show=html&doccnt=-1");
  ASSERT_TRUE(err);
  EXPECT_NE(std::string::npos, err->body.find("<table><tr><td>Error: Error doccnt: -1</td></tr>"));
}

TEST_F(RoutesTest, UserSearchAnswersAndFeatureCookie) {
  // show=htm1: an XML list without the request features.
  const std::string slf = "/?reqtext=%2FSLF%3D%22x%22";
  auto h1 = Get(slf + "&show=htm1");
  ASSERT_TRUE(h1);
  EXPECT_EQ("text/xml", h1->get_header_value("Content-Type"));
  EXPECT_EQ(std::string::npos, h1->body.find("<feats_req>")) << h1->body;
  auto x = Get(slf + "&show=xml");
  EXPECT_NE(std::string::npos, x->body.find("<feats_req>")) << x->body;
  EXPECT_EQ("FeatsReq=", x->get_header_value("Set-Cookie").substr(0, 9));
  // Nothing to search for: the document for programs, the search page with
  // a word about it for a browser; a form sent without a query likewise.
  struct EmptyCase {
    const char* query;
    const char* want;
  } empties[] = {
      {"/?reqtext=%20&show=xml", "Request is empty!(no lems)</error>"},
      {"/?reqtext=&show=json", "\"text\": \"Request is empty!(no lems)\"}"},
      {"/?reqtext=%20&show=html", "<div class=\"req-empty\">"},
      {"/?reqtext=&show=html&doccnt=10", "<div class=\"req-empty\">"},
  };
  for (const EmptyCase& c : empties) {
    SCOPED_TRACE(c.query);
    auto empty = Get(c.query);
    ASSERT_TRUE(empty);
    // The error documents say that the request failed; the page is a page.
    const bool page = std::string(c.want).find("req-empty") != std::string::npos;
    EXPECT_EQ(page ? 200 : 400, empty->status);
    EXPECT_NE(std::string::npos, empty->body.find(c.want)) << empty->body;
    if (std::string(c.want).find("req-empty") != std::string::npos) {
      EXPECT_NE(std::string::npos, empty->body.find("id=\"main_form\"")) << empty->body;
    }
  }
  // Tags: the stored query is translated; a tag that names itself is an
  // error of the request, not the end of the server.
  auto tag = Get("/?reqtext=%2F%D0%A2%D0%95%D0%93%3D%22%D0%96%D0%B8%D0%B7%D0%BD%D1%8C%22&show=xml");
  ASSERT_TRUE(tag);
  EXPECT_NE(std::string::npos, tag->body.find("<doclist ")) << tag->body;
  auto loop =
      Get("/?reqtext=%2F%D0%A2%D0%95%D0%93%3D%22%D0%BF%D0%B5%D1%82%D0%BB%D1%8F%22&show=xml");
  ASSERT_TRUE(loop);
  EXPECT_NE(std::string::npos, loop->body.find("Tag requests nest too deep")) << loop->body;
  EXPECT_EQ("OK", Get("/?testzorv=1")->body);
  // The text view reads its request features from the cookie of the last
  // search and sends the script policy.
  auto t = Get("/doc_text?doc_id=1&show_all_feats=0", {{"Cookie", "FeatsReq=30_1%3Dx"}});
  ASSERT_TRUE(t);
  EXPECT_EQ(200, t->status);
  EXPECT_EQ("script-src 'self'", t->get_header_value("Content-Security-Policy"));
}

TEST_F(RoutesTest, DocumentViewHighlightsTheFormsOfTheSearch) {
  auto list = Get("/?req=" + Term("жизнь") + "&show=xml&doccnt=1");
  ASSERT_TRUE(list);
  const std::set<int64_t> ids = testing::XmlIds(list->body);
  ASSERT_EQ(1u, ids.size()) << list->body;
  const std::string doc = std::to_string(*ids.begin());
  const std::string feat = "30_" + std::to_string(ids_.at(core::Utf8ToAnsi("жизнь")));
  // The user's last search chose one colour for all found words (hl_one_feat)
  // or one per feature type; the user's session keeps that choice.
  auto search = Get("/?reqtext=%2FSLF%3D%22x%22&show=html&hl_one_feat=1");
  ASSERT_TRUE(search);
  const std::string sid = SessionCookie(search);
  ASSERT_FALSE(sid.empty());
  const std::regex span("<span class=\"spn +clr-f1\"[^>]*>([^<]*)</span>");
  // The features as a parameter, and from the cookie the last search set.
  for (const auto& [target, headers] : std::vector<std::pair<std::string, httplib::Headers>>{
           {"/doc_text?doc_id=" + doc + "&feats_req=" + feat + "%3Dx", {{"Cookie", sid}}},
           {"/doc_text?doc_id=" + doc,
            {{"Cookie", sid + "; FeatsReq=" + feat + "%3D%C6%C8%C7%CD%DC"}}}}) {
    SCOPED_TRACE(target);
    auto r = Get(target, headers);
    ASSERT_TRUE(r);
    EXPECT_EQ("text/html; charset=utf-8", r->get_header_value("Content-Type"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->body, m, span)) << folder_->Write("view.html", r->body);
    EXPECT_EQ("жизнь", core::AnsiToUtf8(core::AnsiLowerCaseN(core::Utf8ToAnsi(m[1].str()))));
  }
  ASSERT_TRUE(Get("/?reqtext=%2FSLF%3D%22x%22&show=html", {{"Cookie", sid}}));
  auto by_type = Get("/doc_text?doc_id=" + doc + "&feats_req=" + feat + "%3Dx", {{"Cookie", sid}});
  EXPECT_TRUE(std::regex_search(by_type->body, std::regex("<span class=\"spn +clr-ft30\"")));
  // Another visitor keeps the default of a new session: one colour.
  auto other = Get("/doc_text?doc_id=" + doc + "&feats_req=" + feat + "%3Dx");
  EXPECT_TRUE(std::regex_search(other->body, span));
  // Without request features nothing is marked as found.
  auto plain = Get("/doc_text?doc_id=" + doc + "&show_all_feats=0");
  EXPECT_FALSE(std::regex_search(plain->body, span));
}

// A path no route answers is a file the server does not have, such as a
// document's own relative image resolved against /doc_text: 404, never the
// search page; the known paths keep their answers without parameters.
TEST_F(RoutesTest, UnknownPathsAnswerNotFound) {
  struct Case {
    const char* path;
    int status;
  } cases[] = {
      {"/images/prev.png", 404},
      {"/no/such/page", 404},
      {"/doc_text/next.html", 404},
      {"/index.html?x=1", 404},
      {"/", 200},
      {"/doc_text", 200},
      {"/get_doc_count", 200},
      {"/?testzorv=1", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Get(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(c.status, r->status) << r->body;
  }
  // A parameter route of any path still answers there.
  auto r = Get("/anywhere?req=" + Term("жизнь") + "&show=xml&doccnt=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status);
  EXPECT_NE(std::string::npos, r->body.find("<doclist")) << r->body;
}

}  // namespace
}  // namespace server
