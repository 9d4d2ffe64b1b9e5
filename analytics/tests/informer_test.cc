// Informers over a real collection written from the sample documents: two
// lemma indexes (different ids, shared feature numbers, ranks that differ per
// document) with a date and a source value index, and a term index. Counts
// are checked against a recount from what the writer wrote; XML goes through
// xmllint, JSON through python3.
#include "analytics/informer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::testing::TempDir;
using idx::test_support::TTestIndexRecord;

// The test writer and the descriptor lines in Write use these numbers, but Lem() and the raw
// requests spell them out as "$10_" and "$20_", and Write appends "FEAT_TYPE=40" and
// "FEAT_TYPE=41" as text. Changing a constant here means changing those strings too.
constexpr int32_t kLem = 10, kTerm = 20, kDate = 40, kSrc = 41;

// The result lies in 1..200, so it fits a byte and is never 0. std::hash gives the same value for
// the same word within one run, which is all that is needed: the writer and the recount both call
// this function in the same process.
uint8_t RankOf(const std::string& word, int64_t doc) {
  return static_cast<uint8_t>(1 + (std::hash<std::string>{}(word) + 7 * doc) % 200);
}

// Noon on one of four days, 1 to 4 January 2020, so many documents share a date and the counts per
// date rise above one. Document 1002 gives 1002 % 4 = 2, which is 3 January 12:00.
core::TDateTime DocDate(int64_t doc) { return core::EncodeDate(2020, 1, 1) + doc % 4 + 0.5; }

// Rows of an XML informer: feat_id -> cnt.
std::vector<std::pair<int64_t, int64_t>> XmlRows(const std::string& xml) {
  // The pattern takes a negative feat_id because value rows carry -1, and [^>]* keeps the search
  // for cnt inside the same tag. Rows stay in output order, which the ordering checks rely on.
  std::vector<std::pair<int64_t, int64_t>> out;
  static const std::regex re("<item feat_id=\"(-?\\d+)\"[^>]* cnt=\"(\\d+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back({std::stoll((*it)[1]), std::stoll((*it)[2])});
  return out;
}

// Returns the name attributes in output order and still XML-escaped, so expected values must be
// written escaped too. Callers pair them by index with XmlRows, which works only when the request
// has show_name=1. The space before name in the pattern keeps out attributes whose names merely
// end that way.
std::vector<std::string> XmlNames(const std::string& xml) {
  std::vector<std::string> out;
  static const std::regex re(" name=\"([^\"]*)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

// Fixture that writes one collection per suite and keeps its own account of what went in: which
// documents hold each lemma and term, and the date and source of each document. Tests open a fresh
// searcher over the shared folder, run an informer and compare the answer with a recount from
// these maps.
class InformerTest : public ::testing::Test {
 protected:
  // One record passes through both lemma writes and lem_ids_ is taken after the second. Document
  // ids tell the indexes apart: the first stays below 1000, the second starts at 1001 and the
  // terms at 5001. Word() and the tests that list ids by range depend on this spacing.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    TTestIndexRecord rec;
    rec.FeatType = kLem;
    rec.FeatTypeName = "LEM";
    // The writer stores ranks from the same function the tests sum up later, so expected rank
    // totals need no reading back from the index.
    rec.DocRankOf = [](const std::string& w, idx::TDocId d) { return RankOf(w, d); };
    const auto a = collection::testing::SampleFiles("fortunes", 60);
    const auto b = collection::testing::SampleFiles("debian-faq", 20);
    Write("main/IDX_0", a, rec);
    rec.FirstDocId = 1001;
    Write("main/IDX_1", b, rec);
    lem_ids_ = rec.Ids;
    // Terms: another id range, a type of its own.
    TTestIndexRecord terms;
    terms.FeatType = kTerm;
    terms.FeatTypeName = "TERM";
    terms.FirstDocId = 5001;
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_2",
                                      collection::testing::SampleFiles("fortunes", 10), terms);
    term_ids_ = terms.Ids;
    for (const auto& [id, occ] : terms.Occurrences)
      for (const auto& o : occ) term_docs_[id].insert(o.DocId);
  }
  // Writes one lemma index with a date and a source value file beside it. The index comes first
  // because WriteTestIndex fills the Occurrences and DocLengths that the rest of the method reads.
  // The document sets absorb an occurrence seen twice, so a word repeated in a document still
  // counts once.
  static void Write(const std::string& folder, const std::vector<std::string>& files,
                    TTestIndexRecord& rec) {
    const std::string dir = *dir_ / folder;
    idx::test_support::WriteTestIndex(dir, files, rec);
    for (const auto& [id, occ] : rec.Occurrences)
      for (const auto& o : occ) lem_docs_[id].insert(o.DocId);
    std::string dates, srcs;
    for (const auto& [doc, len] : rec.DocLengths) {
      idx::TDopValue dv;
      dv.F = DocDate(doc);
      dv.Rank = doc % 7 == 0 ? 0 : 1;  // a value without rank is not counted
      // Document 14 gets a date record in the file but with rank 0, so it has no entry here. Date
      // recounts must therefore check that a document is present before reading its date.
      if (dv.Rank) date_of_[doc] = dv.F;
      dates += idx::EncodeDopSingleRecord('D', doc, dv);
      idx::TDopValue sv;
      // Sources run from 1 to 3 and every document has one: document 1001 gives 1 + 1001 % 3 = 3.
      sv.I = 1 + doc % 3;
      sv.Rank = 1;
      src_of_[doc] = sv.I;
      srcs += idx::EncodeDopSingleRecord('S', doc, sv);
    }
    dir_->Write(folder + "/" + idx::DopIndFileName(kDate), dates);
    dir_->Write(folder + "/" + idx::DopIndFileName(kSrc), srcs);
    // The letters D and S must agree with those passed to EncodeDopSingleRecord above, and the
    // numbers with the file names made from kDate and kSrc.
    collection::testing::AppendDescr(dir, {"FEAT_TYPE=40,DATE,D,", "FEAT_TYPE=41,SRC,S,"});
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    // Runs before each test, and create_directories accepts a tree that already exists, so
    // repeating it does no harm.
    fs::create_directories(*dir_ / "prog/BROMMEL/RUBRICATORS");
  }
  // Each call builds a new searcher over the same folder. Settings and files that a searcher
  // should pick up, such as a rubricator file, have to be in place before the call.
  std::unique_ptr<TManyNearSearcher> Open() {
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (*dir_ / "sq"));
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               *dir_ / "main", *dir_ / "prog");
  }
  // at() throws for an unknown word, including the empty string Word() returns when nothing fits,
  // so a missing sample word fails the test instead of querying a made-up id.
  static std::string Lem(const std::string& w) { return "$10_" + std::to_string(lem_ids_.at(w)); }
  // A lemma of both indexes held by at least n documents.
  static std::string Word(size_t n, size_t skip = 0) {
    // Words are tried in map order. The size test comes first so that begin() and rbegin() are not
    // read on an empty set, and since the sets are ordered these two show whether the word occurs
    // on both sides of 1000: documents {3, 17, 1004} qualify for n = 3. skip-- is reached only by
    // words that passed the rest, so Word(8) and Word(8, 1) are two different qualifying words.
    for (const auto& [w, id] : lem_ids_)
      if (lem_docs_[id].size() >= n && *lem_docs_[id].begin() < 1000 &&
          *lem_docs_[id].rbegin() > 1000 && skip-- == 0)
        return w;
    return {};
  }
  void CheckValueInformers();
  static std::string Exec(TManyNearSearcher& ns, const std::vector<std::string>& lines) {
    return ExecInformer(ns, collection::testing::Lines(lines), nullptr);
  }
  // Converts the CP1251 answer to UTF-8 before saving, because both XML without an encoding
  // declaration and JSON are read as UTF-8. Any tool name but "xmllint" runs the script under
  // python3 with the file as sys.argv[1]; 0 means the tool accepted it.
  static int Check(const std::string& tool, const std::string& name, const std::string& body,
                   const std::string& script = "") {
    const std::string fn = dir_->Write(name, core::AnsiToUtf8(body));
    if (tool == "xmllint") return collection::testing::Run({"/usr/bin/xmllint", "--noout", fn});
    return collection::testing::Run({"/usr/bin/python3", "-c", script, fn});
  }

  static TempDir* dir_;
  static std::map<std::string, int32_t> lem_ids_, term_ids_;
  // Feature id to the documents holding it. The lemma map spans both lemma indexes, so the size of
  // a set is also the collection's document count for that lemma.
  static std::map<int32_t, std::set<int64_t>> lem_docs_, term_docs_;
  // Only documents whose date was written with a rank; src_of_ below covers every document of the
  // lemma indexes.
  static std::map<int64_t, double> date_of_;
  static std::map<int64_t, int64_t> src_of_;
};
TempDir* InformerTest::dir_;
std::map<std::string, int32_t> InformerTest::lem_ids_, InformerTest::term_ids_;
std::map<int32_t, std::set<int64_t>> InformerTest::lem_docs_, InformerTest::term_docs_;
std::map<int64_t, double> InformerTest::date_of_;
std::map<int64_t, int64_t> InformerTest::src_of_;

// The query is a single lemma, so its documents are exactly that lemma's set, and everything the
// informer should report can be recounted from the fixture's maps.
TEST_F(InformerTest, LemmaInformerCountsAndRanksEqualARecount) {
  auto ns = Open();
  const std::string w = Word(8);
  ASSERT_FALSE(w.empty());
  const std::set<int64_t>& docs = lem_docs_[lem_ids_[w]];
  // Recount: per lemma, the documents of the query holding it and the sum
  // of its ranks there.
  std::map<int64_t, int64_t> cnt;
  std::map<int64_t, double> rnk;
  for (const auto& [word, id] : lem_ids_)
    for (int64_t d : lem_docs_[id])
      if (docs.count(d)) {
        ++cnt[id];
        rnk[id] += RankOf(word, d);
      }

  // informer_trim=0 keeps the rare lemmas, so the number of rows can be compared with the full
  // recount.
  const std::string xml = Exec(*ns, {"informer_ft=LEM", "reqtext=" + Lem(w), "informer_trim=0"});
  const auto rows = XmlRows(xml);
  // Fatal on purpose: the calls to rows.front() below need a non-empty list.
  ASSERT_EQ(cnt.size(), rows.size()) << xml.substr(0, 500);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(cnt[rows[i].first], rows[i].second) << rows[i].first;
    if (i > 0) {
      EXPECT_GE(rows[i - 1].second, rows[i].second);
    }
  }
  // The queried word is in every document of the query, and no lemma can be in more, so its count
  // is the highest and stands in the first row.
  EXPECT_EQ(static_cast<int64_t>(docs.size()), rows.front().second);  // the word itself
  EXPECT_EQ(0, Check("xmllint", "inf.xml", xml));
  EXPECT_NE(std::string::npos, xml.find("<informer feat_type=\"LEM\" use_query=\"\" cnt=\"" +
                                        std::to_string(rows.size()) + "\">"));

  // The records themselves.
  core::TDocIdList ids;
  for (int64_t d : docs) ids.Add(d);
  core::TIntegerList types;
  types.Add(kLem);
  const auto inf = CreateInformer(*ns, ids, types, 0, 100, 3'000'000, false, false);
  ASSERT_EQ(1u, inf.size());
  ASSERT_EQ(static_cast<int32_t>(cnt.size()), inf[0].Count);
  for (const auto& it : inf[0].Item) {
    EXPECT_EQ(cnt[it.ConcId], it.Cnt);
    EXPECT_DOUBLE_EQ(rnk[it.ConcId], it.Rnk);
    // Dividing by the count plus 2 pulls the average down for rare lemmas: a rank sum of 800 over
    // 8 documents gives 800 / 10 = 80.
    EXPECT_DOUBLE_EQ(it.Rnk / (it.Cnt + 2), it.Med);
    EXPECT_EQ(3'000'000, it.Dvd);  // no collection frequencies: the full count
    // 800 x 3 million does not wrap: a small positive weight.
    const double rm = it.Rnk * it.Med;
    EXPECT_GT(it.P1, 0);
    // 2.4e9 is 800 x 3'000'000, which is above the 32-bit signed maximum of 2'147'483'647. With a
    // rank sum of 800 and Med 80, rm is 64000 and the weight is about 0.00107; a wrapped product
    // would turn it negative.
    EXPECT_NEAR(40 * rm / (rm + 2.4e9), it.P1, 1e-12);
    // Depends only on Dvd, so it is the same for every item here, about -0.295.
    EXPECT_NEAR(1 - 0.2 * std::log10(3e6), it.P3, 1e-12);
  }

  // With collection frequencies, the collection's document counts.
  const auto col = CreateInformer(*ns, ids, types, 0, 100, 50, false, true);
  for (const auto& it : col[0].Item)
    EXPECT_EQ(static_cast<int64_t>(lem_docs_[it.ConcId].size()), it.Dvd) << it.ConcId;

  // max_cnt keeps the best rows; JSON parses and carries the total.
  const std::string json =
      Exec(*ns, {"informer_ft=LEM", "reqtext=" + Lem(w), "show=json", "max_cnt=3", "show_name=1"});
  EXPECT_EQ('\n', json.front());  // one type, not wrapped: an empty first line
  EXPECT_EQ(0, Check("python3", "inf.json", json,
                     "import json,sys\n"
                     "d=json.load(open(sys.argv[1]))\n"
                     "assert d['total']==3 and len(d['rows'])==3, d\n"
                     "assert all(r['name'] for r in d['rows'])\n"))
      << json;
}

// The types are added in descending order so that the sorting shows, and the results follow the
// sorted list: lemmas first, then terms. Ids 1 to 60 belong to the first lemma index alone.
TEST_F(InformerTest, TrimmingAndTypeOrder) {
  auto ns = Open();
  core::TDocIdList ids;
  for (int64_t d = 1; d <= 60; ++d) ids.Add(d);
  core::TIntegerList types;
  types.Add(kTerm);
  types.Add(kLem);
  const auto inf = CreateInformer(*ns, ids, types, 0, 100, 60, true, false);
  ASSERT_EQ(2u, inf.size());
  EXPECT_EQ(10, types[0]);  // the caller's list is sorted
  EXPECT_EQ(20, types[1]);
  // Other types: by count only; at most 50 kept, 16 always, then while
  // the count reaches 4.5.
  const auto& items = inf[0].Item;
  ASSERT_GE(items.size(), 16u);
  EXPECT_LE(items.size(), 50u);
  // The loop stops one short, so the last kept item may fall below 4.5. With 20 items it checks
  // indexes 16 to 18, and with exactly 16 it checks none.
  for (size_t i = 16; i + 1 < items.size(); ++i) EXPECT_GE(items[i].DvdRnk, 4.5) << i;
  for (size_t i = 1; i < items.size(); ++i) EXPECT_GE(items[i - 1].Cnt, items[i].Cnt);
  // A type with nothing to show still has its place in the result, so positions in inf keep
  // matching positions in types.
  EXPECT_TRUE(inf[1].Item.empty());  // no terms in these documents
}

TEST_F(InformerTest, TermInformerAndUncountedTerms) {
  auto ns = Open();
  core::TDocIdList ids;
  // These ten ids are the whole term index, which is why Dvd can be compared with the full
  // document set of each term.
  for (int64_t d = 5001; d <= 5010; ++d) ids.Add(d);
  core::TIntegerList types;
  types.Add(kTerm);
  const auto inf = CreateInformer(*ns, ids, types, 0, 7, 10, false, false);
  // Without this the loops below would pass on an empty list without checking anything.
  ASSERT_FALSE(inf[0].Item.empty());
  for (const auto& it : inf[0].Item) {
    EXPECT_EQ(static_cast<int64_t>(term_docs_[it.ConcId].size()), it.Dvd);
    EXPECT_TRUE(std::isfinite(it.DvdRnk));
  }
  // The order is compared in single precision: two values that differ only beyond what a float
  // holds count as equal and may come in either order.
  for (size_t i = 1; i < inf[0].Item.size(); ++i)
    EXPECT_GE(static_cast<float>(inf[0].Item[i - 1].DvdRnk),
              static_cast<float>(inf[0].Item[i].DvdRnk));
  // A term the collection does not count: 0 for the informer, an error for
  // the strict lookup.
  EXPECT_EQ(0, ns->GetCountedTermDocs(999999, 0));
  EXPECT_THROW(ns->GetDocCountForFeat(kTerm, 999999, 0), core::Exception);
  // The HTML rows of terms carry the two "t" buttons, others do not.
  const std::string html =
      Exec(*ns, {"informer_ft=TERM", "reqtext=$20_" + std::to_string(term_ids_.begin()->second),
                 "show=html"});
  EXPECT_NE(std::string::npos, html.find("informer-add-t-btn\" ft=\"DATE\""));
  const std::string lem_html =
      Exec(*ns, {"informer_ft=LEM", "reqtext=" + Lem(Word(3)), "show=html"});
  EXPECT_EQ(std::string::npos, lem_html.find("informer-add-t-btn"));
  EXPECT_EQ(0u, lem_html.find("<table class=\"informer-tbl\">\n<tr><td width=\"1%\">"));
}

TEST_F(InformerTest, ValueInformersCountDatesAndSources) {
  // The values the collection object keeps and the value files walked
  // (none kept) give the same answers.
  for (const size_t max_rows : {collection::kDopValueTableMaxRows, size_t{0}}) {
    SCOPED_TRACE(max_rows);
    // A static setting, so it is changed before CheckValueInformers opens its searcher.
    TManyNearSearcher::TEST_SetDopValueTableMaxRows(max_rows);
    CheckValueInformers();
  }
  // Puts the default back for the tests that follow. A failed ASSERT inside CheckValueInformers
  // only returns from that method, so this line is still reached.
  TManyNearSearcher::TEST_SetDopValueTableMaxRows(collection::kDopValueTableMaxRows);
}

// Recounts dates and sources over the documents of one lemma, then compares them with the answers
// for both value types. It runs once per table setting and opens its own searcher each time.
void InformerTest::CheckValueInformers() {
  auto ns = Open();
  const std::string w = Word(8);
  const std::set<int64_t>& docs = lem_docs_[lem_ids_[w]];
  std::map<std::string, int64_t> dates;
  std::map<int64_t, int64_t> srcs;
  for (int64_t d : docs) {
    // The presence check leaves out documents whose date has no rank and also keeps operator[]
    // from adding a zero date to the shared map. Document 1 is counted under "2020.01.02
    // 12:00:00".
    if (date_of_.count(d)) ++dates[core::FormatDateTime("yyyy.mm.dd hh:nn:ss", date_of_[d])];
    ++srcs[src_of_[d]];
  }
  // The default doc_cnt asks for the value informer.
  const std::string xml = Exec(*ns, {"informer_ft=DATE", "reqtext=" + Lem(w), "show_name=1"});
  std::map<std::string, int64_t> got;
  const auto rows = XmlRows(xml);
  const auto names = XmlNames(xml);
  ASSERT_EQ(rows.size(), names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Date rows all carry feat_id -1, so the label is the only key that tells them apart.
    got[names[i]] = rows[i].second;
    EXPECT_EQ(-1, rows[i].first);
  }
  EXPECT_EQ(dates, got) << xml;
  EXPECT_EQ(0, Check("xmllint", "date.xml", xml));

  // reg_mask filters labels; a pathological expression ends, keeping nothing
  // it cannot decide.
  const std::string one =
      Exec(*ns, {"informer_ft=DATE", "reqtext=" + Lem(w), "show_name=1", "reg_mask=01\\.02 "});
  // The mask is an expression with an escaped dot, and its trailing space ties it to the end of
  // the day part, so of the labels here only those of 2 January can match.
  for (const std::string& n : XmlNames(one)) EXPECT_NE(std::string::npos, n.find("01.02 "));
  // The nested repeats make a backtracking matcher try a vast number of splits. The answer is not
  // examined; the check is that the call comes back without throwing.
  Exec(*ns, {"informer_ft=DATE", "reqtext=" + Lem(w), "reg_mask=(.*.*)*(x+x+)+y"});

  const std::string src = Exec(*ns, {"informer_ft=SRC", "reqtext=" + Lem(w), "doc_cnt=5000"});
  std::map<int64_t, int64_t> got_src;
  // For sources the row's feat_id is the value itself, 1 to 3, so no names are needed.
  for (const auto& [id, n] : XmlRows(src)) got_src[id] = n;
  EXPECT_EQ(srcs, got_src) << src;

  // A small doc_cnt takes the informer path over the best documents.
  const std::string few = Exec(*ns, {"informer_ft=SRC", "reqtext=" + Lem(w), "doc_cnt=100"});
  EXPECT_TRUE(XmlRows(few).empty()) << few;  // the value type has no features
}

// Writes a rubricator file, saves a query and checks that each rubric's row counts the documents
// its own query shares with the saved one. It then replaces a rubric's saved file to see that the
// stored id is dropped and the query run again.
TEST_F(InformerTest, RubricatorInformerCountsSavedDocumentsPerRubric) {
  const std::string a = Word(8), b = Word(5, 1), c = Word(5, 2);
  // Must be written before Open(), which loads it. The third rubric asks for an id no document
  // has, so no row is expected for it, and the last block is never closed.
  dir_->Write("prog/BROMMEL/RUBRICATORS/topics.rbr",
              core::Cp("junk line\n<rubricator name=\"Темы\">\n<item name=\"Первая\">" + Lem(b) +
                       "</item>\n<item name=\"Вторая 'R&D'\">" + Lem(c) +
                       "</item>\n<item name=\"Пустая\">$10_999999</item>\n</rubricator>\n"
                       "<rubricator name=\"LEM\">\n<item name=\"x\">y</item>\n</rubricator>\n"
                       "<rubricator name=\"open\">\n"));
  auto ns = Open();
  ASSERT_EQ(1u, ns->ExtFtRubricators.size());  // a type name and an open block are skipped
  // Saves the documents of the first word; the returned id is what use_query refers to in the
  // requests below.
  const std::string saved = GetExecQueryId(*ns, Lem(a), false, {});
  // Size of the overlap between a word's documents and those of the saved query: {1, 2, 5} against
  // {2, 5, 9} gives 2. The inner count() on a set is 0 or 1.
  auto both = [&](const std::string& x) {
    int64_t n = 0;
    for (int64_t d : lem_docs_[lem_ids_[x]]) n += lem_docs_[lem_ids_[a]].count(d);
    return n;
  };
  const std::string xml =
      Exec(*ns, {core::Cp("informer_ft=ТЕМЫ"), "use_query=" + saved, "show_name=1", "multy=1"});
  EXPECT_EQ(0, Check("xmllint", "rubr.xml", xml)) << xml;
  // The keys hold XML entities because XmlNames returns attribute text as it stands in the output.
  std::map<std::string, int64_t> want{{core::Cp("Первая"), both(b)},
                                      {core::Cp("Вторая &apos;R&amp;D&apos;"), both(c)}};
  // A rubric that shares no document with the saved query has no row, so it must leave the
  // expected map as well.
  std::erase_if(want, [](const auto& p) { return p.second == 0; });
  std::map<std::string, int64_t> got;
  const auto rows = XmlRows(xml);
  const auto names = XmlNames(xml);
  for (size_t i = 0; i < rows.size(); ++i) got[names[i]] = rows[i].second;
  EXPECT_EQ(want, got) << xml;

  // The rubric ids are kept; a file made anew under the same name is not
  // taken for the rubric's query.
  collection::TExtRubricator* r = ns->FindExtFtRubricator(core::Cp("ТЕМЫ"));
  ASSERT_NE(nullptr, r);
  // Taken as a copy, since the rubricator's own Id is expected to change later in the test.
  const std::string id0 = r->SQ[0].Id;
  ASSERT_TRUE(collection::IsQueryId(id0));
  Exec(*ns, {core::Cp("informer_ft=ТЕМЫ"), "use_query=" + saved});
  EXPECT_EQ(id0, r->SQ[0].Id);
  const std::string fn = collection::SavedQueryFile(ns->FSaveQueryPath, id0);
  fs::copy_file(collection::SavedQueryFile(ns->FSaveQueryPath, saved), fn + ".new");
  fs::rename(fn + ".new", fn);
  // The same XML as before means the rubric's query was run again, and the changed id after it
  // shows that a new result was stored.
  EXPECT_EQ(xml, Exec(*ns, {core::Cp("informer_ft=ТЕМЫ"), "use_query=" + saved, "show_name=1",
                            "multy=1"}));
  EXPECT_NE(id0, r->SQ[0].Id);

  // Lower case names no rubricator; HTML labels are escaped.
  EXPECT_EQ("", Exec(*ns, {core::Cp("informer_ft=Темы"), "use_query=" + saved}));
  const std::string html =
      Exec(*ns, {core::Cp("informer_ft=ТЕМЫ"), "use_query=" + saved, "show=html"});
  // The row exists only when the second rubric shares a document with the saved query, which
  // depends on the sample words.
  if (both(c) > 0) {
    EXPECT_NE(std::string::npos, html.find(core::Cp(">Вторая &#39;R&amp;D&#39;</td>"))) << html;
  }
  EXPECT_NE(std::string::npos, html.find(core::Cp("ft=\"ТЕМЫ\"")));
}

TEST_F(InformerTest, BadParametersGiveCleanAnswers) {
  auto ns = Open();
  const std::string w = Word(5);
  // With no known type the answer is an empty string, while multy=1 still returns its wrapper
  // element with nothing inside.
  EXPECT_EQ("", Exec(*ns, {"informer_ft=\"<&", "reqtext=" + Lem(w)}));
  EXPECT_EQ("<informers>\n</informers>\n",
            Exec(*ns, {"informer_ft=\"<&", "reqtext=" + Lem(w), "multy=1"}));
  // A known type next to a hostile name: attributes and JSON keys escaped.
  const std::string xml = Exec(*ns, {"informer_ft=LEM,\"a\"\"<&'\",x", "reqtext=" + Lem(w)});
  EXPECT_EQ(0, Check("xmllint", "bad.xml", xml)) << xml;
  EXPECT_NE(std::string::npos,
            xml.find("feat_type=\"LEM,&quot;a&quot;&quot;&lt;&amp;&apos;&quot;,x\""));
  const std::string json = Exec(
      *ns, {"informer_ft=SLF,\"LEM\"", "reqtext=" + Lem(w), "show=json", "multy=1", "max_cnt=2"});
  // The quoted "LEM" resolves to the same type as the bare name, and SLF contributes no key, so
  // the object has a single entry.
  EXPECT_EQ(0, Check("python3", "bad.json", json,
                     "import json,sys\n"
                     "d=json.load(open(sys.argv[1]))\n"
                     "assert list(d)==['LEM'] and d['LEM']['total']==2, d\n"))
      << json;
  // use_query that is no id: no documents, not a path.
  const std::string none = Exec(*ns, {"informer_ft=LEM", "use_query=../x\"<"});
  EXPECT_TRUE(XmlRows(none).empty());
  EXPECT_EQ(0, Check("xmllint", "none.xml", none)) << none;
  // One type named twice gives one informer.
  const std::string twice = Exec(*ns, {"informer_ft=LEM,LEM", "reqtext=" + Lem(w)});
  // The attribute repeats the list as requested, while the missing wrapper element shows that a
  // single informer was made.
  EXPECT_EQ(0u, twice.find("<informer feat_type=\"LEM,LEM\""));
  EXPECT_EQ(std::string::npos, twice.find("<informers>"));
}

// A value stays in the table only if every query visited has it, and its frequency is the sum over
// the queries. The test covers missing parameters, gaps in the query numbers, the JSON and HTML
// forms and the path for date values.
TEST_F(InformerTest, MultiInformerKeepsValuesCommonToAllQueries) {
  auto ns = Open();
  const std::string a = Word(8), b = Word(8, 1);
  EXPECT_EQ(
      "{\"total\": 0, \"rows\": []}",
      GetMultyInformer(*ns, collection::testing::Lines({"textreq_0=" + Lem(a)}), nullptr, nullptr));
  EXPECT_EQ(
      "{\"total\": 0, \"rows\": []}",
      GetMultyInformer(*ns, collection::testing::Lines({"feattypeid=x", "textreq_0=" + Lem(a)}),
                       nullptr, nullptr));
  // Lemmas of the documents of each query; common ones with summed counts.
  std::map<int64_t, int64_t> ca, cb;
  for (const auto& [word, id] : lem_ids_)
    for (int64_t d : lem_docs_[id]) {
      // Adding 0 still creates the entry, so both maps end up with every lemma that has documents,
      // and the filter below has to test for counts above zero.
      ca[id] += lem_docs_[lem_ids_[a]].count(d);
      cb[id] += lem_docs_[lem_ids_[b]].count(d);
    }
  std::string want;
  // Builds "id:freq," pairs for lemmas found by both queries: 3 documents in one and 5 in the
  // other give "id:8,". The trailing comma leaves an empty piece that the script skips.
  for (const auto& [id, n] : ca)
    if (n > 0 && cb[id] > 0) want += std::to_string(id) + ":" + std::to_string(n + cb[id]) + ",";
  // Queries 0 and 5 are both visited; 11 is, 13 after a gap is not.
  const std::string json = GetMultyInformer(
      *ns,
      collection::testing::Lines({"feattypeid=10", "show=json", "textreq_0=" + Lem(a),
                                  "textreq_5= " + Lem(b) + " ", "textreq_13=$10_999999"}),
      nullptr, nullptr);
  const std::string fn = dir_->Write("multy.json", json);
  // textreq_13 matches nothing, so visiting it would empty the table and fail this comparison. The
  // spaces around textreq_5 must not change its result either.
  EXPECT_EQ(0,
            collection::testing::Run({"/usr/bin/python3", "-c",
                                      "import json,sys\n"
                                      "d=json.load(open(sys.argv[1]))\n"
                                      "want=dict((int(k),int(v)) for k,v in (x.split(':') for x in "
                                      "sys.argv[2].split(',') if x))\n"
                                      "got=dict((r['id'],r['freq']) for r in d['rows'])\n"
                                      "assert got==want, (got,want)\n"
                                      "f=[r['freq'] for r in d['rows']]\n"
                                      "assert f==sorted(f,reverse=True) and d['total']==len(f)\n",
                                      fn, want}))
      << json;
  // A query 11 that finds nothing empties the table.
  const std::string empty = GetMultyInformer(
      *ns,
      collection::testing::Lines({"feattypeid=10", "show=json", "textreq_0=" + Lem(a),
                                  "textreq_11=$10_999999", "max_cnt=5"}),
      nullptr, nullptr);
  // The space after the brace sets this apart from the fixed answer given when feattypeid is
  // missing or not a number.
  EXPECT_NE(std::string::npos, empty.find("{ \"total\": 0,")) << empty;
  // max_cnt cuts; HTML lands in the page.
  const std::string html =
      GetMultyInformer(*ns,
                       collection::testing::Lines({"feattypeid=10", "textreq_0=" + Lem(a),
                                                   "textreq_1=" + Lem(b), "max_cnt=5"}),
                       nullptr, [] { return std::string("<html><search_result/></html>"); });
  // The table takes the place of the search_result tag in the page text that the callback returns.
  EXPECT_EQ(0u, html.find("<html><table class=\"res-tbl\">"));
  size_t rows = 0;
  // Counts rows by their opening tags; starting at p + 1 moves past the match just found. Five
  // rows need at least five lemmas common to both queries.
  for (size_t p = html.find("<tr><td>"); p != std::string::npos; p = html.find("<tr><td>", p + 1))
    ++rows;
  EXPECT_EQ(5u, rows) << html;
  // Dates on the value path: labels common to both queries.
  const std::string dates =
      GetMultyInformer(*ns,
                       collection::testing::Lines({"feattypeid=40", "show=json",
                                                   "textreq_0=" + Lem(a), "textreq_1=" + Lem(b)}),
                       nullptr, nullptr);
  // All dates written by the fixture fall on 1 to 4 January 2020, so this prefix fits whichever
  // day the two queries share.
  EXPECT_NE(std::string::npos, dates.find("\"name\": \"2020.01.0")) << dates;
}

// An ampersand that already begins a complete entity is left alone, so escaped text is not escaped
// twice. "&#x;" has no digits and is therefore no entity, and a lone "&" at the end of the text is
// escaped as well.
TEST(InformerHtml, LabelsAreEscapedKeepingEntities) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b>c", "a&lt;b&gt;c"}, {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
      {"R&D", "R&amp;D"},       {"&amp; &lt; &#39; &#x;", "&amp; &lt; &#39; &amp;#x;"},
      {"&", "&amp;"},

  };
  for (const auto& c : cases) EXPECT_EQ(c.out, HtmlLabel(c.in)) << c.in;
}

}  // namespace
}  // namespace analytics
