// The report route over a collection made from the sample by the pipeline
// and the builder, asked over HTTP: the XML form through xmllint, the JSON
// form through a JSON parser, the HTML form bare and inside the search
// page, and the failures (a save folder that cannot be made answers 500
// with the error element; a clustering without a clusterizer answers the
// output form's error form, JSON for JSON). Skips without the dictionaries named by
// VOSTREL_DICTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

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

struct TFragment {
  int64_t Doc = 0, Pos = 0, Len = 0;
  std::string Text;  // Windows-1251, entities read back
};

std::string Unescape(std::string s) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
      s.replace(p, from.size(), to);
  }
  return s;
}

std::vector<TFragment> Fragments(const std::string& xml) {
  std::vector<TFragment> out;
  static const std::regex re(
      "<rep_item_block_text fr_id=\"\\d+\" doc_id=\"(\\d+)\" pos=\"(\\d+)\" len=\"(\\d+)\">"
      "([^<]*)</rep_item_block_text>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back({std::stoll((*it)[1]), std::stoll((*it)[2]), std::stoll((*it)[3]),
                   core::Utf8ToAnsi(Unescape((*it)[4]))});
  return out;
}

class ReportRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* d = std::getenv("VOSTREL_DICTS");
    if (d == nullptr || !fs::exists(std::string(d) + "/morph.cfg")) return;
    srv_ = new TServerFolder;
    std::vector<std::string> files;
    testing::BuildSampleRoad(*srv_, d, {"fortunes", "debian-faq"}, 10, files);
    const int port = srv_->WriteIni(
        std::string("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\nReportFrSave=TRUE\n") +
        testing::RoadServerSettings(*srv_));
    server_ = new TServerProcess(*srv_, port);
    ready_ = server_->WaitReady();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete srv_;
    server_ = nullptr;
    srv_ = nullptr;
  }
  void SetUp() override {
    if (srv_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
    ASSERT_TRUE(ready_) << server_->Log();
  }
  static httplib::Result Report(const std::string& utf8_query, const std::string& more) {
    return server_->Client().Get("/?report=1&reqtext=" + UrlEncode(utf8_query) + more);
  }
  static int Check(const std::string& cmd, const std::string& body) {
    const std::string f = srv_->Write("check.txt", body);
    return std::system((cmd + " " + f + " > " + srv_->Dir() + "/check.log 2>&1").c_str());
  }

  static TServerFolder* srv_;
  static TServerProcess* server_;
  static bool ready_;
};

TServerFolder* ReportRouteTest::srv_ = nullptr;
TServerProcess* ReportRouteTest::server_ = nullptr;
bool ReportRouteTest::ready_ = false;

TEST_F(ReportRouteTest, XmlFragmentsHoldTheWordAndDoNotOverlap) {
  auto r = Report("пакет", "&show=xml&report_sent=3");
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status);
  EXPECT_EQ("text/xml", r->get_header_value("Content-Type"));
  EXPECT_NE(std::string::npos, r->get_header_value("Set-Cookie").find("FeatsReq="));
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", r->body)) << r->body;
  const std::vector<TFragment> frags = Fragments(r->body);
  ASSERT_FALSE(frags.empty()) << r->body;
  std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> spans;
  for (const TFragment& f : frags) {
    SCOPED_TRACE(core::AnsiToUtf8(f.Text));
    // A form of the word: "пакет", "пакеты", "пакетов", …
    EXPECT_NE(std::string::npos, core::AnsiLowerCaseN(f.Text).find(core::Cp("пакет")));
    spans[f.Doc].push_back({f.Pos, f.Pos + f.Len});
  }
  for (auto& [doc, s] : spans) {
    std::sort(s.begin(), s.end());
    for (size_t i = 1; i < s.size(); ++i) EXPECT_LE(s[i - 1].second, s[i].first) << doc;
  }
  // Fragments of pages show text, never their markup; every block names
  // its document's title, date and source.
  for (const TFragment& f : frags)
    for (const char* markup : {"<?xml", "xml version", "<!DOCTYPE", "background-repeat", "<style"})
      EXPECT_EQ(std::string::npos, f.Text.find(markup)) << f.Doc << ": " << markup;
  static const std::regex block(
      "<rep_item_block [^>]*dt=\"([^\"]*)\"[^>]*zgl=\"([^\"]*)\" "
      "src=\"([^\"]*)\"");
  int blocks = 0;
  for (auto it = std::sregex_iterator(r->body.begin(), r->body.end(), block);
       it != std::sregex_iterator(); ++it, ++blocks) {
    EXPECT_FALSE((*it)[1].str().empty());
    EXPECT_FALSE((*it)[2].str().empty());
    EXPECT_NE("/", (*it)[2].str());
    EXPECT_NE(std::string::npos, (*it)[3].str().find("-ru"));
  }
  EXPECT_EQ(blocks, static_cast<int>(frags.size()));
  // The JSON form parses and holds the same fragments.
  auto j = Report("пакет", "&show=json&report_sent=3");
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
  ASSERT_EQ(0, Check("/usr/bin/python3 -c \"import json,sys\nd=json.load(open(sys.argv[1]))\n"
                     "n=sum(len(r['rdata']) for r in d['rows'])\nassert n==" +
                         std::to_string(frags.size()) + ", n\"",
                     j->body))
      << j->body;
  // Only the listed documents, ids read in 64 bits.
  const int64_t one = frags.front().Doc;
  auto only = Report("пакет", "&show=xml&docids=5000000000," + std::to_string(one));
  ASSERT_TRUE(only);
  for (const TFragment& f : Fragments(only->body)) EXPECT_EQ(one, f.Doc);
  EXPECT_FALSE(Fragments(only->body).empty());
}

TEST_F(ReportRouteTest, HtmlBareOrInsideTheSearchPage) {
  auto bare = Report("пакет",
                     "&show=html&show_only_report_body=1&rep_dop_reqtext=" + UrlEncode("<b>x</b>"));
  ASSERT_TRUE(bare);
  EXPECT_EQ("text/html", bare->get_header_value("Content-Type"));
  EXPECT_EQ(std::string::npos, bare->body.find("<html"));
  EXPECT_EQ(std::string::npos, bare->body.find("<b>x</b>"));
  EXPECT_NE(std::string::npos, bare->body.find("&lt;b&gt;x&lt;/b&gt;"));
  EXPECT_NE(std::string::npos, bare->body.find("rep-item-block-text"));
  auto page = Report("пакет", "&show=html");
  ASSERT_TRUE(page);
  EXPECT_NE(std::string::npos, page->body.find("<html"));
  EXPECT_EQ(std::string::npos, page->body.find("<search_result/>"));
  EXPECT_NE(std::string::npos, page->body.find("rep-item-block-text"));
}

TEST_F(ReportRouteTest, FailuresAnswerTheirErrorForms) {
  // No clusterizer on this server: the report's own error form.
  auto j = Report("пакет", "&show=json&report_clust=1");
  ASSERT_TRUE(j);
  EXPECT_EQ(0u, j->body.find("{\"error\": {\"message\": \"RepErr part 20: Clusterization Error: "))
      << j->body;
  ASSERT_EQ(0,
            Check("/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\"", j->body))
      << j->body;
  auto h = Report("пакет", "&show=html&report_clust=1&show_only_report_body=1");
  ASSERT_TRUE(h);
  EXPECT_EQ(0u, h->body.find("<table><tr><td>Error: RepErr part 20: ")) << h->body;
  // A save folder that cannot be made fails the request: status 500, the
  // error element, the folder named inside the data folder only.
  srv_->Write("BROMMEL/SAVEDOC", "a file, not a folder");
  auto s = Report("пакет", "&show=html&report_frsave=1");
  ASSERT_TRUE(s);
  EXPECT_EQ(500, s->status);
  EXPECT_EQ(0u, s->body.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"RepErr "
                             "part 26: "))
      << s->body;
  EXPECT_EQ(std::string::npos, s->body.find(srv_->Dir())) << s->body;
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", s->body)) << s->body;
  fs::remove(srv_->Dir() + "/BROMMEL/SAVEDOC");
}

}  // namespace
}  // namespace server
