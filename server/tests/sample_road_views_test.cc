// What a user sees of a collection made the way operators make one: part of
// every folder of the sample packed into archives, analysed by Tolvask,
// indexed by Pembrik_cns and served by VostrelCns2 with the demo's
// settings. Judged as a user judges a search engine: a word's best document
// holds it more than its last one, every result has its title, date and
// source, text shown holds no markup, a page's similar-document request
// finds the page, the parts of a hyphenated word find it, and the analytic
// pages see the words' weights. Skips without the dictionaries named by
// VOSTREL_DICTS.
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
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;

struct TRow {
  int64_t Id = 0;
  std::string Rank, Title, Date, Source, Name, Anno;  // UTF-8, entities read back
};

std::string Unescape(std::string s) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
      s.replace(p, from.size(), to);
  }
  return s;
}

std::string Attr(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t b = tag.find(key);
  if (b == std::string::npos) return {};
  const size_t e = tag.find('"', b + key.size());
  return Unescape(tag.substr(b + key.size(), e - b - key.size()));
}

std::vector<TRow> Rows(const std::string& xml) {
  std::vector<TRow> out;
  static const std::regex doc("<doc [^>]*/>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), doc); it != std::sregex_iterator();
       ++it) {
    const std::string t = it->str();
    out.push_back({std::stoll(Attr(t, "id")), Attr(t, "rank"), Attr(t, "title"), Attr(t, "dt"),
                   Attr(t, "src"), Attr(t, "doc_name"), Attr(t, "anno")});
  }
  return out;
}

class SampleRoadViewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* d = std::getenv("VOSTREL_DICTS");
    if (d == nullptr || !fs::exists(std::string(d) + "/morph.cfg")) return;
    srv_ = new TServerFolder();
    files_ = new std::vector<std::string>();
    testing::BuildSampleRoad(
        *srv_, d, {"debian-faq", "developers-reference", "fortunes", "maint-guide", "manpages"}, 10,
        *files_);
    const int port = srv_->WriteIni(
        std::string("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\nOneUserThreadCount=2\n") +
        testing::RoadServerSettings(*srv_));
    server_ = new TServerProcess(*srv_, port);
    ready_ = server_->WaitReady();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
    delete srv_;
    server_ = nullptr;
    files_ = nullptr;
    srv_ = nullptr;
  }
  void SetUp() override {
    if (srv_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
    ASSERT_TRUE(ready_) << server_->Log();
  }
  static std::string Get(const std::string& path) {
    auto r = server_->Client().Get(path);
    return r ? r->body : std::string();
  }
  static std::vector<TRow> Search(const std::string& utf8, const std::string& more = "") {
    return Rows(Get("/?reqtext=" + UrlEncode(utf8) + "&show=xml&doccnt=1000&doc_info=1" + more));
  }
  // The document's text (Windows-1251), lower-cased.
  static std::string Text(int64_t id) {
    return core::AnsiLowerCaseN(core::testing::ReadFile((*files_)[static_cast<size_t>(id - 1)]));
  }
  // How often words beginning with stem (UTF-8, lower case) stand in the
  // document.
  static int Count(int64_t id, const std::string& utf8_stem) {
    const std::string text = Text(id), stem = core::Cp(utf8_stem);
    int n = 0;
    for (size_t p = text.find(stem); p != std::string::npos; p = text.find(stem, p + 1)) {
      const unsigned char before = p > 0 ? static_cast<unsigned char>(text[p - 1]) : ' ';
      if (!core::IsLetterCp1251(before)) ++n;
    }
    return n;
  }

  static TServerFolder* srv_;
  static TServerProcess* server_;
  static std::vector<std::string>* files_;
  static bool ready_;
};

TServerFolder* SampleRoadViewsTest::srv_ = nullptr;
TServerProcess* SampleRoadViewsTest::server_ = nullptr;
std::vector<std::string>* SampleRoadViewsTest::files_ = nullptr;
bool SampleRoadViewsTest::ready_ = false;

TEST_F(SampleRoadViewsTest, AWordRanksTheDocumentsThatHoldItMostFirst) {
  struct {
    const char* word;
    const char* stem;
  } cases[] = {{"пакет", "пакет"}, {"ошибка", "ошибк"}, {"жизнь", "жизн"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::vector<TRow> rows = Search(c.word);
    ASSERT_GE(rows.size(), 4u);
    std::set<std::string> ranks;
    for (const TRow& r : rows) ranks.insert(r.Rank);
    EXPECT_GE(ranks.size(), 3u);
    EXPECT_GT(Count(rows.front().Id, c.stem), Count(rows.back().Id, c.stem))
        << rows.front().Id << " before " << rows.back().Id;
  }
}

TEST_F(SampleRoadViewsTest, ResultsCardsAndPagesShowTitlesDatesAndSources) {
  const std::vector<TRow> rows = Search("и", "&snip_size=100");
  ASSERT_GE(rows.size(), 20u);
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Id);
    EXPECT_FALSE(r.Title.empty());
    EXPECT_NE("/", r.Name);
    EXPECT_TRUE(std::regex_match(r.Date, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << r.Date;
    // The source the sample's archives bring: the Debian package.
    const std::string folder =
        fs::path((*files_)[static_cast<size_t>(r.Id - 1)]).parent_path().filename().string();
    EXPECT_EQ(folder + "-ru", r.Source);
    // The title is the page's own: its first word stands in the text.
    const std::string first = core::Utf8ToAnsi(r.Title.substr(0, r.Title.find(' ')));
    EXPECT_NE(std::string::npos, Text(r.Id).find(core::AnsiLowerCaseN(first))) << r.Title;
  }
  // Each document is dated as it states: the issue month of a fortunes
  // file, the last line of a manual page, a date in the text.
  const std::pair<const char*, const char*> kStated[] = {
      {"fortunes_2001.03-001", "01.03.2001 00:00:00"},
      {"manpages_ascii.7", "05.02.2023 00:00:00"},
      {"manpages_cat.1", "01.09.2022 00:00:00"},
      {"maint-guide_index.ru", "08.10.2022 00:00:00"},
      {"debian-faq_customizing.ru", "11.02.2014 00:00:00"}};
  const std::vector<TRow> all = Search("и");
  std::set<std::string> dates;
  for (const TRow& r : all) dates.insert(r.Date);
  EXPECT_GT(dates.size(), 5u);
  int found = 0;
  for (const auto& [name, date] : kStated) {
    SCOPED_TRACE(name);
    const auto it = std::find_if(all.begin(), all.end(), [&](const TRow& r) {
      return r.Name.find(name) != std::string::npos;
    });
    if (it == all.end()) continue;
    ++found;
    EXPECT_EQ(date, it->Date);
  }
  EXPECT_GE(found, 3);
  // A page's title is its <title>.
  const auto faq = std::find_if(rows.begin(), rows.end(), [](const TRow& r) {
    return r.Name.find("basic-defs") != r.Name.npos;
  });
  ASSERT_NE(faq, rows.end());
  EXPECT_EQ("Глава 1. Определения и краткий обзор", faq->Title);
  // JSON rows and HTML rows carry them too.
  const std::string json = srv_->Write(
      "road.json", Get("/?reqtext=" + UrlEncode("и") + "&show=json&doccnt=50&doc_info=1"));
  EXPECT_EQ(
      0, testing::RunWait({"/usr/bin/python3", "-c",
                           "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                           "assert d['rows']\n"
                           "assert all(r['title'] and r['doc_name'] != '/' for r in d['rows'])\n",
                           json}));
  const std::string html = Get("/?reqtext=" + UrlEncode("и") + "&show=html&doccnt=1000");
  EXPECT_NE(std::string::npos, html.find(">Глава 1. Определения и краткий обзор</a>"));
  EXPECT_EQ(std::string::npos, html.find("\">/</a>"));
  // The card of a document.
  const std::string card = Get("/doc_card?docs=" + std::to_string(faq->Id) + "&show=xml");
  EXPECT_NE(std::string::npos, card.find("<title>Глава 1. Определения и краткий обзор</title>"));
  EXPECT_NE(std::string::npos, card.find("<date>" + faq->Date + "</date>"));
  EXPECT_NE(std::string::npos, card.find("<source>debian-faq-ru</source>"));
}

TEST_F(SampleRoadViewsTest, AnnotationsShowNoMarkup) {
  const std::vector<TRow> rows = Search("пакет", "&anno=1");
  int annotated = 0;
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Id);
    if (!r.Anno.empty()) ++annotated;
    for (const char* markup : {"<?xml", "xml version", "<!DOCTYPE", "background-repeat", "<style"})
      EXPECT_EQ(std::string::npos, r.Anno.find(markup)) << r.Anno;
  }
  EXPECT_GT(annotated, 0);
}

TEST_F(SampleRoadViewsTest, APagesSimilarRequestNamesItsWordsAndFindsIt) {
  for (const int64_t id : {1, 12, 25, 40}) {
    SCOPED_TRACE(id);
    const std::string xml =
        Get("/get_similar_doc_req?doc_ids=" + std::to_string(id) + "&lem_max_cnt=8&show=xml");
    static const std::regex lem("/LEM=&quot;([^&]*)&quot;");
    std::string req;
    int named = 0, in_page = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), lem); it != std::sregex_iterator();
         ++it, ++named) {
      const std::string word = core::Utf8ToAnsi((*it)[1].str());
      req += " /LEM=\"" + (*it)[1].str() + "\"";
      // The lemma's stem stands in the page.
      if (Text(id).find(core::AnsiLowerCaseN(word.substr(0, std::min<size_t>(word.size(), 4)))) !=
          std::string::npos)
        ++in_page;
    }
    ASSERT_GT(named, 3) << xml;
    EXPECT_GE(in_page, named - 1) << xml;
    // The page's own words, weighed by how much of it they fill, find it
    // first.
    const std::vector<TRow> found = Search(req);
    ASSERT_FALSE(found.empty()) << req;
    EXPECT_EQ(id, found.front().Id) << req;
  }
}

TEST_F(SampleRoadViewsTest, APartOfAHyphenatedWordFindsIt) {
  const std::vector<TRow> rows = Search("каких");
  std::set<int64_t> found;
  for (const TRow& r : rows) found.insert(r.Id);
  int compounds = 0;
  for (size_t i = 0; i < files_->size(); ++i) {
    const int64_t id = static_cast<int64_t>(i) + 1;
    if (Text(id).find(core::Cp("каких-либо")) == std::string::npos) continue;
    ++compounds;
    EXPECT_EQ(1u, found.count(id)) << (*files_)[i];
  }
  EXPECT_GE(compounds, 3);
}

TEST_F(SampleRoadViewsTest, HighlightsOfSnippetsCarryTheWordsWeights) {
  const std::string xml =
      Get("/?reqtext=" + UrlEncode("пакет") + "&show=xml&doccnt=20&snip_size=160&doc_info=1");
  static const std::regex wt(" Wt=(\\d+)");
  int spans = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), wt); it != std::sregex_iterator();
       ++it, ++spans)
    EXPECT_GT(std::stoi((*it)[1].str()), 0) << it->str();
  EXPECT_GT(spans, 10) << xml.substr(0, 1000);
}

TEST_F(SampleRoadViewsTest, ComparedDocumentsShowTheWordsWeights) {
  const std::string html =
      Get("/doc_compare?doc_id_main=1&doc_id=2&lems=use_full_list&only_data=1");
  // Words of both documents ("="): each weighs in each.
  static const std::regex w("Znak: =; Lem: &quot;[^&]*&quot;; W1: (\\d+); W2: (\\d+)");
  int shared = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), w); it != std::sregex_iterator();
       ++it, ++shared) {
    EXPECT_GT(std::stoi((*it)[1].str()), 0) << it->str();
    EXPECT_GT(std::stoi((*it)[2].str()), 0) << it->str();
  }
  EXPECT_GT(shared, 10) << html.substr(0, 500);
}

TEST_F(SampleRoadViewsTest, FeatureSumsSeeTheWordsWeights) {
  const std::string xml =
      Get("/get_feat_sum_info?feat_type=LEM&show=xml&reqtext=" + UrlEncode("пакет"));
  static const std::regex item("<item [^>]*sum_rank=\"(\\d+)\"");
  int items = 0, weighed = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator();
       ++it, ++items)
    if (std::stoll((*it)[1].str()) > 0) ++weighed;
  ASSERT_GT(items, 100) << xml.substr(0, 500);
  EXPECT_EQ(items, weighed);
}

}  // namespace
}  // namespace server
