// Searches over HTTP end to end: a real VostrelCns2 process over a collection
// of four index folders written from the sample documents, asked with curl's
// kind of requests; XML checked with xmllint, JSON with python3, the found
// documents against the words of the sample files. And the console search.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "index/text/web_text.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::XmlIds;

std::string Attr(const std::string& xml, const std::string& name) {
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(xml, m, re) ? m[1].str() : std::string("<none>");
}

// Runs a shell-free check program on a file; its exit status.
int Check(const std::vector<std::string>& args) { return testing::RunWait(args); }

// The tests share one server process and one collection, built once for the suite, so a test that
// changes the folder must put it back before it ends. Expected results come from the words of the
// sample files, not from the server's answers.
class SearchRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TServerFolder;
    fs::remove_all(folder_->Dir() + "/idx/IDX_1");
    // One record passes through all four writes and its word ids are copied after the last. Term
    // puts a single number into a request over the whole collection, so a word needs the same id
    // in each folder.
    idx::test_support::TTestIndexRecord rec;
    const auto files = testing::SampleFiles("fortunes", 80);
    for (int i = 0; i < 4; ++i) {
      // The id ranges start at 1, 1001, 2001 and 3001 with 20 documents each, leaving gaps between
      // folders. For i = 2, files 40 to 59 become documents 2001 to 2020.
      rec.FirstDocId = 1 + 1000 * i;
      // Needs at least 80 sample files: the last slice ends at files.begin() + 80.
      std::vector<std::string> part(files.begin() + 20 * i, files.begin() + 20 * (i + 1));
      idx::test_support::WriteTestIndex(folder_->Dir() + "/idx/IDX_" + std::to_string(i + 1), part,
                                        rec);
      // The words of each file, read again from the file itself.
      for (size_t k = 0; k < part.size(); ++k)
        for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(part[k])))
          docs_[w.Word].insert(rec.FirstDocId + static_cast<int64_t>(k));
    }
    ids_ = rec.Ids;
    fs::create_directories(folder_->Dir() + "/sq");
    port_ =
        folder_->WriteIni("ThreadCount=2\nOneUserThreadCount=4\nSaveQueryPath=" + folder_->Dir() +
                          "/sq\nMaxDocCount=20\n");
    server_ = new TServerProcess(*folder_, port_);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
  }
  // The server goes before the folder whose index, settings and saved queries it works on.
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  // The %24 is an encoded dollar sign, so a word with id 17 is sent as %2430_17 and read as
  // $30_17. The maps are keyed in Windows-1251, hence the conversion; at() throws for a word the
  // samples lack.
  static std::string Term(const std::string& utf8_word) {
    return "%2430_" + std::to_string(ids_.at(core::Utf8ToAnsi(utf8_word)));
  }
  static const std::set<int64_t>& DocsOf(const std::string& utf8_word) {
    return docs_.at(core::Utf8ToAnsi(utf8_word));
  }
  // The result is false when no response arrived, so tests assert it before reading the status or
  // body.
  static httplib::Result Get(const std::string& target) { return server_->Client().Get(target); }
  static std::string File(const std::string& name, const std::string& body) {
    return folder_->Write(name, body);
  }

  static TServerFolder* folder_;
  static TServerProcess* server_;
  static int port_;
  static std::map<std::string, std::set<int64_t>> docs_;
  static std::map<std::string, int32_t> ids_;
};
TServerFolder* SearchRouteTest::folder_ = nullptr;
TServerProcess* SearchRouteTest::server_ = nullptr;
int SearchRouteTest::port_ = 0;
std::map<std::string, std::set<int64_t>> SearchRouteTest::docs_;
std::map<std::string, int32_t> SearchRouteTest::ids_;

TEST_F(SearchRouteTest, XmlAndJsonListsHoldTheDocumentsOfTheWord) {
  for (const std::string word : {"что", "жизнь", "человек"}) {
    SCOPED_TRACE(word);
    // Stops here with a clear failure instead of an exception from at() inside Term.
    ASSERT_TRUE(ids_.count(core::Utf8ToAnsi(word)));
    // The collection has 80 documents, so doccnt=1000 leaves room for every match and the id sets
    // can be compared whole.
    auto r = Get("/?req=" + Term(word) + "&show=xml&doccnt=1000");
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
    EXPECT_EQ("text/xml", r->get_header_value("Content-Type"));
    EXPECT_EQ(DocsOf(word), XmlIds(r->body)) << r->body;
    EXPECT_EQ(std::to_string(DocsOf(word).size()), Attr(r->body, "fullcount"));
    EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("list.xml", r->body)}));

    // Five rows are asked for, yet fullcount must still be the number of all matches, and
    // full_doc_list must run past the rows shown.
    auto j = Get("/?req=" + Term(word) + "&show=json&doccnt=5&getfull=100");
    ASSERT_TRUE(j);
    EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
    const std::string fn = File("list.json", j->body);
    // fullcount, 5 rows, ids among the word's documents.
    std::string ids;
    // Each id is followed by a comma, as in "3,1007,"; the script's "if x" drops the empty piece
    // after the last one.
    for (int64_t id : DocsOf(word)) ids += std::to_string(id) + ",";
    EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                        "import json,sys\n"
                        "d=json.load(open(sys.argv[1]))\n"
                        "ids=set(int(x) for x in sys.argv[3].split(',') if x)\n"
                        "assert d['fullcount']==int(sys.argv[2]), d['fullcount']\n"
                        "assert len(d['rows'])==5\n"
                        "assert all(int(r['id']) in ids for r in d['rows'])\n"
                        "assert len(d['full_doc_list'])>8\n",
                        fn, std::to_string(DocsOf(word).size()), ids}))
        << j->body;
  }
  // The log carries the search and its finishing line.
  EXPECT_NE(std::string::npos, server_->Log().find("Search Req: $30_"));
  EXPECT_TRUE(std::regex_search(server_->Log(), std::regex("\\(\\+\\d+\\) <[-0-9 :]+> \\[")));
}

TEST_F(SearchRouteTest, SavedQueryOfOneSearchRestrictsTheNext) {
  auto a = Get("/?req=" + Term("что") + "&show=xml&save_query=1");
  ASSERT_TRUE(a);
  const std::string qid = Attr(a->body, "query_id");
  ASSERT_EQ(12u, qid.size()) << a->body;
  auto b = Get("/?req=" + Term("жизнь") + "&show=xml&doccnt=1000&use_query=" + qid);
  ASSERT_TRUE(b);
  std::set<int64_t> both;
  for (int64_t id : DocsOf("жизнь"))
    if (DocsOf("что").count(id)) both.insert(id);
  EXPECT_EQ(both, XmlIds(b->body));
  // The value decodes to ../x, a path rather than a query id. The search must then find nothing,
  // not fall back to an unrestricted list.
  auto c = Get("/?req=" + Term("жизнь") + "&show=xml&use_query=..%2Fx");
  ASSERT_TRUE(c);
  EXPECT_EQ("0", Attr(c->body, "fullcount"));
}

TEST_F(SearchRouteTest, RequestErrorsAnswerTheFormAskedForAndParse) {
  auto r = Get("/?req=" + Term("что") + "&show=xml&doccnt=-5");
  ASSERT_TRUE(r);
  EXPECT_EQ(400, r->status);
  EXPECT_NE(std::string::npos, r->body.find("<error message=\"Error doccnt: -5\" />")) << r->body;
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("err.xml", r->body)}));
  auto j = Get("/?req=" + Term("что") + "&show=json&doccnt=-5");
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                      "assert d['error']['message']=='Error doccnt: -5', d\n",
                      File("err.json", j->body)}))
      << j->body;
  // An unparsable user request: the request text comes back escaped.
  auto e = Get("/?reqtext=%20%22%3C%26&show=xml");
  ASSERT_TRUE(e);
  EXPECT_EQ(400, e->status);
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("empty.xml", e->body)})) << e->body;
  // A report of a request that finds nothing: an empty report.
  auto rep = Get("/?reqtext=x%22%3C&report=1");
  ASSERT_TRUE(rep);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // body begins with this text.
  EXPECT_EQ(0u, rep->body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<report>", 0))
      << rep->body;
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("rep.xml", rep->body)})) << rep->body;
  // A search that fails in its own frame answers the error document: the
  // informer expansion runs the request first and cannot save its result.
  const std::string sq = folder_->Dir() + "/sq";
  // With a plain file in place of the save folder, saving must fail. Both requests are sent before
  // the folder is restored, and the assertions come after, so a fatal one cannot leave the broken
  // path to later tests.
  fs::rename(sq, sq + ".away");
  folder_->Write("sq", "a file, not a folder");
  auto bad = Get("/?reqtext=%2FDOCID%3D%221%22&reqext=1&reqext_use_informer=1&show=xml");
  auto bad_json = Get("/?reqtext=%2FDOCID%3D%221%22&reqext=1&reqext_use_informer=1&show=json");
  // The file has to go first, because a directory cannot be renamed onto a plain file.
  fs::remove(sq);
  fs::rename(sq + ".away", sq);
  ASSERT_TRUE(bad);
  EXPECT_EQ(0u, bad->body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><error info=\"", 0))
      << bad->body;
  // A failed search is logged with a minus and a T inside the brackets, where a finished one has a
  // plus.
  EXPECT_TRUE(std::regex_search(server_->Log(), std::regex("\\(-\\d+T\\) <")));
  ASSERT_TRUE(bad_json);
  EXPECT_EQ(0u, bad_json->body.rfind("{\"error\": {\"info\": \"", 0)) << bad_json->body;
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c", "import json,sys; json.load(open(sys.argv[1]))",
                      File("bad.json", bad_json->body)}))
      << bad_json->body;
}

TEST_F(SearchRouteTest, ConsoleSearchWritesTheListAfterItsHeader) {
  // A folder of its own: the service holds the other.
  TServerFolder f;
  f.WriteIni("");
  const std::string out = f.Dir() + "/result.xml";
  const std::string log = f.Dir() + "/console.log";
  TServerProcess p(f, 0, "console.log", {"-find", "-req", "жизнь", "-utf8", "-out", out});
  // The result file is read after the process has ended with status 0, so the list is complete by
  // then.
  ASSERT_EQ(0, p.WaitExit(60000)) << p.Log();
  EXPECT_NE(std::string::npos, p.Log().find("-----------\nxml result:\n")) << p.Log();
  const std::string body = core::testing::ReadFile(out);
  EXPECT_EQ(0u, body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doclist count=\"", 0))
      << body;
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", out}));
}

}  // namespace
}  // namespace server
