// The search over a real four-index collection written from the sample
// documents (ids 1.., 1001.., 2001.., 3001.., shared feature numbers): result
// lists, worker threads, saved queries, filters, deleted documents, the full
// document list and request errors.
#include "query/execute.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/pack_int.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace query {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::testing::TempDir;
using idx::test_support::TTestIndexRecord;

// The rank stays the printed text, so comparing rows checks the exact output and not a parsed
// number.
struct Row {
  int64_t id;
  std::string rank;
  bool operator==(const Row&) const = default;
};

// Takes the rows in the order they are printed. The pattern needs id and rank to be the first two
// attributes, in that order.
std::vector<Row> Rows(const std::string& xml) {
  std::vector<Row> out;
  static const std::regex re("<doc id=\"(\\d+)\" rank=\"([^\"]*)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back({std::stoll((*it)[1]), (*it)[2]});
  return out;
}

std::string Attr(const std::string& xml, const std::string& name) {
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(xml, m, re) ? m[1].str() : std::string("<none>");
}

// The records of a hexadecimal full document list: (id, rank x 1000).
std::vector<std::pair<int64_t, int64_t>> FullList(const std::string& text) {
  const size_t b = text.find("<full_doc_list>"), e = text.find("</full_doc_list>");
  EXPECT_NE(std::string::npos, b);
  if (b == std::string::npos) return {};
  // 15 is the length of the opening tag. Two hex digits make one byte.
  const std::string hex = text.substr(b + 15, e - b - 15);
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_GE(bytes.size(), 4u);
  // The list opens with its record count as four bytes, lowest first: 14 00 00 00 is 20 records.
  // The casts to unsigned char stop bytes from 0x80 up from being sign-extended into the higher
  // ones.
  const int32_t count = static_cast<int32_t>(
      static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
      static_cast<unsigned char>(bytes[2]) << 16 | static_cast<unsigned char>(bytes[3]) << 24);
  std::vector<std::pair<int64_t, int64_t>> out;
  const char* p = bytes.data() + 4;
  const char* end = bytes.data() + bytes.size();
  int64_t id = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Each id is stored as the difference from the one before: 3, 2, 996 reads as 3, 5, 1001.
    // Every read moves p on, so all four fields must be read in this order even where the value is
    // dropped.
    id += idx::ReadPackInt64FromBuff(p, end);
    idx::ReadPackInt64FromBuff(p, end);  // window position
    idx::ReadPackInt64FromBuff(p, end);  // window length
    out.emplace_back(id, idx::ReadPackInt64FromBuff(p, end));
  }
  // The records must use up the bytes exactly; a left-over or a shortfall means the count or the
  // layout is off.
  EXPECT_EQ(p, end);
  return out;
}

// The four indexes are written once and shared by all tests of the suite, which only read them.
// What varies is the searcher: each test opens its own with the settings it needs. The expected
// answers come from docs_, filled while the indexes are written, and not from a search.
class ExecuteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto files = collection::testing::SampleFiles("fortunes", 160);
    TTestIndexRecord rec;
    for (int i = 0; i < 4; ++i) {
      // Forty files go into each index, so index 2 holds documents 2001 to 2040. The gaps between
      // the ranges let a test tell from an id which index it came from.
      rec.FirstDocId = 1 + 1000 * i;
      std::vector<std::string> part(files.begin() + 40 * i, files.begin() + 40 * (i + 1));
      idx::test_support::WriteTestIndex(*dir_ / ("main/IDX_" + std::to_string(i)), part, rec);
      // A word can occur many times in one document; the set keeps the document once, as a result
      // list does.
      for (const auto& [feat, occ] : rec.Occurrences)
        for (const auto& o : occ) docs_[feat].insert(o.DocId);
    }
    // Taken after the last index, when the shared rec has numbered the words of all four.
    ids_ = rec.Ids;
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    fs::create_directories(*dir_ / "prog/BROMMEL");
    // Saved queries of an earlier test must not be found by the next one.
    fs::remove_all(*dir_ / "sq");
  }
  // Each entry of extra is one "Name=value" line of the settings, added after the saved query
  // folder.
  std::unique_ptr<TManyNearSearcher> Open(std::vector<std::string> extra = {}) {
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (*dir_ / "sq"));
    for (const auto& l : extra) ini.Add(l);
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 20,
                                               *dir_ / "main", *dir_ / "prog");
  }
  // Names the word by its feature number, so the search does not depend on how query text is
  // parsed. A word that is not in the collection, such as the empty result of Word, throws in
  // at().
  static std::string Term(const std::string& word) {
    return "$30_" + std::to_string(ids_.at(word));
  }
  static const std::set<int64_t>& DocsOf(const std::string& word) {
    return docs_.at(ids_.at(word));
  }
  // A word held by at least min_docs documents in every index.
  static std::string Word(size_t min_docs) {
    // min_docs is counted over the whole collection, while each index needs just one document with
    // the word. The first match in map order wins, so the choice is repeatable, but two different
    // bounds may give the same word.
    for (const auto& [w, id] : ids_) {
      const auto& d = docs_[id];
      if (d.size() < min_docs) continue;
      bool all = true;
      for (int i = 0; i < 4; ++i)
        all =
            all && d.lower_bound(1000 * i) != d.end() && *d.lower_bound(1000 * i) < 1000 * i + 999;
      if (all) return w;
    }
    return {};
  }
  // The parameters live in a member because TExecArgs keeps only a pointer to them. The list is
  // cleared first so that nothing carries over from the previous call. The first document number
  // is passed twice, as a parameter and as DocBegNum: "doc_beg_num=6" sets 6, and without it the
  // list starts at 1.
  std::string Run(TManyNearSearcher& ns, const std::string& q,
                  const std::vector<std::string>& params, const std::string& show = "xml") {
    params_.Clear();
    for (const auto& p : params) params_.Add(p);
    TExecArgs a;
    a.Query = q;
    a.ShowFlag = show;
    a.ParamSL = &params_;
    a.DocBegNum = 1;
    for (const auto& p : params)
      if (p.rfind("doc_beg_num=", 0) == 0) a.DocBegNum = std::stoi(p.substr(12));
    return Execute(ns, a);
  }

  static TempDir* dir_;
  static std::map<int32_t, std::set<int64_t>> docs_;
  static std::map<std::string, int32_t> ids_;
  core::TStringList params_;
};
TempDir* ExecuteTest::dir_;
std::map<int32_t, std::set<int64_t>> ExecuteTest::docs_;
std::map<std::string, int32_t> ExecuteTest::ids_;

TEST_F(ExecuteTest, XmlListHoldsThePageOfTheDocumentsThatHoldTheWord) {
  auto ns = Open();
  const std::string w = Word(20);
  ASSERT_FALSE(w.empty());
  // The collection has 160 documents, so a page of 1000 is the whole result and can be compared
  // with docs_ as a set.
  const std::string out = Run(*ns, Term(w), {"doccnt=1000"});
  // rfind with position 0 tests for a prefix: it can match only at the very start.
  EXPECT_EQ(0u, out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doclist count=\"", 0));
  EXPECT_NE(std::string::npos, out.find("\n</doclist>\n"));
  const auto rows = Rows(out);
  std::set<int64_t> found;
  for (const Row& r : rows) found.insert(r.id);
  EXPECT_EQ(DocsOf(w), found);
  EXPECT_EQ(std::to_string(DocsOf(w).size()), Attr(out, "fullcount"));
  EXPECT_EQ(std::to_string(rows.size()), Attr(out, "count"));
  // Without save_query the attribute is left out altogether.
  EXPECT_EQ("<none>", Attr(out, "query_id"));

  // Pages cut the same ranked list.
  const auto page1 = Rows(Run(*ns, Term(w), {"doccnt=5"}));
  // Numbers start at 1, so 6 with a page of 5 means rows 6 to 10, which are indexes 5 to 9 of the
  // full list. Word(20) ensures both pages are full.
  const auto page2 = Rows(Run(*ns, Term(w), {"doccnt=5", "doc_beg_num=6"}));
  ASSERT_EQ(5u, page1.size());
  ASSERT_EQ(5u, page2.size());
  EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + 5), page1);
  EXPECT_EQ(std::vector<Row>(rows.begin() + 5, rows.begin() + 10), page2);
  // Beyond the last document: no rows, the full count stays.
  const std::string past = Run(*ns, Term(w), {"doccnt=5", "doc_beg_num=100000"});
  EXPECT_EQ("0", Attr(past, "count"));
  EXPECT_EQ(std::to_string(DocsOf(w).size()), Attr(past, "fullcount"));
  // Nothing found.
  const std::string none = Run(*ns, "$30_999999", {});
  EXPECT_EQ("0", Attr(none, "count"));
  EXPECT_EQ("0", Attr(none, "fullcount"));
  EXPECT_TRUE(Rows(none).empty());
}

TEST_F(ExecuteTest, JsonRowsCarryTheSameDocuments) {
  auto ns = Open();
  const std::string w = Word(10);
  const std::string xml = Run(*ns, Term(w), {"doccnt=7"});
  const std::string json = Run(*ns, Term(w), {"doccnt=7"}, "json");
  // Here query_id is present but empty when nothing is saved, where the XML form omits it.
  EXPECT_EQ(0u, json.rfind("{\"fullcount\":" + std::to_string(DocsOf(w).size()) +
                               ", \"query_id\":\"\", \"total\":",
                           0));
  std::vector<Row> rows;
  static const std::regex re("\\{\"id\":\"(\\d+)\",\"rank\":\"([^\"]*)\",\"zone\":\"0\"");
  for (std::sregex_iterator it(json.begin(), json.end(), re), end; it != end; ++it)
    rows.push_back({std::stoll((*it)[1]), (*it)[2]});
  EXPECT_EQ(Rows(xml), rows);
  // The comma stands at the start of each following row, not at the end of the row before.
  EXPECT_NE(std::string::npos, json.find("\n,{\"id\""));
  EXPECT_NE(std::string::npos, json.find("\n]\n}\n"));
}

TEST_F(ExecuteTest, WorkersGiveTheCallingThreadsResult) {
  auto one = Open();
  auto four = Open({"OneUserThreadCount=4"});
  auto two = Open({"OneUserThreadCount=2", "OneUserThreadTimeoutOpen=1"});
  const std::string q = "OR(" + Term(Word(30)) + ", " + Term(Word(5)) + ")";
  // The small page makes the threads' partial lists compete for ten places; the large one takes
  // everything. Comparing rows covers ids, printed ranks and order, so ties too must come out the
  // same with and without workers.
  for (const std::string cnt : {"doccnt=10", "doccnt=1000"}) {
    SCOPED_TRACE(cnt);
    const std::string a = Run(*one, q, {cnt});
    EXPECT_EQ(Rows(a), Rows(Run(*four, q, {cnt})));
    EXPECT_EQ(Rows(a), Rows(Run(*two, q, {cnt})));
    EXPECT_EQ(Attr(a, "fullcount"), Attr(Run(*four, q, {cnt}), "fullcount"));
  }
}

TEST_F(ExecuteTest, AWorkersReadErrorBecomesTheRequestsError) {
  // A collection of its own: one posting file is cut short once it is open.
  TempDir d;
  TTestIndexRecord rec;
  int32_t feat = 0;
  const auto files = collection::testing::SampleFiles("fortunes", 40);
  for (int i = 0; i < 4; ++i) {
    rec.FirstDocId = 1 + 1000 * i;
    std::vector<std::string> part(files.begin() + 10 * i, files.begin() + 10 * (i + 1));
    idx::test_support::WriteTestIndex(d / ("main/IDX_" + std::to_string(i)), part, rec);
    if (i == 2) feat = rec.Occurrences.begin()->first;  // a word of the spoilt index
  }
  fs::create_directories(d / "prog/BROMMEL");
  core::TStringList ini, conn;
  ini.Add("OneUserThreadCount=4");
  conn.Add("KEX=localhost:1");
  TManyNearSearcher ns(d / "prog/Vostrel.ini", ini, conn, 20, d / "main", d / "prog");
  const std::string q = "$30_" + std::to_string(feat);
  {
    // Overwritten in place: the open searcher reads the new bytes.
    const std::string fn = d / "main/IDX_2/idx_feat_docs.dat";
    // The junk has the file's own length, so only the contents change and not the size.
    const std::string junk(fs::file_size(fn), '\xFF');
    // "r+b" writes into the existing file. "wb" would cut it to nothing first, and replacing the
    // file by a new one could leave the open searcher on the old bytes.
    FILE* f = std::fopen(fn.c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  const std::string out = Run(ns, q, {});
  // One bad index fails the whole request: the answer is the error alone, not a list of what the
  // other three indexes found.
  EXPECT_NE(std::string::npos, out.find("<error message=\"")) << out;
  EXPECT_EQ(std::string::npos, out.find("<doclist"));
}

TEST_F(ExecuteTest, SavedQueryRestrictsTheNextSearch) {
  for (const std::string threads : {"0", "3"}) {
    SCOPED_TRACE(threads);
    // Each round starts with an empty folder, so the file checks below see only what this round
    // saved.
    fs::remove_all(*dir_ / "sq");
    auto ns = Open({"OneUserThreadCount=" + threads});
    const std::string a = Word(20), b = Word(5);
    // The page is three documents, but all the hits are saved. The check against the full
    // intersection below would fail if only the page were kept.
    const std::string saved = Run(*ns, Term(a), {"save_query=1", "doccnt=3"});
    const std::string qid = Attr(saved, "query_id");
    ASSERT_TRUE(collection::IsQueryId(qid)) << saved;
    EXPECT_EQ(12u, qid.size());
    // Without workers one file holds the whole result. With them there is one numbered part for
    // each index, so three threads still leave four files, .0 to .3.
    if (threads == "0") {
      EXPECT_TRUE(fs::exists(*dir_ / ("sq/sq" + qid + ".tmp")));
    } else {
      for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(fs::exists(*dir_ / ("sq/sq" + qid + "." + std::to_string(i) + ".tmp")));
    }
    // The expected answer is worked out from docs_: documents that hold both words.
    std::set<int64_t> both;
    for (int64_t id : DocsOf(b))
      if (DocsOf(a).count(id)) both.insert(id);
    const std::string r = Run(*ns, Term(b), {"use_query=" + qid, "doccnt=1000"});
    std::set<int64_t> got;
    for (const Row& row : Rows(r)) got.insert(row.id);
    EXPECT_EQ(both, got);
    EXPECT_EQ(std::to_string(both.size()), Attr(r, "fullcount"));
    // A value that names no saved query gives nothing, never a path.
    for (const std::string bad : {"../x", "123", "12a"}) {
      SCOPED_TRACE(bad);
      // Not an error and not an unrestricted search: the full count is 0 although the word itself
      // has hits.
      EXPECT_EQ("0", Attr(Run(*ns, Term(b), {"use_query=" + bad}), "fullcount"));
    }
  }
}

TEST_F(ExecuteTest, DeletedDocumentsLeaveListsCountsAndSavedParts) {
  const std::string w = Word(20);
  const std::vector<int64_t> all(DocsOf(w).begin(), DocsOf(w).end());
  // The first, middle and last hits fall at both ends of the id range and inside it. Word(20)
  // guarantees that they are three different documents.
  const std::vector<int64_t> gone{all[0], all[all.size() / 2], all.back()};
  std::string bytes;
  // The file is a plain run of 8-byte ids, lowest byte first: 1001 (0x3E9) becomes E9 03 followed
  // by six zero bytes.
  for (int64_t id : gone)
    for (int b = 0; b < 8; ++b)
      bytes += static_cast<char>((static_cast<uint64_t>(id) >> (8 * b)) & 0xFF);
  const std::string minus = dir_->Write("minus.dat", bytes);
  for (const std::string threads : {"0", "4"}) {
    SCOPED_TRACE(threads);
    auto ns = Open({"MinusDocsFile=" + minus, "OneUserThreadCount=" + threads});
    const std::string out = Run(*ns, Term(w), {"doccnt=1000", "save_query=1"});
    EXPECT_EQ(std::to_string(all.size() - 3), Attr(out, "fullcount"));
    for (const Row& r : Rows(out)) EXPECT_EQ(gone.end(), std::find(gone.begin(), gone.end(), r.id));
    const std::string qid = Attr(out, "query_id");
    // Reads the saved result back through the collection's own reader, which has to hide whether
    // it lies in one file or in four parts. The count after the loop shows that no other document
    // was lost along with the deleted ones.
    auto saved = collection::GetSaveQueryReader(*ns, qid, nullptr);
    int32_t n = 0;
    for (saved->First(); !saved->Eof(); saved->Next(0), ++n)
      EXPECT_EQ(gone.end(), std::find(gone.begin(), gone.end(), saved->GetCurrDoc()->DocId));
    EXPECT_EQ(static_cast<int32_t>(all.size() - 3), n);
  }
}

TEST_F(ExecuteTest, RequestErrorsAndKeys) {
  auto ns = Open();
  const std::string w = Word(20);
  // The sum case is about overflow: 2147483000 + 1000 is 2147484000, above the 32-bit limit of
  // 2147483647, though each value alone fits. A page size that is no number is not an error and
  // still gives a list.
  struct Case {
    std::vector<std::string> params;
    std::string error;  // empty: a list
  } cases[] = {
      {{"doccnt=-1"}, "Error doccnt: -1"},
      {{"doc_beg_num=0"}, "Error doc_beg_num: 0"},
      {{"doc_beg_num=2147483000", "doccnt=1000"}, "Error doc_beg_num + doccnt"},
      {{"doccnt=abc"}, ""},
      {{"orderby=77"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    const std::string out = Run(*ns, Term(w), c.params);
    if (c.error.empty()) {
      EXPECT_NE(std::string::npos, out.find("<doclist")) << out;
    } else {
      // Compares only the start of the message, since the closing quote is not part of the
      // pattern.
      EXPECT_NE(std::string::npos, out.find("<error message=\"" + c.error)) << out;
    }
  }
  // An unknown order type keeps the rank order.
  EXPECT_EQ(Rows(Run(*ns, Term(w), {})), Rows(Run(*ns, Term(w), {"orderby=77"})));
  // The minimum rank with a comma.
  const auto ranks = Rows(Run(*ns, Term(w), {"doccnt=1000"}));
  // Both decimal marks must be understood. If "0,5" were read as 0, the two lists would differ
  // whenever a hit ranks below 0.5.
  const std::string cut = Run(*ns, Term(w), {"doccnt=1000", "min_wt=0,5"});
  const std::string cut_dot = Run(*ns, Term(w), {"doccnt=1000", "min_wt=0.5"});
  EXPECT_EQ(Rows(cut), Rows(cut_dot));
  for (const Row& r : Rows(cut)) EXPECT_GE(std::stod(r.rank), 0.5);
}

TEST_F(ExecuteTest, FullDocumentList) {
  auto ns = Open();
  const std::string w = Word(20);
  // A limit far above the collection's size asks for every hit, while doccnt still sets the
  // visible page.
  const std::string all = Run(*ns, Term(w), {"getfull=200000", "doccnt=3"});
  const auto full = FullList(all);
  ASSERT_EQ(DocsOf(w).size(), full.size());
  EXPECT_EQ(3u, Rows(all).size());  // the top list is not enlarged
  int64_t prev = 0;
  for (const auto& [id, rank] : full) {
    // Strictly rising ids also rule out a document listed twice.
    EXPECT_GT(id, prev);
    EXPECT_TRUE(DocsOf(w).count(id));
    prev = id;
  }
  // A short list: the best documents re-sorted by id.
  const std::string ten = Run(*ns, Term(w), {"getfull=10", "doccnt=10"});
  const auto short_list = FullList(ten);
  ASSERT_EQ(10u, short_list.size());
  // With both limits at 10, the full list and the page must name the same documents; only their
  // order differs, so they are compared as sets.
  std::set<int64_t> best;
  for (const Row& r : Rows(ten)) best.insert(r.id);
  std::set<int64_t> listed;
  for (const auto& p : short_list) listed.insert(p.first);
  EXPECT_EQ(best, listed);
  // The second pass keeps the minimum rank.
  const auto cut = FullList(Run(*ns, Term(w), {"getfull=200000", "min_wt=0.9"}));
  // The list stores the rank times 1000, so a minimum of 0.9 is 900 here.
  for (const auto& [id, rank] : cut) EXPECT_GE(rank, 900);
  // Makes sure the limit really removed something; otherwise the loop above would prove little.
  EXPECT_LT(cut.size(), full.size());
}

TEST_F(ExecuteTest, SaveToBaseAnswersNothing) {
  auto ns = Open();
  TExecArgs a;
  core::TStringList p;
  a.Query = Term(Word(5));
  a.ParamSL = &p;
  // With this flag the caller gets an empty string, neither a list nor an error.
  a.SaveToBase = true;
  EXPECT_EQ("", Execute(*ns, a));
}

TEST_F(ExecuteTest, ExportModeSavesThePageAndAnswersTheStatus) {
  auto ns = Open();
  const std::string w = Word(5);
  // An ordinary search gives the expected page first: three documents from the second on, each to
  // be saved as its id plus ".htm".
  const std::string list = Run(*ns, Term(w), {"doccnt=3", "doc_beg_num=2"});
  std::vector<std::string> want;
  static const std::regex re("<doc id=\"(\\d+)\"");
  for (std::sregex_iterator it(list.begin(), list.end(), re), end; it != end; ++it)
    want.push_back((*it)[1].str() + ".htm");
  ASSERT_EQ(3u, want.size()) << list;
  TExecServices sv;
  sv.DocTextExport = [](int64_t id, int32_t zone) {
    return "text of " + std::to_string(id) + " zone " + std::to_string(zone);
  };
  for (const std::string show : {"xml", "json", "html"}) {
    SCOPED_TRACE(show);
    core::TStringList p;
    p.Add("doccnt=3");
    TExecArgs a;
    a.Query = Term(w);
    a.ShowFlag = show;
    a.ParamSL = &p;
    // The parameter list holds only doccnt here, so the export takes its starting document from
    // this field.
    a.DocBegNum = 2;
    // A folder for each format keeps the listing below free of files from the other rounds.
    a.SaveDocFolder = "run_" + show;
    // The status is the same JSON text whichever format was asked for.
    EXPECT_EQ("{\"status\": \"OK\", \"errno\": 0}", Execute(*ns, a, &sv));
    const fs::path dir = *dir_ / ("prog/BROMMEL/SAVEDOC/" + a.SaveDocFolder);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names);
    // Dropping the four characters of ".htm" gives back the id: "17.htm" belongs to document 17.
    EXPECT_EQ("text of " + want[0].substr(0, want[0].size() - 4) + " zone 0",
              core::testing::ReadFile(dir / want[0]));
  }
  // Anything but one folder name is an error of the request, in the form
  // asked for, and nothing is made.
  struct Bad {
    std::string folder, show, start;
  } bad[] = {{"..", "xml", "<?xml"},
             {"../up", "json", "{\"error\": {\"message\": \"Error savefolder: ../up\"}}"},
             {"a/b", "xml", "<?xml"},
             {"a\\b", "json", "{\"error\""}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.folder);
    core::TStringList p;
    TExecArgs a;
    a.Query = Term(w);
    a.ShowFlag = b.show;
    a.ParamSL = &p;
    a.SaveDocFolder = b.folder;
    const std::string out = Execute(*ns, a, &sv);
    EXPECT_EQ(0u, out.find(b.start)) << out;
    EXPECT_NE(std::string::npos, out.find("Error savefolder")) << out;
  }
  // These are the places "../up" and "a/b" would have created, counted from the SAVEDOC folder.
  EXPECT_FALSE(fs::exists(*dir_ / "prog/BROMMEL/up"));
  EXPECT_FALSE(fs::exists(*dir_ / "prog/BROMMEL/SAVEDOC/a"));
  // Without the text view the mode is refused.
  core::TStringList p;
  TExecArgs a;
  a.Query = Term(w);
  a.ParamSL = &p;
  a.SaveDocFolder = "x";
  // Execute is called without services here, so there is nothing to fetch the document text with.
  EXPECT_NE(std::string::npos, Execute(*ns, a).find("Document export is not available"));
}

TEST_F(ExecuteTest, ClusterGroupingWritesNoXmlRows) {
  auto ns = Open({"OneUserThreadCount=4"});
  for (const std::string order : {"0", "1"}) {
    SCOPED_TRACE(order);
    const std::string out = Run(*ns, Term(Word(20)),
                                {"show_by_clust=1", "clust_doc_ft=30", "clust_doc_order=" + order});
    EXPECT_NE(std::string::npos, out.find("<doclist")) << out;
    // The list element is still written, but grouping leaves it without document rows in this
    // format.
    EXPECT_TRUE(Rows(out).empty());
  }
}

TEST_F(ExecuteTest, HtmlRowsWithoutAPage) {
  auto ns = Open();
  const std::string w = Word(20);
  // No page service: the rows and their frame alone.
  const std::string out = Run(*ns, Term(w), {"doccnt=4"}, "html");
  const std::regex row("<tr docid=\"(\\d+)\"");
  // A set, so the count of 4 below also shows that no document is repeated.
  std::set<int64_t> ids;
  for (std::sregex_iterator it(out.begin(), out.end(), row), end; it != end; ++it)
    ids.insert(std::stoll((*it)[1]));
  EXPECT_EQ(4u, ids.size()) << out;
  for (int64_t id : ids) EXPECT_TRUE(DocsOf(w).count(id)) << id;
  EXPECT_NE(std::string::npos, out.find("<table class=\"res-tbl\"><thead>"));
  EXPECT_NE(std::string::npos,
            out.find("<b class=\"full-doc-count\">" + std::to_string(DocsOf(w).size()) + "</b>"));
  // The time placeholder must not reach the reader, even with no page around the rows.
  EXPECT_EQ(std::string::npos, out.find("$TIME_INFO$"));
  // Only the rows, numbered on from the first asked for.
  const std::string rows =
      Run(*ns, Term(w), {"doccnt=2", "doc_beg_num=3", "only_table_rows=1"}, "html");
  EXPECT_EQ(0u, rows.rfind("<tr docid=", 0)) << rows;
  // Numbering follows the whole result and not the page: the first row of a page that starts at 3
  // is number 3.
  EXPECT_NE(std::string::npos, rows.find("<b class=\"rtd-num\">3</b>"));
  EXPECT_EQ(std::string::npos, rows.find("<table"));
  // A rank at the floor shows "0.01"; its title keeps the dot value.
  EXPECT_TRUE(std::regex_search(out, std::regex("title=\"[0-9.]+\">(<input[^>]*> )?0\\.\\d\\d")));
}

TEST_F(ExecuteTest, ClusterGroupingWritesHtmlClusterRows) {
  auto ns = Open();
  const std::string out =
      Run(*ns, Term(Word(20)),
          {"show_by_clust=1", "clust_doc_ft=30", "clust_doc_order=0", "doccnt=3"}, "html");
  // Counts the places where sub starts in the answer.
  auto count = [&out](const std::string& sub) {
    size_t n = 0;
    for (size_t p = out.find(sub); p != std::string::npos; p = out.find(sub, p + 1)) ++n;
    return n;
  };
  const size_t rows = count("<tr docid=");
  EXPECT_GE(rows, 1u) << out;
  // With grouping on, doccnt limits the clusters shown, one table row each, and not the documents
  // inside them.
  EXPECT_LE(rows, 3u);
  // Each cluster row carries exactly one block with its documents.
  EXPECT_EQ(rows, count("<div class=\"rtd-clust-doc-list\">"));
  EXPECT_NE(std::string::npos, out.find("<b class=\"rtd-id\">"));
  EXPECT_NE(std::string::npos, out.find(core::Cp("Показано кластеров: ")));
  // Documents without a cluster id stand alone under a title saying so.
  EXPECT_NE(std::string::npos, out.find("<div class=\"rtd-clust-doc-list-title\">" +
                                        core::Cp("документ без кластера")));
}

TEST_F(ExecuteTest, DocXmlInfoWeighsTheListedDocuments) {
  auto ns = Open();
  const std::vector<Row> found = Rows(Run(*ns, Term(Word(5)), {"doccnt=2"}));
  ASSERT_EQ(2u, found.size());
  const std::string a = std::to_string(found[0].id), b = std::to_string(found[1].id);
  core::TStringList p;
  // Junk, negative and too large ids are dropped; the order is the list's.
  p.Add("docs=" + b + ", x,-3, 99999999999 ," + a + ",999999");
  // The answer follows the order of the request, so b comes before the better-ranked a. The id
  // 999999 is well formed and stays, although the collection ends at 3040. Without a query no
  // document gets a weight.
  const std::string ids_only = GetDocXmlInfo(*ns, p, nullptr);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_info>\n<doc id=\"" + b +
                "\" />\n<doc id=\"" + a + "\" />\n<doc id=\"999999\" />\n</doc_info>",
            ids_only);
  // A query that finds the first only: its weight, no snippet service.
  p.Add("reqtext=/DOCID=\"" + a + "\"");
  p.Add("snip_max_len=50");
  // The same list now also carries a query, which matches only a. Document b is still listed but
  // without a weight, and the snippet is empty because no services are passed.
  const std::string out = GetDocXmlInfo(*ns, p, nullptr);
  EXPECT_NE(std::string::npos, out.find("<doc id=\"" + b + "\" />")) << out;
  EXPECT_TRUE(
      std::regex_search(out, std::regex("<doc id=\"" + a + "\" wt=\"[0-9.]+\" snip=\"\" />")))
      << out;
}

}  // namespace
}  // namespace query
