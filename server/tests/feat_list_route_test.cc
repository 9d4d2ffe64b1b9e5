// The feature picker's list by mask over HTTP: a real VostrelCns2 process
// over two index folders written from the sample documents, with the
// feature-name index and an external rubricator; every form checked against
// the words of the sample files (XML with xmllint, JSON with python3).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;

// Counts occurrences, overlapping ones included, because the search resumes one byte after each
// hit: "aa" is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A listed feature: id, name (UTF-8) and collection frequency.
using TRow = std::tuple<int64_t, std::string, int64_t>;

// Reads the rows in answer order. The pattern fixes the attributes and their order, so an item
// written differently is dropped and shows up as a missing row. The id may be negative because
// rubrics are listed with -1.
std::vector<TRow> XmlRows(const std::string& xml) {
  std::vector<TRow> out;
  static const std::regex re(
      "<item id=\"(-?\\d+)\" type=\"[^\"]*\" name=\"([^\"]*)\" freq=\"(\\d+)\" />");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.emplace_back(std::stoll((*it)[1]), (*it)[2], std::stoll((*it)[3]));
  return out;
}

// The ids of the item cells of an "html" page, in page order.
std::vector<int64_t> HtmlIds(const std::string& html) {
  std::vector<int64_t> out;
  // The filler cells that complete a page's last column have no title and no digits, so they do
  // not match and only real items are returned.
  static const std::regex re("<td class=\"fl-item-id(?: fl-item-col)?\" title=\"[^\"]*\">(\\d+)<");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    out.push_back(std::stoll((*it)[1]));
  return out;
}

// Runs all its tests against one server process that is started once for the suite. SetUpTestSuite
// writes the index folders and, from the same files, fills docs_ and ids_; Want turns these into
// the expected rows, which the tests compare with what List and Get fetch. The state is shared, so
// a test must not change the index or stop the server.
class FeatListRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TServerFolder;
    fs::remove_all(folder_->Dir() + "/idx/IDX_1");
    // One record serves both folders. The expectations need a word to have the same id in each,
    // since docs_ gathers its documents from both under a single key.
    idx::test_support::TTestIndexRecord rec;
    const auto files = testing::SampleFiles("fortunes", 40);
    for (int i = 0; i < 2; ++i) {
      // The first twenty files become documents 1 to 20 and the next twenty 1001 to 1020, so the
      // two folders never share an id.
      rec.FirstDocId = 1 + 1000 * i;
      std::vector<std::string> part(files.begin() + 20 * i, files.begin() + 20 * (i + 1));
      idx::test_support::WriteTestIndex(folder_->Dir() + "/idx/IDX_" + std::to_string(i + 1), part,
                                        rec);
      // Documents are kept in a set, so a word repeated within one file counts once and the set's
      // size is a document frequency.
      for (size_t k = 0; k < part.size(); ++k)
        for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(part[k])))
          docs_[rec.Ids.at(w.Word)].insert(rec.FirstDocId + static_cast<int64_t>(k));
    }
    ids_ = rec.Ids;
    testing::WriteFeatNameIndex(*folder_, ids_);
    // Two of the three rubrics start with "по" and the third does not, which the mask tests rely
    // on. This file, the name index and the ini file are all written before the server starts.
    folder_->Write("BROMMEL/RUBRICATORS/t.rbr", Cp("<rubricator name=\"Тара\">\n"
                                                   "<item name=\"Почтовые ящики\">ящик</item>\n"
                                                   "<item name=\"Погода\">погода</item>\n"
                                                   "<item name=\"Склад\">склад</item>\n"
                                                   "</rubricator>\n"));
    const int port = folder_->WriteIni("ThreadCount=2\n");
    server_ = new TServerProcess(*folder_, port);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
  }
  static void TearDownTestSuite() {
    // The process goes before the folder it was started on.
    delete server_;
    delete folder_;
  }
  static httplib::Result Get(const std::string& target) { return server_->Client().Get(target); }
  // The list request of a mask written in UTF-8, plus further parameters.
  static httplib::Result List(const std::string& utf8_mask, const std::string& more) {
    // The mask is encoded here, but the further parameters are appended as they stand, so a caller
    // with non-ASCII values must encode them itself.
    return Get("/?feat_list=" + UrlEncode(utf8_mask, "*?") + more);
  }
  // The words of the sample whose upper-case form starts with the prefix:
  // id, upper-case name and the number of documents holding the word.
  static std::set<TRow> Want(const std::string& utf8_prefix) {
    // Both sides are upper-cased and compared in CP1251, one byte a letter; only the finished name
    // is converted to UTF-8. A word shorter than the prefix never matches, and an empty prefix
    // matches every word.
    const std::string p = core::AnsiUpperCaseN(Cp(utf8_prefix));
    std::set<TRow> out;
    for (const auto& [w, id] : ids_) {
      const std::string u = core::AnsiUpperCaseN(w);
      if (u.compare(0, p.size(), p) == 0)
        out.emplace(id, core::AnsiToUtf8(u), static_cast<int64_t>(docs_.at(id).size()));
    }
    return out;
  }
  static int Check(const std::vector<std::string>& args) { return testing::RunWait(args); }
  // Saves an answer in the server's folder and returns the path, which the outside checkers take
  // as an argument.
  static std::string File(const std::string& name, const std::string& body) {
    return folder_->Write(name, body);
  }

  static TServerFolder* folder_;
  static TServerProcess* server_;
  // Feature id to the documents holding the word, over both index folders.
  static std::map<int32_t, std::set<int64_t>> docs_;
  // CP1251 word, as the sample splitter gives it, to its feature id.
  static std::map<std::string, int32_t> ids_;
};
TServerFolder* FeatListRouteTest::folder_ = nullptr;
TServerProcess* FeatListRouteTest::server_ = nullptr;
std::map<int32_t, std::set<int64_t>> FeatListRouteTest::docs_;
std::map<std::string, int32_t> FeatListRouteTest::ids_;

TEST_F(FeatListRouteTest, XmlListsEveryMatchWithItsCollectionFrequency) {
  const std::set<TRow> want = Want("ка");
  // Guards against an empty comparison: with no matching words in the sample, the checks below
  // would prove little.
  ASSERT_GT(want.size(), 5u);
  const std::string n = std::to_string(want.size());
  auto x = List("ка*", "&feat_type_name=SLF&calc_full_count=1&show=xml");
  ASSERT_TRUE(x);
  EXPECT_EQ(200, x->status);
  EXPECT_EQ("text/xml; charset=utf-8", x->get_header_value("Content-Type"));
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("list.xml", x->body)})) << x->body;
  EXPECT_NE(std::string::npos,
            x->body.find("<lem_list mask=\"ка*\" count=\"" + n + "\" full_count=\"" + n + "\">"))
      << x->body;
  const std::vector<TRow> got = XmlRows(x->body);
  EXPECT_EQ(want, std::set<TRow>(got.begin(), got.end()));
  // The set comparison ignores order and hides duplicates, so the sizes are compared too: a word
  // listed once per index folder, instead of once with its summed frequency, fails here.
  EXPECT_EQ(want.size(), got.size());

  // No full count unless asked; an upper-case mask is the same mask.
  auto plain = List("КА*", "&feat_type_name=SLF");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string::npos, plain->body.find("full_count")) << plain->body;
  // Vectors are compared this time, so the upper-case mask must give the same rows in the same
  // order.
  EXPECT_EQ(got, XmlRows(plain->body));

  // Every type (0) adds the external rubricator's rubrics that match.
  auto all = List("по*", "&calc_full_count=1");
  ASSERT_TRUE(all);
  const std::vector<TRow> rows = XmlRows(all->body);
  const std::set<TRow> words = Want("по");
  // The two extra rows are the rubrics "Почтовые ящики" and "Погода". A rubric has no feature id
  // or count of its own here: it comes with id -1, frequency 0 and the rubricator's name in upper
  // case as its type.
  EXPECT_EQ(words.size() + 2, rows.size()) << all->body;
  EXPECT_EQ(1u, CountOf(all->body, "<item id=\"-1\" type=\"ТАРА\" name=\"Погода\" freq=\"0\" />"))
      << all->body;
  EXPECT_EQ(1u, CountOf(all->body, "name=\"Почтовые ящики\""));
  EXPECT_EQ(std::string::npos, all->body.find("Склад"));
  EXPECT_NE(std::string::npos,
            all->body.find("full_count=\"" + std::to_string(words.size() + 2) + "\""));

  // Only the rubricator, by its name.
  auto rubr = List("*", "&feat_type=-1&feat_type_name=" + UrlEncode("ТАРА"));
  ASSERT_TRUE(rubr);
  EXPECT_EQ(3u, XmlRows(rubr->body).size()) << rubr->body;
}

TEST_F(FeatListRouteTest, JsonAndCsvFormsCarryTheSameRows) {
  const std::set<TRow> want = Want("ст");
  std::string want_text;
  // The set is ordered by id first, so the expected text is in ascending id order, which the
  // script below has to reproduce.
  for (const auto& [id, name, freq] : want)
    want_text += std::to_string(id) + "\t" + name + "\t" + std::to_string(freq) + "\n";
  auto j = List("ст*", "&feat_type=30&calc_full_count=1&show=json");
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
  // A failed assertion makes python exit with a nonzero status, which Check returns. The script
  // gets the answer, the expected rows and their count as arguments. Ids and full_count are JSON
  // strings while total is a number, hence the sort by int(): as strings, "10" would come before
  // "9".
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "assert list(d)==['total','full_count','rows'], list(d)\n"
                      "n=int(sys.argv[3])\n"
                      "assert d['total']==n and d['full_count']==str(n), d\n"
                      "got=''.join('%s\\t%s\\t%s\\n'%(r['id'],r['name'],r['freq'])\n"
                      "            for r in sorted(d['rows'],key=lambda r:int(r['id'])))\n"
                      "want=open(sys.argv[2]).read()\n"
                      "assert got==want, (got,want)\n"
                      "assert all(r['type_id']=='30' and r['type'] for r in d['rows'])\n"
                      "assert all('par_id' not in r for r in d['rows'])\n",
                      File("list.json", j->body), File("want.txt", want_text),
                      std::to_string(want.size())}))
      << j->body;

  auto c = List("ст*", "&feat_type=30&show=csv");
  ASSERT_TRUE(c);
  EXPECT_EQ("text/xml; charset=utf-8", c->get_header_value("Content-Type"));
  std::set<TRow> got;
  size_t lines = 0;
  // The type column must be present but is not captured, since Want has no type to compare it
  // with.
  static const std::regex line_re("(\\d+)\t[^\t\r\n]+\t([^\t\r\n]+)\t(\\d+)");
  std::istringstream in(c->body);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ("id\ttype\tname\tfreq", line.substr(0, line.find('\r')));
  while (std::getline(in, line)) {
    // getline leaves the CR of a CR LF ending on the line, and the pattern would reject it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ++lines;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
    got.emplace(std::stoll(m[1]), m[2], std::stoll(m[3]));
  }
  EXPECT_EQ(want, got);
  EXPECT_EQ(want.size(), lines);
}

TEST_F(FeatListRouteTest, HtmlPagesRunDownTheColumns) {
  const size_t total = Want("по").size();
  // More than 25 matches guarantee a full second page of ten and a further page after it.
  ASSERT_GT(total, 25u);
  // The whole list in one page gives the order the pages cut.
  auto whole = List("по*", "&feat_type=30&show=html&max_cnt=1000");
  ASSERT_TRUE(whole);
  const std::vector<int64_t> order = HtmlIds(whole->body);
  ASSERT_EQ(total, order.size()) << whole->body;

  auto p1 = List("по*", "&feat_type=30&show=html&col_cnt=3&max_cnt=10&calc_full_count=1");
  ASSERT_TRUE(p1);
  EXPECT_EQ("text/html; charset=utf-8", p1->get_header_value("Content-Type"));
  const std::string& b = p1->body;
  EXPECT_NE(std::string::npos, b.find("<b>1 &minus; 10 (Всего: " + std::to_string(total) + ")</b>"))
      << b;
  EXPECT_NE(std::string::npos,
            b.find("<span class=\"feat-list-next-page-not-active\">[&larr; предыдущая]</span>"));
  // The link carries the first number of the page being shown, not of the page it leads to: 1
  // here, and 11 in the previous-page link of the second page below.
  EXPECT_NE(std::string::npos,
            b.find("class=\"feat-list-next-page\" begnum=\"1\" maxcnt=\"10\">[сделующая &rarr;]"));
  EXPECT_EQ(3u, CountOf(b, "title=\"Частотность в коллекции\">FQ</td>"));
  // The "fl-item-col" class marks the columns after the first, so three columns have two such
  // headers.
  EXPECT_EQ(2u, CountOf(b, "<td class=\"fl-item-th fl-item-col\""));
  // Four rows of three columns: ten items down the columns, two empty cells.
  EXPECT_EQ(2u, CountOf(b, "<td class=\"fl-item-id fl-item-col\" ></td>")) << b;
  EXPECT_EQ(3u, CountOf(b, "</tr><tr>"));
  const std::vector<int64_t> page = HtmlIds(b);
  ASSERT_EQ(10u, page.size());
  // Row by row: items 0, 4, 8, then 1, 5, 9, ...
  const std::vector<int64_t> want1{order[0], order[4], order[8], order[1], order[5],
                                   order[9], order[2], order[6], order[3], order[7]};
  EXPECT_EQ(want1, page);

  auto p2 = List("по*", "&feat_type=30&show=html&col_cnt=1&max_cnt=10&beg_num=11");
  ASSERT_TRUE(p2);
  // beg_num counts from 1: page start 11 is order[10], and ten rows run to order[19].
  EXPECT_EQ(std::vector<int64_t>(order.begin() + 10, order.begin() + 20), HtmlIds(p2->body));
  EXPECT_NE(std::string::npos,
            p2->body.find("class=\"feat-list-prev-page\" begnum=\"11\" maxcnt=\"10\">"));
  // The caption has no total here, because calc_full_count was not asked for.
  EXPECT_NE(std::string::npos, p2->body.find("<b>11 &minus; 20</b>")) << p2->body;

  // The start of the last page, which may be partly filled. For 26 matches it is 25 / 10 * 10 + 1
  // = 21; for 30 it is 21 as well, because subtracting one first keeps an exact multiple from
  // pointing past the end.
  const size_t last_beg = (total - 1) / 10 * 10 + 1;
  auto last = List("по*", "&feat_type=30&show=html&max_cnt=10&beg_num=" + std::to_string(last_beg));
  ASSERT_TRUE(last);
  EXPECT_EQ(std::vector<int64_t>(order.begin() + static_cast<long>(last_beg) - 1, order.end()),
            HtmlIds(last->body));
  EXPECT_NE(std::string::npos,
            last->body.find("<span class=\"feat-list-next-page-not-active\">[сделующая &rarr;]"));
}

TEST_F(FeatListRouteTest, DefaultsAreFiveHundredRowsInOneColumn) {
  // The sample must have more words than the default limit, or the count of 500 would not show
  // that the limit applied.
  ASSERT_GT(ids_.size(), 501u);
  auto h = List("*", "&feat_type=30&show=html");
  ASSERT_TRUE(h);
  EXPECT_EQ(500u, HtmlIds(h->body).size());
  EXPECT_EQ(1u, CountOf(h->body, "title=\"Частотность в коллекции\">FQ</td>"));
  EXPECT_EQ(0u, CountOf(h->body, "fl-item-col"));
  EXPECT_NE(std::string::npos, h->body.find("begnum=\"1\" maxcnt=\"500\""));

  // "htm1" ends in the digit one and is a form of its own: the body starts directly with the table
  // and has one row a feature, titled with "$30_" and more.
  auto t = List("ка*", "&feat_type=30&show=htm1");
  ASSERT_TRUE(t);
  EXPECT_EQ("text/html; charset=utf-8", t->get_header_value("Content-Type"));
  EXPECT_EQ(0u, t->body.find("<table class=\"feat-list\"><tr>")) << t->body;
  EXPECT_EQ(Want("ка").size(), CountOf(t->body, "<tr><td class=\"fl-item-id\" title=\"$30_"));

  // /get_feat_types with a mask is the list, not the types.
  auto ft = Get("/get_feat_types?feat_list=" + UrlEncode("ка*") + "&feat_type=30");
  ASSERT_TRUE(ft);
  EXPECT_EQ(Want("ка").size(), XmlRows(ft->body).size()) << ft->body;

  // An id list names its features, with no frequencies and no full count.
  const int32_t a = ids_.at(Cp("что")), b = ids_.at(Cp("жизнь"));
  // The mask "x" fits neither word, which shows that the id list takes its place. The entries
  // "abc" and "-3" are dropped without an error.
  auto ids = Get("/?feat_list=x&feat_type=30&calc_full_count=1&feat_id_list=" + std::to_string(a) +
                 "," + std::to_string(b) + ",abc,-3");
  ASSERT_TRUE(ids);
  const std::vector<TRow> rows = XmlRows(ids->body);
  EXPECT_EQ((std::set<TRow>{{a, "что", 0}, {b, "жизнь", 0}}),
            std::set<TRow>(rows.begin(), rows.end()))
      << ids->body;
  EXPECT_EQ(std::string::npos, ids->body.find("full_count"));
}

TEST_F(FeatListRouteTest, BadArgumentsGetTheErrorDocument) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  struct Case {
    std::string more, body;
  } cases[] = {
      {"&show=html&col_cnt=0", head + "<error>Invalid col_cnt 0: must be 1 or more</error>"},
      {"&show=html&col_cnt=-2", head + "<error>Invalid col_cnt -2: must be 1 or more</error>"},
      {"&show=xml&max_cnt=0", head + "<error>Invalid max_cnt 0: must be 1 or more</error>"},
      // JSON asked for, JSON answered.
      {"&show=json&max_cnt=-1",
       "{\"error\": {\"message\": \"Invalid max_cnt -1: must be 1 or more\"}}"},
      {"&show=html&max_cnt=0&col_cnt=0",
       head + "<error>Invalid max_cnt 0: must be 1 or more</error>"},
  };
  for (const Case& c : cases) {
    auto r = List("ка*", c.more);
    ASSERT_TRUE(r) << c.more;
    // A rejected argument is still answered with status 200; only the body tells it from a list.
    EXPECT_EQ(200, r->status) << c.more;
    EXPECT_EQ(c.body, r->body) << c.more;
  }
  // The same message also has to reach the server's log.
  EXPECT_NE(std::string::npos, server_->Log().find("ERROR: feat_list: Invalid col_cnt 0"));

  // Columns only shape the "html" page; malformed numbers take their
  // defaults; a mask with markup stays well-formed.
  const std::string list = "<lem_list mask=\"ка*\" count=\"" + std::to_string(Want("ка").size());
  // None of these values may change the result: col_cnt=0, an error for the page form, is ignored
  // for XML, and a lowest frequency of -7 excludes nothing.
  for (const char* more : {"&show=xml&col_cnt=0", "&max_cnt=abc&col_cnt=x&beg_num=z",
                           "&feat_type=abc&zone=q&min_freq=-7"}) {
    auto r = List("ка*", std::string(more) + "&feat_type_name=SLF");
    ASSERT_TRUE(r) << more;
    EXPECT_NE(std::string::npos, r->body.find(list)) << more << "\n" << r->body;
  }
  auto esc = List("<&\"*", "&show=xml");
  ASSERT_TRUE(esc);
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("esc.xml", esc->body)})) << esc->body;
  EXPECT_NE(std::string::npos, esc->body.find("mask=\"&lt;&amp;&quot;*\"")) << esc->body;

  // The lowest frequency compares as 64-bit: 2^32 is no 0.
  auto big = List("ка*", "&feat_type=30&min_freq=4294967296");
  ASSERT_TRUE(big);
  // Cut to 32 bits, the bound would be 0 and let the whole list through.
  EXPECT_NE(std::string::npos, big->body.find("count=\"0\"")) << big->body;
  auto two = List("ка*", "&feat_type=30&min_freq=2");
  ASSERT_TRUE(two);
  for (const auto& [id, name, freq] : XmlRows(two->body)) EXPECT_GE(freq, 2) << name;
  // The server must still answer after all the malformed requests.
  EXPECT_TRUE(server_->WaitReady());
}

}  // namespace
}  // namespace server
