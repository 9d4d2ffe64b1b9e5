// The similar-document request and the historical note over HTTP: a real
// VostrelCns2 process over an index of sample fortunes whose words are
// lemmas, dated by a value index; answers checked with python3's JSON
// parser and xmllint.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;
using testing::XmlIds;

// The tests share one folder, index and server process, built once for the suite because the start
// is costly. They only send requests and write answer files under their own names, so their order
// does not matter. The members are static because the suite's set-up runs without a test object.
class SimilarRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TServerFolder;
    fs::remove_all(folder_->Dir() + "/idx/IDX_1");
    idx::test_support::TTestIndexRecord rec;
    // Type number 10 with the name LEM must agree with the number given to the feature-name writer
    // further down, or /LEM="..." terms would not lead to these postings.
    rec.FeatType = 10;
    rec.FeatTypeName = "LEM";
    const auto files = testing::SampleFiles("fortunes", 20);
    const std::string index = folder_->Dir() + "/idx/IDX_1";
    idx::test_support::WriteTestIndex(index, files, rec);
    ids_ = rec.Ids;
    // A Cyrillic word of several fortunes for the requests.
    for (const auto& [w, id] : rec.Ids) {
      std::set<int64_t> docs;
      for (const auto& o : rec.Occurrences[id]) docs.insert(o.DocId);
      // In cp1251 the bytes from 0xC0 up are Cyrillic letters, one byte each, so the size is a
      // count of letters. The set counts a document once however often the word occurs in it, and
      // three documents are enough for the note's check that more than one is found. If no word
      // fits, word_ stays empty and the test that uses it stops.
      if (w.size() >= 5 && static_cast<unsigned char>(w[0]) >= 0xC0 && docs.size() >= 3) {
        word_ = core::AnsiToUtf8(w);
        break;
      }
    }
    // Every document dated, a day apart.
    std::string dates;
    // Document ids start at 1: k = 0 gives document 1 on 1 May 2022 and k = 19 gives document 20
    // on 20 May. A higher id therefore means a later date, which the historical note test relies
    // on. The day is 1 + k, so the sample must not outgrow the month.
    for (size_t k = 0; k < files.size(); ++k) {
      idx::TDopValue v;
      v.F = core::EncodeDateTime(2022, 5, 1 + static_cast<int>(k), 9, 0, 0, 0);
      dates += idx::EncodeDopSingleRecord('D', static_cast<int64_t>(k) + 1, v);
    }
    // The number 61 in the file name, the FEAT_TYPE=61,DT,D line added below and the
    // DocDateFeatTypes=DT setting belong together: the setting names the type, the description
    // line ties that name to the number, and the number picks the file.
    folder_->Write("idx/IDX_1/" + idx::DopIndFileName(61), dates);
    std::string descr = core::testing::ReadFile(index + "/idx_descr.txt");
    folder_->Write("idx/IDX_1/idx_descr.txt", descr + "FEAT_TYPE=61,DT,D\n");
    // The feature-name index the query language finds typed terms in.
    const std::string feats = folder_->Dir() + "/idx/FEATS";
    fs::create_directories(feats + "/g1");
    // The map upper-cases the names and hands them to the writer in ascending byte order, each
    // once. Words that differ only in case collapse into one name, which keeps the id of the last.
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : ids_) upper[core::AnsiUpperCaseN(w)] = id;
    idx::TFeatNameFileWriter w(feats + "/g1/" + idx::kFeatIdxNameFile, false);
    for (const auto& [name, id] : upper) w.Add(10, id, name);
    w.Finish(feats + "/g1/feat_idx_name.spg");
    // LAST must name the folder g1 created above, where the name index was written.
    folder_->Write(std::string("idx/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
    fs::create_directories(folder_->Dir() + "/sq");
    // The index, the dates and the feature names are all on disk before the settings are written
    // and the process starts, so the server finds them complete.
    const int port = folder_->WriteIni("ThreadCount=2\nSaveQueryPath=" + folder_->Dir() +
                                       "/sq\nDocDateFeatTypes=DT\n");
    server_ = new TServerProcess(*folder_, port);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
  }
  static void TearDownTestSuite() {
    // The process goes first, while the folder it works in still exists.
    delete server_;
    delete folder_;
  }
  static httplib::Result Get(const std::string& target) { return server_->Client().Get(target); }
  // The tests expect 0: python3 exits with another status when an assert fails or the JSON does
  // not parse, and xmllint does so for XML that is not well-formed.
  static int Check(const std::vector<std::string>& args) { return testing::RunWait(args); }
  // Puts an answer into the shared folder and returns the path for a checking program's command
  // line.
  static std::string File(const std::string& name, const std::string& body) {
    return folder_->Write(name, body);
  }

  static TServerFolder* folder_;
  static TServerProcess* server_;
  static std::map<std::string, int32_t> ids_;
  static inline std::string word_;
};
TServerFolder* SimilarRouteTest::folder_ = nullptr;
TServerProcess* SimilarRouteTest::server_ = nullptr;
std::map<std::string, int32_t> SimilarRouteTest::ids_;

TEST_F(SimilarRouteTest, SimilarRequestFormsAndErrorElements) {
  // lem_max_cnt=5 is what the script counts: five /LEM= terms in the request text and five entries
  // in feats_info.
  auto j = Get("/get_similar_doc_req?doc_ids=3&lem_max_cnt=5&show=json");
  ASSERT_TRUE(j);
  EXPECT_EQ("application/json; charset=UTF-8", j->get_header_value("Content-Type"));
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                      "assert d['data'].count('/LEM=')==5, d\n"
                      "assert len(d['feats_info'])==5 and d['data_other']=='', d\n",
                      File("s.json", j->body)}))
      << j->body;

  // 4294967297 is 2^32 + 1; cut to 32 bits it would be 1, a document that exists, so the error
  // shows the id is kept whole. The html case expects the XML error element under the text/html
  // type.
  struct Case {
    std::string query, type, want;
  } cases[] = {
      {"doc_ids=-5&show=xml", "text/xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>Unknown document id: -5</error>"},
      {"doc_ids=4294967297&show=json", "application/json; charset=UTF-8",
       "{\"error\":\"Unknown document id: 4294967297\"}"},
      {"doc_ids=&show=html", "text/html",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>No document id in doc_ids</error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Get("/get_similar_doc_req?" + c.query);
    ASSERT_TRUE(r);
    // Errors travel in the body, under the ordinary success status.
    EXPECT_EQ(200, r->status);
    EXPECT_EQ(c.type, r->get_header_value("Content-Type"));
    EXPECT_EQ(c.want, r->body);
  }
  auto x = Get("/get_similar_doc_req?doc_ids=-5&show=xml");
  ASSERT_TRUE(x);
  // The comparison above fixes the text; xmllint confirms that a parser accepts it.
  EXPECT_EQ(0, Check({"/usr/bin/xmllint", "--noout", File("e.xml", x->body)})) << x->body;
}

TEST_F(SimilarRouteTest, SimilarKeywordOfTheUserLanguageFindsTheDocumentFirst) {
  // A soft OR of half of the document's strong lemmas: these short
  // documents share that much with themselves only.
  for (const char* keyword : {"/SIMILAR=\"3\"", "/ПОДОБНЫЕ_ДОК=\"3\"", "/SIMILAR=«3»"}) {
    SCOPED_TRACE(keyword);
    // Quotes, slashes and UTF-8 letters have to be percent-encoded to survive in the query string.
    // With doccnt=5 a page has room for more, so a count of 1 comes from the match and not from
    // the page size.
    auto r = Get("/?reqtext=" + UrlEncode(keyword) + "&show=xml&doccnt=5");
    ASSERT_TRUE(r);
    EXPECT_NE(std::string::npos, r->body.find("<doclist count=\"1\"")) << r->body;
    EXPECT_NE(std::string::npos, r->body.find("<doc id=\"3\" ")) << r->body;
  }
  // Another document finds itself first, then one sharing half its words.
  auto seven = Get("/?reqtext=" + UrlEncode("/SIMILAR=\"7\"") + "&show=xml&doccnt=5");
  ASSERT_TRUE(seven);
  // Equal positions mean that the first doc element is the one with id 7. They would also be equal
  // if neither text occurred, so the next check makes sure that 7 is really there.
  EXPECT_EQ(seven->body.find("<doc id="), seven->body.find("<doc id=\"7\" ")) << seven->body;
  EXPECT_TRUE(XmlIds(seven->body).count(7)) << seven->body;
  // No document: no term, nothing found, no error.
  auto none = Get("/?reqtext=" + UrlEncode("/SIMILAR=\"999\"") + "&show=xml");
  ASSERT_TRUE(none);
  EXPECT_NE(std::string::npos, none->body.find("fullcount=\"0\"")) << none->body;
}

TEST_F(SimilarRouteTest, HistoricalNoteTakesACyrillicRequestAsDecoded) {
  const std::string word = word_;
  // Without a suitable word the request would be empty and the checks below would mean nothing.
  ASSERT_FALSE(word.empty());
  auto r = Get("/historical_note?date_delta=0.1&req=" + UrlEncode("/LEM=\"" + word + "\""));
  ASSERT_TRUE(r);
  EXPECT_EQ("application/json; charset=UTF-8", r->get_header_value("Content-Type"));
  // The script gets the word as its second argument and compares the echoed request with it, so a
  // wrong decoding shows up. The ids must fall from high to low, which is newest first given how
  // the documents were dated. They are compared as numbers, since as text "9" would sort above
  // "10".
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                      "assert d['req']=='/LEM=\"'+sys.argv[2]+'\"', d['req']\n"
                      "assert d['count']>1 and d['count']==d['find_full_count'], d\n"
                      "dates=[i['doc_id'] for i in d['items']]\n"
                      "assert dates==sorted(dates,key=int,reverse=True), dates\n",
                      File("h.json", r->body), word}))
      << r->body;
  // Without a date type the object says why nothing was searched.
  auto n = Get("/historical_note?date_feat_type=NOPE&req=" + UrlEncode("/LEM=\"" + word + "\""));
  ASSERT_TRUE(n);
  // The key itself ends in a colon, and the message ends in a line feed.
  EXPECT_EQ(0, Check({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                      "assert d['count']==0 and d['items']==[], d\n"
                      "assert d['build_info:']=='DateFeatType not defined!\\n', d\n",
                      File("n.json", n->body)}))
      << n->body;
}

}  // namespace
}  // namespace server
