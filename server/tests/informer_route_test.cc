// The informer routes over HTTP: a real VostrelCns2 process over two index
// folders written from the sample documents, asked for the informer page in
// XML, JSON and HTML and for the multi-informer; XML checked with xmllint,
// JSON with python3, counts against the words of the sample files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;

// Serves 40 sample files from two index folders and compares what the informer routes answer with
// counts taken from the files' own words. The suite setup writes the indexes, fills docs_ (word id
// to document ids) and ids_ (cp1251 word to id), and starts one server that the tests share. Each
// test turns a word into a request, recounts the expected rows from those maps and reads the
// answer with regexes, string searches or an outside parser. The maps and the server are static
// and the tests only read them, so the tests do not depend on their order.
class InformerRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TServerFolder;
    fs::remove_all(folder_->Dir() + "/idx/IDX_1");
    idx::test_support::TTestIndexRecord rec;
    const auto files = testing::SampleFiles("fortunes", 40);
    for (int i = 0; i < 2; ++i) {
      // The two folders get separate id ranges, 1 to 20 and 1001 to 1020, so a document id names
      // one file across both.
      rec.FirstDocId = 1 + 1000 * i;
      std::vector<std::string> part(files.begin() + 20 * i, files.begin() + 20 * (i + 1));
      // The same record goes through both writes, and docs_ is keyed by its ids: a word found in
      // both folders must keep one id, or its documents would be split between two entries.
      idx::test_support::WriteTestIndex(folder_->Dir() + "/idx/IDX_" + std::to_string(i + 1), part,
                                        rec);
      for (size_t k = 0; k < part.size(); ++k)
        for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(part[k])))
          docs_[rec.Ids.at(w.Word)].insert(rec.FirstDocId + static_cast<int64_t>(k));
    }
    ids_ = rec.Ids;
    // The feature-name index the query language finds typed terms in.
    testing::WriteFeatNameIndex(*folder_, ids_);
    // The configuration written next names this folder, so it is made before the server starts.
    fs::create_directories(folder_->Dir() + "/sq");
    const int port = folder_->WriteIni(
        "ThreadCount=2\nOneUserThreadCount=4\nSaveQueryPath=" + folder_->Dir() + "/sq\n");
    server_ = new TServerProcess(*folder_, port);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
  }
  static void TearDownTestSuite() {
    // The server goes first, since its process runs over the files of the folder.
    delete server_;
    delete folder_;
  }
  static httplib::Result Get(const std::string& target) { return server_->Client().Get(target); }
  // The user-language typed term of a word (UTF-8).
  static std::string Req(const std::string& utf8_word) {
    // The whole expression is encoded, slash, equals sign and quotes included, so callers can
    // append it to a query string as it is. The word stays UTF-8 here, while ids_ is keyed by
    // cp1251.
    return UrlEncode("/SLF=\"" + utf8_word + "\"");
  }
  static const std::set<int64_t>& DocsOf(const std::string& utf8_word) {
    // at() throws for a word the samples do not hold, so a test fails instead of comparing with an
    // empty set.
    return docs_.at(ids_.at(core::Utf8ToAnsi(utf8_word)));
  }
  // Per word id, how many documents of docs hold it.
  static std::map<int64_t, int64_t> Recount(const std::set<int64_t>& docs) {
    std::map<int64_t, int64_t> out;
    // Counts documents, not occurrences, because the sets hold a document once: for docs {1, 2,
    // 1001}, a word found in 1 and 1001 gets 2. A word found in none of them gets no entry, which
    // lets the tests compare whole maps.
    for (const auto& [id, ds] : docs_)
      for (int64_t d : ds)
        if (docs.count(d)) ++out[id];
    return out;
  }
  // Returns the tool's exit status; a failed Python assert ends nonzero just as a parse error
  // does, so 0 means that the checks held.
  static int Check(const std::vector<std::string>& args) { return testing::RunWait(args); }
  static std::string File(const std::string& name, const std::string& body) {
    return folder_->Write(name, body);
  }

  static TServerFolder* folder_;
  static TServerProcess* server_;
  static std::map<int32_t, std::set<int64_t>> docs_;
  static std::map<std::string, int32_t> ids_;
};
TServerFolder* InformerRouteTest::folder_ = nullptr;
TServerProcess* InformerRouteTest::server_ = nullptr;
std::map<int32_t, std::set<int64_t>> InformerRouteTest::docs_;
std::map<std::string, int32_t> InformerRouteTest::ids_;

TEST_F(InformerRouteTest, InformerPageInXmlJsonAndHtml) {
  const std::string word = "что";
  const std::map<int64_t, int64_t> want = Recount(DocsOf(word));
  auto x = Get("/get_informer_full?informer_ft=SLF&informer_trim=0&reqtext=" + Req(word));
  ASSERT_TRUE(x);
  EXPECT_EQ(200, x->status);
  EXPECT_EQ("text/xml; charset=UTF-8", x->get_header_value("Content-Type"));
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("inf.xml", x->body)})) << x->body;
  // Groups are the word id, rank and count. A row written in another shape does not match and then
  // shows up as missing from the comparison with the recount.
  static const std::regex re("<item feat_id=\"(\\d+)\" rank=\"(\\d+)\" cnt=\"(\\d+)\" />");
  std::map<int64_t, int64_t> got;
  for (std::sregex_iterator it(x->body.begin(), x->body.end(), re), end; it != end; ++it) {
    got[std::stoll((*it)[1])] = std::stoll((*it)[3]);
    // The page's scripts read the count from either attribute: a row's rank
    // is its document count, not a weight.
    EXPECT_EQ((*it)[3], (*it)[2]) << it->str();
  }
  // The asked word is among the expected rows too, with the full document count, since each of the
  // chosen documents holds it.
  EXPECT_EQ(want, got);

  auto j = Get("/get_informer_full?informer_ft=SLF&show=json&show_name=1&max_cnt=4&reqtext=" +
               Req(word));
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=utf-8", j->get_header_value("Content-Type"));
  // With -c the script's arguments start at argv[1]: the file, the word, its document count. The
  // count is compared as text, so the JSON must carry cnt as a string. No word can occur in more
  // documents than were chosen, so the first row must hold that maximum; the word itself may stand
  // in another of the four rows, as others can tie with it.
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "assert d['total']==4 and len(d['rows'])==4, d\n"
                      "assert d['rows'][0]['cnt']==sys.argv[3], d['rows'][0]\n"
                      "assert [r for r in d['rows'] if r['name']==sys.argv[2]], d\n",
                      File("inf.json", j->body), word, std::to_string(DocsOf(word).size())}))
      << j->body;

  auto h = Get("/get_informer_full?informer_ft=SLF&show=html&max_cnt=3&reqtext=" + Req(word));
  ASSERT_TRUE(h);
  EXPECT_EQ("text/html", h->get_header_value("Content-Type"));
  // Position 0 means that the answer begins with the table: it is a fragment, not a whole page.
  EXPECT_EQ(0u, h->body.find("<table class=\"informer-tbl\">\n<tr>")) << h->body;
  EXPECT_NE(std::string::npos, h->body.find("title=\"Количество документов\">[" +
                                            std::to_string(DocsOf(word).size()) + "]"));
  EXPECT_NE(std::string::npos, h->body.find("title=\"что\">что</td></tr>")) << h->body;

  // A hostile type name computes nothing; wrapped, it still parses.
  auto bad = Get("/get_informer_full?informer_ft=%22%3C%26&multy=1&reqtext=" + Req(word));
  ASSERT_TRUE(bad);
  EXPECT_EQ("<informers>\n</informers>\n", bad->body);
  // The values decode to "<&" in quotes and 1">, characters that would break the XML if they were
  // echoed unescaped.
  auto esc = Get("/get_informer_full?informer_ft=SLF,%22%3C%26%22&use_query=1%22%3E");
  ASSERT_TRUE(esc);
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("esc.xml", esc->body)})) << esc->body;
}

TEST_F(InformerRouteTest, MultiInformerKeepsCommonWords) {
  const std::string a = "что", b = "жизнь";
  std::map<int64_t, int64_t> ca = Recount(DocsOf(a)), cb = Recount(DocsOf(b));
  std::string want;
  // A word counts only if both requests' documents hold it, and its two counts are added: 3
  // documents of the first and 2 of the second give 5. The count() test keeps cb[id] from
  // inserting new entries.
  for (const auto& [id, n] : ca)
    if (cb.count(id)) want += std::to_string(id) + ":" + std::to_string(n + cb[id]) + ",";
  // The numbers 0 and 5 leave a gap, so the route must not stop at the first absent textreq.
  auto j =
      Get("/multyinformer?feattypeid=30&show=json&textreq_0=" + Req(a) + "&textreq_5=" + Req(b));
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
  // Rows are compared as a dictionary, so their order does not matter. The expected text ends with
  // a comma, and "if x" drops the empty last piece.
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "want=dict((int(k),int(v)) for k,v in (x.split(':') for x in "
                      "sys.argv[2].split(',') if x))\n"
                      "got=dict((r['id'],r['freq']) for r in d['rows'])\n"
                      "assert got==want, (got,want)\n"
                      "assert d['total']==len(want)\n",
                      File("multy.json", j->body), want}))
      << j->body;

  // Without feattypeid the answer is the empty JSON object, even though HTML is asked for.
  auto none = Get("/multyinformer?show=html&textreq_0=" + Req(a));
  ASSERT_TRUE(none);
  EXPECT_EQ("{\"total\": 0, \"rows\": []}", none->body);

  auto h =
      Get("/multyinformer?feattypeid=30&max_cnt=3&textreq_0=" + Req(a) + "&textreq_1=" + Req(b));
  ASSERT_TRUE(h);
  EXPECT_EQ("text/html", h->get_header_value("Content-Type"));
  EXPECT_NE(std::string::npos, h->body.find("<table class=\"res-tbl\">")) << h->body;
  EXPECT_EQ(std::string::npos, h->body.find("<search_result/>"));
  size_t rows = 0;
  for (size_t p = h->body.find("<tr><td>"); p != std::string::npos;
       p = h->body.find("<tr><td>", p + 1))
    ++rows;
  // max_cnt=3 bounds the table rows that start with a plain td cell.
  EXPECT_EQ(3u, rows) << h->body;
}

TEST_F(InformerRouteTest, SearchCarriesTheInformerOfItsBestDocuments) {
  const std::string word = "что";
  // %24 is an encoded dollar sign, so the term reads $30_ and the word's id.
  const std::string term = "%2430_" + std::to_string(ids_.at(core::Utf8ToAnsi(word)));
  auto x = Get("/?req=" + term + "&show=xml&doccnt=3&informer=1000&informer_ft=SLF" +
               "&informer_conc_name=1&informer_trim=0");
  ASSERT_TRUE(x);
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("search.xml", x->body)})) << x->body;
  static const std::regex re(
      "<item conc_id=\"(\\d+)\" name=\"[^\"]*\" rank=\"[^\"]*\" cnt=\"(\\d+)\"");
  std::map<int64_t, int64_t> got;
  for (std::sregex_iterator it(x->body.begin(), x->body.end(), re), end; it != end; ++it)
    got[std::stoll((*it)[1])] = std::stoll((*it)[2]);
  // doccnt=3 limits the listed documents only: the informer must still count over all documents of
  // the word, and 1000 is above the 40 there are.
  EXPECT_EQ(Recount(DocsOf(word)), got);
  EXPECT_NE(std::string::npos, x->body.find("</informer>\n</doclist>"));

  // Here informer_trim is not given, so the check asks only for a nonempty informer whose total
  // matches its rows, beside the three listed documents.
  auto j = Get("/?req=" + term + "&show=json&doccnt=3&informer=1000&informer_ft=SLF");
  ASSERT_TRUE(j);
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "assert d['informer']['total']==len(d['informer']['rows'])>0, d\n"
                      "assert len(d['rows'])==3\n",
                      File("search.json", j->body)}))
      << j->body;

  auto h = Get("/?req=" + term + "&show=html&informer=1000&informer_ft=SLF");
  ASSERT_TRUE(h);
  EXPECT_NE(std::string::npos, h->body.find("<div id=\"informer\" cnt=\"")) << h->body;
  // SLF in the request must come back as type 30, preselected in the list.
  EXPECT_NE(std::string::npos, h->body.find("<option selected value=\"30\" class=\"clr-ft30\">"));
  EXPECT_NE(std::string::npos, h->body.find("title=\"что [вес: "));
  // No informer asked for: none written.
  auto none = Get("/?req=" + term + "&show=xml");
  ASSERT_TRUE(none);
  EXPECT_EQ(std::string::npos, none->body.find("<informer>"));
}

}  // namespace
}  // namespace server
