// The statistics over result sets (group-by report and value lists, feature
// sums, digest, feature documents, calendar) over a real two-index
// collection written from the sample documents, with value indexes beside
// it: a date per document, several integers for most documents, cluster ids
// for a few, and the first word of each document as a feature of the word
// type. Every answer is checked against a recount from the fixture's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "analytics/digest.h"
#include "analytics/exec_query.h"
#include "analytics/feat_docs.h"
#include "analytics/feat_sum.h"
#include "analytics/group_by.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/file_util.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using collection::testing::AppendDescr;
using collection::testing::SampleFiles;
using core::testing::TempDir;
using idx::test_support::TTestIndexRecord;

constexpr int32_t kDateType = 61, kNumType = 63, kClustType = 64;
using idx::TDocId;

// The weight of a word in a document, 1 to 250, varied by both.
uint8_t RankOf(const std::string& w, TDocId d) {
  return static_cast<uint8_t>(1 + (w.size() * 37 + static_cast<size_t>(d) * 11) % 250);
}

// A day of May 2016 and an hour for each document; every eleventh at 23:30.
core::TDateTime DateOf(int64_t id) {
  const int day = 1 + static_cast<int>(id % 5);
  if (id % 11 == 0) return core::EncodeDateTime(2016, 5, day, 23, 30, 0, 0);
  return core::EncodeDateTime(2016, 5, day, static_cast<int>(id * 7 % 24), 0, 0, 0);
}
// Three integers for most documents, none for every fourth.
std::vector<int32_t> NumsOf(int64_t id) {
  if (id % 4 == 0) return {};
  const int32_t b = static_cast<int32_t>(id % 3);
  return {b, b + 10, b + 20};
}

using Items = std::vector<std::pair<std::string, std::string>>;  // name, cnt

Items ParseItems(const std::string& xml, const std::string& root = "grouplist") {
  Items out;
  const size_t b = xml.find("<" + root), e = xml.find("</" + root + ">");
  if (b == std::string::npos || e == std::string::npos) return out;
  const std::string part = xml.substr(b, e - b);
  static const std::regex item(R"re(<item name="([^"]*)" cnt="([^"]*)")re");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), item); it != std::sregex_iterator();
       ++it)
    out.push_back({(*it)[1], (*it)[2]});
  return out;
}

std::string Attr(const std::string& xml, const std::string& name) {
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(xml, m, re) ? m[1].str() : std::string("<none>");
}

class GroupByTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    TTestIndexRecord rec;
    rec.FeatTypeKind = "S";  // the words' first-word value index
    rec.DocRankOf = [](const std::string& w, TDocId d) { return RankOf(w, d); };
    const std::vector<std::pair<std::string, std::pair<std::string, int>>> parts = {
        {"main/IDX_0", {"fortunes", 60}}, {"main/IDX_1", {"debian-faq", 20}}};
    for (const auto& [folder, sample] : parts) {
      rec.FirstDocId = folder == "main/IDX_0" ? 1 : 1001;
      const std::vector<std::string> files = SampleFiles(sample.first, sample.second);
      idx::test_support::WriteTestIndex(*dir_ / folder, files, rec);
      for (const auto& [id, list] : rec.Occurrences)
        occ_[id].insert(occ_[id].end(), list.begin(), list.end());
      std::string dates, nums, words;
      int64_t prev = 0;
      for (size_t i = 0; i < files.size(); ++i) {
        const int64_t id = rec.FirstDocId + static_cast<int64_t>(i);
        ids_.push_back(id);
        file_name_[id] = fs::path(files[i]).filename().string();
        idx::TDopValue v;
        v.F = DateOf(id);
        dates += idx::EncodeDopSingleRecord('D', id, v);
        std::vector<idx::TDopValue> vals;
        for (int32_t n : NumsOf(id)) {
          idx::TDopValue x;
          x.I = n;
          vals.push_back(x);
        }
        if (!vals.empty()) {
          nums += idx::EncodeDopMultiBlock('I', id - prev, vals);
          prev = id;
        }
        // The first word of the document, as the writer numbered it.
        const auto words_of = idx::test_support::SplitTestText(core::testing::ReadFile(files[i]));
        idx::TDopValue w;
        w.I = words_of.empty() ? 0 : rec.Ids.at(words_of.front().Word);
        first_word_[id] = words_of.empty() ? "" : words_of.front().Word;
        words += idx::EncodeDopSingleRecord('S', id, w);
      }
      dir_->Write(folder + "/" + idx::DopIndFileName(kDateType), dates);
      dir_->Write(folder + "/" + idx::DopIndFileName(kNumType), nums);
      // Cluster ids for the documents ending in 3: all dated on the 4th.
      std::string clust;
      int64_t prev_clust = 0;
      for (size_t i = 0; i < files.size(); ++i) {
        const int64_t id = rec.FirstDocId + static_cast<int64_t>(i);
        if (id % 10 != 3) continue;
        idx::TDopValue v;
        v.I = 7;
        clust += idx::EncodeDopMultiBlock('I', id - prev_clust, {v});
        prev_clust = id;
      }
      dir_->Write(folder + "/" + idx::DopIndFileName(kClustType), clust);
      dir_->Write(folder + "/" + idx::DopIndFileName(idx::test_support::kTestWordFeatType), words);
      AppendDescr(*dir_ / folder, {"FEAT_TYPE=61,DT,D", "FEAT_TYPE=62,PLAIN,",
                                   "FEAT_TYPE=63,NUM,MI", "FEAT_TYPE=64,CLU,MI"});
    }
    word_ids_ = rec.Ids;
    // The feature names, so that lists and expressions find words by name.
    fs::create_directories(*dir_ / "main/FEATS/g1");
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : word_ids_) upper[core::AnsiUpperCaseN(w)] = id;
    {
      idx::TFeatNameFileWriter names(*dir_ / "main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
      for (const auto& [w, id] : upper)
        names.Add(static_cast<uint16_t>(idx::test_support::kTestWordFeatType), id, w);
      names.Finish(*dir_ / "main/FEATS/g1/feat_idx_name.spg");
    }
    dir_->Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
    fs::create_directories(*dir_ / "prog/BROMMEL/Influence");
    fs::create_directories(*dir_ / "prog/BROMMEL/DIGEST");
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { TManyNearSearcher::TEST_SetFolderLockWaitMs(20); }

  std::unique_ptr<TManyNearSearcher> Open(const std::vector<std::string>& extra = {}) {
    core::TStringList ini, conn;
    for (const auto& l : extra) ini.Add(l);
    ini.Add("SaveQueryPath=" + (*dir_ / "sq"));
    ini.Add("DocZglField=TITLE");
    fs::create_directories(*dir_ / "sq");
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               *dir_ / "main", *dir_ / "prog");
  }
  static std::string Run(TManyNearSearcher& ns, const std::vector<std::string>& params) {
    core::TStringList p;
    for (const auto& l : params) p.Add(l);
    return ExecGroupBy(ns, p, nullptr);
  }
  static std::set<int64_t> DocsOf(const std::string& word) {
    std::set<int64_t> out;
    auto it = occ_.find(word_ids_.at(word));
    if (it != occ_.end())
      for (const auto& o : it->second) out.insert(o.DocId);
    return out;
  }
  // A word of both indexes held by many documents, as a query.
  static std::string Query(size_t min_docs, std::set<int64_t>* docs) {
    for (const auto& [w, id] : word_ids_) {
      const std::set<int64_t> d = DocsOf(w);
      if (d.size() >= min_docs && *d.begin() < 1000 && *d.rbegin() > 1000) {
        *docs = d;
        return "$30_" + std::to_string(id);
      }
    }
    return {};
  }
  static Items DayCounts(const std::set<int64_t>& docs) {
    std::map<int32_t, int> n;
    for (int64_t id : docs) ++n[static_cast<int32_t>(std::trunc(DateOf(id)))];
    Items out;
    for (const auto& [day, c] : n)
      out.push_back({core::FormatDateTime("yyyy.mm.dd", day), std::to_string(c)});
    return out;
  }

  static TempDir* dir_;
  static std::vector<int64_t> ids_;
  static std::map<int64_t, std::string> first_word_, file_name_;
  static std::map<int32_t, std::vector<idx::test_support::TTestOccurrence>> occ_;
  static std::map<std::string, int32_t> word_ids_;
};
TempDir* GroupByTest::dir_;
std::vector<int64_t> GroupByTest::ids_;
std::map<int64_t, std::string> GroupByTest::first_word_, GroupByTest::file_name_;
std::map<int32_t, std::vector<idx::test_support::TTestOccurrence>> GroupByTest::occ_;
std::map<std::string, int32_t> GroupByTest::word_ids_;

TEST_F(GroupByTest, WholeCollectionByDayHourNumberAndFeature) {
  auto ns = Open();
  const std::set<int64_t> all(ids_.begin(), ids_.end());
  const std::string days = Run(*ns, {"group_by=DT", "min_doc_rank=999"});
  EXPECT_EQ(0u, days.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<grouplist count=\"5\""))
      << days;
  EXPECT_EQ("0", Attr(days, "doccount"));  // the whole collection counts no documents
  EXPECT_EQ(DayCounts(all), ParseItems(days));
  EXPECT_EQ(std::string::npos, days.find("grouplistdata"));

  std::map<std::string, int> hours;
  for (int64_t id : ids_) ++hours[core::FormatDateTime("yyyy.mm.dd hh:00:00", DateOf(id))];
  Items want_hours;
  for (const auto& [h, c] : hours) want_hours.push_back({h, std::to_string(c)});
  EXPECT_EQ(want_hours, ParseItems(Run(*ns, {"group_by=DT", "with_time=1"})));
  EXPECT_EQ(DayCounts(all), ParseItems(Run(*ns, {"group_by=DT", "with_time=2"})));

  std::map<int32_t, int> nums;
  for (int64_t id : ids_)
    for (int32_t n : NumsOf(id)) ++nums[n];
  Items want_nums;
  for (const auto& [n, c] : nums) want_nums.push_back({std::to_string(n), std::to_string(c)});
  EXPECT_EQ(want_nums, ParseItems(Run(*ns, {"group_by=NUM"})));

  // Groups of a feature type are named by the feature, in number order.
  std::map<int32_t, int> words;
  for (int64_t id : ids_) ++words[word_ids_.at(first_word_.at(id))];
  Items want_words;
  for (const auto& [w, c] : words)
    for (const auto& [name, id] : word_ids_)
      if (id == w) want_words.push_back({name, std::to_string(c)});
  EXPECT_EQ(want_words, ParseItems(Run(*ns, {"group_by=SLF"})));
}

TEST_F(GroupByTest, QueryCountsEachDocumentOnceAndFiltersByRank) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  ASSERT_FALSE(q.empty());
  const std::string out = Run(*ns, {"group_by=NUM", "reqtext=" + q});
  EXPECT_EQ(std::to_string(docs.size()), Attr(out, "doccount"));
  std::map<int32_t, int> nums;
  for (int64_t id : docs)
    for (int32_t n : NumsOf(id)) ++nums[n];
  Items want;
  for (const auto& [n, c] : nums) want.push_back({std::to_string(n), std::to_string(c)});
  EXPECT_EQ(want, ParseItems(out));

  // Rank thresholds at the smallest rank and just above the largest: the
  // documents below still count in doccount but add no entries.
  std::map<int64_t, double> rank;
  for (auto r = GetExecQuery(*ns, q, 0, {}); !r->Eof(); r->Next(0))
    rank[r->GetCurrDoc()->DocId] = r->GetCurrDoc()->RankRes;
  double lo = 1e9, hi = 0;
  for (const auto& [id, r] : rank) lo = std::min(lo, r), hi = std::max(hi, r);
  const int32_t at_lo = static_cast<int32_t>(std::floor(lo * 100));
  const int32_t above_hi = static_cast<int32_t>(std::floor(hi * 100)) + 1;
  for (const auto& [threshold, kept] :
       {std::pair{at_lo, docs}, std::pair{above_hi, std::set<int64_t>{}}}) {
    SCOPED_TRACE(threshold);
    const std::string filtered =
        Run(*ns, {"group_by=DT", "reqtext=" + q, "min_doc_rank=" + std::to_string(threshold)});
    EXPECT_EQ(std::to_string(docs.size()), Attr(filtered, "doccount"));
    EXPECT_EQ(DayCounts(kept), ParseItems(filtered));
  }
}

TEST_F(GroupByTest, SavedQueryServesALaterCallAndTheValueLists) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  const std::string first = Run(*ns, {"group_by=DT", "reqtext=" + q, "save_query=1"});
  const std::string id = Attr(first, "query_id");
  ASSERT_TRUE(collection::IsQueryId(id)) << first;
  EXPECT_EQ(DayCounts(docs), ParseItems(first));

  const std::string second = Run(*ns, {"group_by=DT", "use_query=" + id});
  EXPECT_EQ("<none>", Attr(second, "query_id"));
  EXPECT_EQ(std::to_string(docs.size()), Attr(second, "doccount"));
  EXPECT_EQ(DayCounts(docs), ParseItems(second));

  // Value lists: sorted, equal pieces merged, a value no document carries
  // listed empty, a piece with a blank compared with it.
  const std::string vals =
      Run(*ns, {"group_by=DT", "use_query=" + id,
                "group_vals=2016.05.03,2016.05.02,1999.01.01,2016.05.03, 2016.05.02"});
  const Items items = ParseItems(vals, "vallist");
  std::map<std::string, std::set<int64_t>> by_day;
  for (int64_t d : docs) by_day[core::FormatDateTime("yyyy.mm.dd", DateOf(d))].insert(d);
  const Items want = {{" 2016.05.02", "0"},
                      {"1999.01.01", "0"},
                      {"2016.05.02", std::to_string(by_day["2016.05.02"].size())},
                      {"2016.05.03", std::to_string(by_day["2016.05.03"].size())}};
  EXPECT_EQ(want, items) << vals;
  EXPECT_EQ(std::to_string(by_day["2016.05.02"].size() + by_day["2016.05.03"].size()),
            Attr(vals, "doccount"));
  EXPECT_EQ("4", Attr(vals, "count"));
  static const std::regex doc_re(R"re(<doc id="(\d+)" rank="[0-9.]+" title="([^"]*)")re");
  std::set<int64_t> listed;
  const std::string day3 = vals.substr(vals.find("name=\"2016.05.03\""));
  for (auto it = std::sregex_iterator(day3.begin(), day3.end(), doc_re);
       it != std::sregex_iterator(); ++it) {
    listed.insert(std::stoll((*it)[1]));
    EXPECT_FALSE((*it)[2].str().empty());  // the stored title
  }
  EXPECT_EQ(by_day["2016.05.03"], listed);

  // By hour: a day alone matches nothing.
  const std::string hourly =
      Run(*ns, {"group_by=DT", "use_query=" + id, "with_time=1", "group_vals=2016.05.03"});
  EXPECT_EQ((Items{{"2016.05.03", "0"}}), ParseItems(hourly, "vallist"));
}

TEST_F(GroupByTest, BadInputsAnswerTheErrorForm) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  struct Case {
    std::vector<std::string> params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"group_by=PLAIN"}, "Error feat-type: PLAIN"},
      {{"group_by=NOSUCH", "reqtext=" + q}, "Error feat-type: NOSUCH"},
      {{"reqtext=" + q}, "Error feat-type: "},
      {{"group_by=DT", "use_query=123456"}, "saved query not found"},
      {{"group_by=DT", "use_query=../../etc"}, "saved query not found"},
      {{"group_by=DT", "reqtext=" + q, "doctype=1) OR($30_1"}, "Bad doctype: 1) OR($30_1"},
      {{"group_by=DT", "reqtext=" + q, "docclass=a"}, "Bad docclass: a"},
      {{"group_by=DT", "reqtext=" + q, "docclass=1,,2"}, "Bad docclass: 1,,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.back());
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"" + c.message + "\" />\n",
        Run(*ns, c.params));
  }
  // Integer lists pass into the query.
  const std::string ok = Run(*ns, {"group_by=DT", "reqtext=" + q, "doctype=1, -2,3"});
  EXPECT_NE(std::string::npos, ok.find("<grouplist")) << ok;
}

TEST_F(GroupByTest, FeatureExpressionsAndInfluenceNames) {
  auto ns = Open();
  const std::set<int64_t> all(ids_.begin(), ids_.end());
  // Unresolved features count nothing; one line is enough for the extended form.
  const std::string out = Run(*ns, {"group_by=DT",
                                    "feats=SLF=nosuchword\r\nlink(SLF=a, "
                                    "union(NOPE=b, SLF=c))\r\nno equals sign"});
  EXPECT_NE(std::string::npos, out.find("<grouplistdata>\n<grouplist count=\"5\""));
  EXPECT_NE(std::string::npos,
            out.find("<feat_list count=\"3\">\n<item name=\"SLF=nosuchword\" gr=\"0,0,0,0,0\"/>"))
      << out;
  EXPECT_NE(std::string::npos, out.find("</feat_list>\n</grouplistdata>\n"));
  EXPECT_EQ(DayCounts(all), ParseItems(out));
  // An influence list outside its folder is not read.
  core::testing::WriteFile(*dir_ / "prog/BROMMEL/x.lst", "fortune=5\n");
  EXPECT_EQ(DayCounts(all),
            ParseItems(Run(*ns, {"group_by=DT", "influence=../x", "influence_ft=SLF"})));
  // No groups: header and closing line, empty count lists.
  const std::string none = Run(*ns, {"feats=SLF=x", "new_format=1"});
  EXPECT_NE(std::string::npos, none.find("<grouplist count=\"0\" doccount=\"0\"")) << none;
  EXPECT_NE(std::string::npos, none.find("<item name=\"SLF=x\" gr=\"\"/>"));
}

TEST_F(GroupByTest, HtmlFormSitsInTheSearchPage) {
  auto ns = Open();
  core::TStringList p;
  p.Add("group_by=DT");
  p.Add("show=html");
  const std::string page = ExecGroupBy(*ns, p, nullptr);
  EXPECT_NE(std::string::npos, page.find("<p><table class=\"res-tbl\">\n<tr><td class=\"rth\">DT<"))
      << page.substr(0, 300);
  EXPECT_NE(std::string::npos, page.find("<tr><td class=\"rtd-id\">2016.05.01</td>"));
  EXPECT_EQ(std::string::npos, page.find("<search_result/>"));
  EXPECT_EQ("", p.Values("SaveQuery"));
  EXPECT_EQ(p.Count(), 3);  // the empty id line was appended

  core::TStringList bad;
  bad.Add("group_by=<b>");
  bad.Add("show=html");
  const std::string err = ExecGroupBy(*ns, bad, nullptr);
  EXPECT_NE(std::string::npos,
            err.find("<table><tr><td>Error: Error feat-type: &lt;b&gt;</td></tr></table>"));
  EXPECT_EQ(2, bad.Count());

  // Values the request names are escaped in both forms.
  std::set<int64_t> docs;
  const std::string id =
      Attr(Run(*ns, {"group_by=DT", "reqtext=" + Query(15, &docs), "save_query=1"}), "query_id");
  core::TStringList vals;
  vals.Add("group_by=DT");
  vals.Add("show=html");
  vals.Add("use_query=" + id);
  vals.Add("group_vals=<script>");
  const std::string html = ExecGroupBy(*ns, vals, nullptr);
  EXPECT_NE(std::string::npos, html.find("<b>&lt;script&gt;</b></td><td class=\"rtd-wt\">0<"));
  EXPECT_EQ(std::string::npos, html.find("<script>"));
  EXPECT_NE(std::string::npos, Run(*ns, {"group_by=DT", "use_query=" + id, "group_vals=a\"<"})
                                   .find("<item name=\"a&quot;&lt;\" cnt=\"0\">"));
}

TEST_F(GroupByTest, FeatureSumsRecountTheWordsOfTheResult) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  auto run = [&](const std::vector<std::string>& params) {
    core::TStringList p;
    for (const auto& l : params) p.Add(l);
    return ExecGetFeatSumInfo(*ns, p, nullptr);
  };
  // Every word of the result's documents with a rank of at least min:
  // documents of the result holding it, and the sum of its ranks in them.
  auto recount = [&](int min) {
    std::map<std::string, std::string> want;
    for (const auto& [w, id] : word_ids_) {
      const std::set<int64_t> in = DocsOf(w);
      int64_t n = 0, sum = 0;
      for (int64_t d : in)
        if (docs.count(d) && RankOf(w, d) >= min) ++n, sum += RankOf(w, d);
      if (n)
        want[std::to_string(id)] = " name=\"" + w + "\" freq=\"" + std::to_string(in.size()) +
                                   "\" sum_rank=\"" + std::to_string(sum) + "\" req_freq=\"" +
                                   std::to_string(n) + "\" />";
    }
    return want;
  };
  for (int min : {0, 120}) {
    SCOPED_TRACE(min);
    const auto want = recount(min);
    const std::string out =
        run({"feat_type=SLF", "reqtext=" + q, "min_feat_in_doc_rank=" + std::to_string(min)});
    EXPECT_EQ(0u, out.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feat_list count=\"" +
                           std::to_string(want.size()) + "\" doccount=\"" +
                           std::to_string(docs.size()) + "\" time=\""))
        << out.substr(0, 200);
    std::map<std::string, std::string> got;
    static const std::regex item_re(R"re(<item id="(\d+)"(.*)\n)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), item_re);
         it != std::sregex_iterator(); ++it)
      got[(*it)[1]] = (*it)[2];
    EXPECT_EQ(want, got);
    EXPECT_EQ(want.size(), static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) - 3);
  }

  // Feature ranks below the bar, an unknown type: no items, documents counted.
  for (const auto& params :
       {std::vector<std::string>{"feat_type=SLF", "reqtext=" + q, "min_feat_in_doc_rank=251"},
        std::vector<std::string>{"feat_type=NOPE", "reqtext=" + q}}) {
    const std::string none = run(params);
    EXPECT_NE(std::string::npos,
              none.find("<feat_list count=\"0\" doccount=\"" + std::to_string(docs.size()) + "\""))
        << none;
    EXPECT_EQ(std::string::npos, none.find("<item"));
  }
  // No query and a missing saved query: the empty list; a bad filter: the error.
  const std::string empty = run({"feat_type=SLF", "use_query=424242"});
  EXPECT_NE(std::string::npos, empty.find("\n<feat_list count=\"0\" doccount=\"0\" time=\""));
  EXPECT_EQ("</feat_list>\n", empty.substr(empty.size() - 13));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"Bad doctype: 1;2\" />\n",
            run({"feat_type=SLF", "reqtext=" + q, "doctype=1;2"}));
}

TEST_F(GroupByTest, ExpressionsAndInfluenceRecount) {
  auto ns = Open();
  // Three words of many documents of both indexes.
  std::vector<std::string> w;
  for (const auto& [word, id] : word_ids_) {
    const std::set<int64_t> d = DocsOf(word);
    if (d.size() >= 10 && d.size() < ids_.size() && *d.rbegin() > 1000) w.push_back(word);
    if (w.size() == 3) break;
  }
  ASSERT_EQ(3u, w.size());
  const std::set<int64_t> a = DocsOf(w[0]), b = DocsOf(w[1]), c = DocsOf(w[2]);
  std::map<int32_t, std::array<int, 2>> want;  // day: a; a and (b or c)
  for (int64_t id : ids_) {
    auto& g = want[static_cast<int32_t>(std::trunc(DateOf(id)))];
    g[0] += a.count(id);
    g[1] += a.count(id) && (b.count(id) || c.count(id));
  }
  std::string gr[2];
  for (const auto& [day, n] : want)
    for (int k = 0; k < 2; ++k) gr[k] += (gr[k].empty() ? "" : ",") + std::to_string(n[k]);
  const std::string upper = core::AnsiUpperCaseN(w[0]);
  const std::string feats = "SLF=" + upper + "\r\nLINK(SLF=" + w[0] + ", ,UNION(SLF=" + w[1] +
                            ",SLF=" + w[2] + ",SLF=nosuch))";
  const std::string out = Run(*ns, {"group_by=DT", "feats=" + feats});
  EXPECT_NE(std::string::npos, out.find("<item name=\"SLF=" + upper + "\" gr=\"" + gr[0] + "\"/>"))
      << out;
  EXPECT_NE(std::string::npos, out.find("\" gr=\"" + gr[1] + "\"/>\n</feat_list>")) << out;

  // Influence: documents weighed by their first word's weight in the list;
  // -1000, repeated and unknown names are skipped, the rest weigh 1.
  const std::string w1 = first_word_.at(1), w2 = first_word_.at(1001);
  ASSERT_NE(w1, w2);
  core::testing::WriteFile(*dir_ / "prog/BROMMEL/Influence/infl.lst",
                           w1 + "=2,5\n" + w1 + "=7\n" + w2 + "=-1000\n=3\nnosuchword=4\n");
  std::map<int32_t, double> weight;
  for (int64_t id : ids_)
    weight[static_cast<int32_t>(std::trunc(DateOf(id)))] += first_word_.at(id) == w1 ? 2.5 : 1.0;
  Items want_w;
  for (const auto& [day, x] : weight)
    want_w.push_back({core::FormatDateTime("yyyy.mm.dd", day), idx::FloatToStrDot(x)});
  EXPECT_EQ(want_w, ParseItems(Run(*ns, {"group_by=DT", "influence=infl", "influence_ft=SLF"})));
  // Only a feature-valued type weighs.
  EXPECT_EQ(DayCounts({ids_.begin(), ids_.end()}),
            ParseItems(Run(*ns, {"group_by=DT", "influence=infl", "influence_ft=DT"})));
}

// The values kept by the collection object answer exactly as the walk of
// the files: every form, with none kept, some kept and all kept.
TEST_F(GroupByTest, KeptValuesAnswerAsTheFileWalk) {
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  ASSERT_FALSE(q.empty());
  core::testing::WriteFile(*dir_ / "prog/BROMMEL/Influence/kept.lst",
                           first_word_.at(1) + "=2,5\n" + first_word_.at(1001) + "=0,125\n");
  const std::vector<std::vector<std::string>> requests = {
      {"group_by=DT"},
      {"group_by=DT", "with_time=1"},
      {"group_by=NUM"},
      {"group_by=SLF"},
      {"group_by=CLU"},
      {"group_by=NUM", "reqtext=" + q},
      {"group_by=DT", "reqtext=" + q, "with_time=1", "min_doc_rank=1"},
      {"group_by=CLU", "reqtext=" + q},
      {"group_by=DT", "influence=kept", "influence_ft=SLF"},
      {"group_by=NUM", "reqtext=" + q, "influence=kept", "influence_ft=SLF"},
      {"group_by=DT", "feats=SLF=" + core::AnsiUpperCaseN(first_word_.at(1))},
      {"group_by=DT", "show=html"},
  };
  // The answer's time and the page's name of the object differ by run.
  const std::regex time(" time=\"[^\"]*\"| Run: [^\"]*");
  auto answers = [&](size_t max_rows) {
    TManyNearSearcher::TEST_SetDopValueTableMaxRows(max_rows);
    auto ns = Open();
    std::vector<std::string> out;
    for (int round = 0; round < 2; ++round)  // the second round reads what the first kept
      for (const auto& r : requests) out.push_back(std::regex_replace(Run(*ns, r), time, ""));
    TManyNearSearcher::TEST_SetDopValueTableMaxRows(collection::kDopValueTableMaxRows);
    return out;
  };
  const std::vector<std::string> walked = answers(0);
  EXPECT_NE(std::string::npos, walked[5].find("doccount=\"" + std::to_string(docs.size())));
  for (size_t max_rows : {ids_.size() + 1, collection::kDopValueTableMaxRows}) {
    SCOPED_TRACE(max_rows);
    const std::vector<std::string> kept = answers(max_rows);
    ASSERT_EQ(walked.size(), kept.size());
    for (size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], kept[i]) << i;
  }
}

// A value file rewritten in place under an open collection object is read
// again: the kept values follow the file's size and time.
TEST_F(GroupByTest, KeptValuesFollowTheRewrittenFile) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  ASSERT_FALSE(q.empty());
  auto original = [](const std::set<int64_t>& of) {
    int n = 0;
    for (int64_t id : of) n += id % 10 == 3 ? 1 : 0;
    return n == 0 ? Items{} : Items{{"7", std::to_string(n)}};
  };
  const std::set<int64_t> all(ids_.begin(), ids_.end());
  EXPECT_EQ(original(all), ParseItems(Run(*ns, {"group_by=CLU"})));
  EXPECT_EQ(original(docs), ParseItems(Run(*ns, {"group_by=CLU", "reqtext=" + q})));

  // The second index's documents ending in 3 or 5 move to cluster 9.
  const std::string file = *dir_ / ("main/IDX_1/" + idx::DopIndFileName(kClustType));
  const std::string before = core::testing::ReadFile(file);
  struct TRestore {
    std::string File, Bytes;
    ~TRestore() { std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes; }
  } restore{file, before};
  std::string clust;
  int64_t prev = 0;
  for (int64_t id : ids_) {
    if (id < 1001 || (id % 10 != 3 && id % 10 != 5)) continue;
    idx::TDopValue v;
    v.I = 9;
    clust += idx::EncodeDopMultiBlock('I', id - prev, {v});
    prev = id;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << clust;  // same inode
  auto moved = [&](const std::set<int64_t>& of) {
    int first = 0, second = 0;
    for (int64_t id : of) {
      first += id < 1001 && id % 10 == 3 ? 1 : 0;
      second += id >= 1001 && (id % 10 == 3 || id % 10 == 5) ? 1 : 0;
    }
    Items want;
    if (first) want.push_back({"7", std::to_string(first)});
    if (second) want.push_back({"9", std::to_string(second)});
    return want;
  };
  ASSERT_NE(original(all), moved(all));
  EXPECT_EQ(moved(all), ParseItems(Run(*ns, {"group_by=CLU"})));
  EXPECT_EQ(moved(docs), ParseItems(Run(*ns, {"group_by=CLU", "reqtext=" + q})));
}

class DigestTest : public GroupByTest {
 protected:
  std::string Digest(TManyNearSearcher& ns, const std::vector<std::string>& params) {
    core::TStringList p;
    for (const auto& l : params) p.Add(l);
    return ExecGetDigest(ns, p);
  }
  // The best listed word of a document: the highest rank at least min, the
  // lowest number among equals; -1 rank for none.
  static std::pair<int32_t, int32_t> Best(int64_t doc, const std::vector<std::string>& listed,
                                          int min) {
    std::pair<int32_t, int32_t> best{-1, -1};  // rank, id
    std::vector<std::pair<int32_t, std::string>> by_id;
    for (const auto& w : listed) by_id.push_back({word_ids_.at(w), w});
    std::sort(by_id.begin(), by_id.end());
    for (const auto& [id, w] : by_id)
      if (DocsOf(w).count(doc) && RankOf(w, doc) > best.first && RankOf(w, doc) >= min)
        best = {RankOf(w, doc), id};
    return best;
  }
  // JSON checked by an outside parser when one is there.
  static void ExpectValidJson(const std::string& text) {
    if (!fs::exists("/usr/bin/python3")) return;
    const std::string fn = *dir_ / "digest.json";
    core::testing::WriteFile(fn, core::AnsiToUtf8(text));
    EXPECT_EQ(0, collection::testing::Run({"/usr/bin/python3", "-c",
                                           "import json,sys; json.load(open(sys.argv[1]))", fn}))
        << text;
  }
};

TEST_F(DigestTest, DocumentsGoUnderTheirBestListedRubric) {
  auto ns = Open();
  std::vector<std::string> words;
  for (const auto& [word, id] : word_ids_)
    if (DocsOf(word).size() >= 8 && DocsOf(word).size() < 40) words.push_back(word);
  ASSERT_GE(words.size(), 4u);
  const std::vector<std::string> listed(words.begin(), words.begin() + 4);
  core::testing::WriteFile(*dir_ / "prog/BROMMEL/DIGEST/digest_1.lst",
                           "FEAT=" + listed[3] + "\nFEATTYPE=SLF\nFEAT=" + listed[0] +
                               "\nGROUP=Первая <b>\nFEAT=" + listed[1] + "\nFEAT=" + listed[2] +
                               "\nGROUP=\nFEAT=" + listed[3] +
                               "\nGROUP=Пустая\nFEAT=nosuchword\nGROUP=\n");
  // The first FEAT line comes before the type: it never matches.
  const std::vector<std::string> matching(listed.begin(), listed.begin() + 4);
  std::vector<int64_t> docs(ids_.begin(), ids_.end());
  docs.push_back(999999);  // no document: the rest
  std::string docids;
  for (int64_t d : docs) docids += (docids.empty() ? "" : ",") + std::to_string(d);

  for (int min : {0, 150}) {
    SCOPED_TRACE(min);
    std::map<int32_t, std::vector<std::pair<int64_t, int32_t>>> under;  // rubric: doc, rank
    std::vector<int64_t> rest;
    for (int64_t d : docs) {
      const auto [rank, id] = Best(d, matching, min);
      if (rank < 0)
        rest.push_back(d);
      else
        under[id].push_back({d, rank});
    }
    auto section = [&](const std::string& w) {
      std::string s;
      const auto it = under.find(word_ids_.at(w));
      if (it == under.end()) return s;
      s = "<rubr id=\"" + std::to_string(it->first) + "\" name=\"" + w + "\" >\n";
      for (const auto& [d, r] : it->second)
        s += "<doc id=\"" + std::to_string(d) + "\" rank=\"" + std::to_string(r) + "\" />\n";
      return s + "</rubr>\n";
    };
    int sections = static_cast<int>(under.size()) + !rest.empty();
    std::string want = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result count=\"" +
                       std::to_string(sections + 1) + "\">\n" + section(listed[0]) +
                       "<group name=\"Первая &lt;b&gt;\" >\n" + section(listed[1]) +
                       section(listed[2]) + "</group>\n" + section(listed[3]) +
                       "<group name=\"Пустая\" >\n</group>\n";
    if (!rest.empty()) {
      want += "<rubr id=\"-1\" name=\"" + core::Cp("ПРОЧЕЕ") + "\">\n";
      for (int64_t d : rest) want += "<doc id=\"" + std::to_string(d) + "\" />\n";
      want += "</rubr>\n";
    }
    want += "</result>\n";
    EXPECT_EQ(want, Digest(*ns, {"docids=" + docids, "min_rank=" + std::to_string(min)}));
    ExpectValidJson(
        Digest(*ns, {"docids=" + docids, "min_rank=" + std::to_string(min), "show=json"}));
  }
}

TEST_F(DigestTest, JsonStaysValidAroundEmptyGroupsAndNames) {
  auto ns = Open();
  std::string word;
  for (const auto& [w, id] : word_ids_)
    if (DocsOf(w).count(1) && DocsOf(w).count(2)) word = w;
  ASSERT_FALSE(word.empty());
  const std::vector<std::string> lists = {
      // rubric sections before the first group, an empty group, a last
      // empty-name group
      "FEATTYPE=SLF\nFEAT=" + word + "\nFEAT=" + word + "\nGROUP=a\nGROUP=b\nFEAT=" + word +
          "\nGROUP=\nFEAT=" + word + "\nGROUP=",
      "FEATTYPE=SLF\nGROUP=\nGROUP=\n",
      "GROUP=x\nFEAT=y\n",
      "",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    core::testing::WriteFile(*dir_ / "prog/BROMMEL/DIGEST/d2.lst", list);
    for (const char* ids : {"1,2,3,999999", "", "1"}) {
      ExpectValidJson(Digest(*ns, {"name=d2", "docids=" + std::string(ids), "show=json"}));
      ExpectValidJson(
          Digest(*ns, {"name=d2", "docids=" + std::string(ids), "show=json", "anno=1"}));
    }
  }
  EXPECT_EQ("{\n\"total\":0, \"maxdocid\":\"" + std::to_string(ns->FCollectionMaxDocId) +
                "\", \n\"rows\": [\n]}\n",
            Digest(*ns, {"name=d2", "show=json"}));
}

TEST_F(DigestTest, MissingListsNamesAndBadIds) {
  auto ns = Open();
  core::testing::WriteFile(*dir_ / "prog/BROMMEL/x.lst", "FEATTYPE=SLF\nFEAT=a\n");
  // No list, or a name outside the folder: everything in the rest, 64-bit ids kept.
  for (const char* name : {"name=none", "name=../x", "name=..", "name=/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result count=\"2\">\n"
        "<rubr id=\"-1\" name=\"" +
            core::Cp("ПРОЧЕЕ") +
            "\">\n<doc id=\"1\" anno=\"\"/>\n"
            "<doc id=\"5000000000\" anno=\"\"/>\n</rubr>\n</result>\n",
        Digest(*ns, {name, "docids=1,5000000000", "anno=1"}));
  }
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result count=\"1\">\n</result>\n",
            Digest(*ns, {"name=none"}));
  EXPECT_THROW(Digest(*ns, {"docids=1,x"}), core::Exception);
}

TEST(CalendarCount, BlankBeforeTheLastThreeDigits) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, " 0"},       {5, " 5"},         {999, " 999"},         {1000, "1 000"},
      {1234, "1 234"}, {10005, "10 005"}, {1234567, "1234 567"}, {5000000000, "5000000 000"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(want, CountText(n)) << n;
}

TEST_F(GroupByTest, CalendarCountsDaysAndMarksClusteredOnes) {
  auto ns = Open({"DocDateFeatTypes=DT", "ClusterIdFeatType=CLU", "ShowCalendar=True"});
  std::map<std::string, int> days;
  for (int64_t id : ids_) ++days[core::FormatDateTime("yyyy.mm.dd", DateOf(id))];
  auto want = [&](const std::map<std::string, int>& d, bool mark) {
    std::string rows;
    for (const auto& [day, n] : d)
      rows += std::string(rows.empty() ? "" : ",") + "{\"date\":\"" + day + "\",\"cnt\":\" " +
              std::to_string(n) +
              (mark ? std::string("\",\"clust\":\"") + (day == "2016.05.04" ? "1" : "0") : "") +
              "\"}\n";
    return "{\"total\":" + std::to_string(d.size()) + ", \"maxdocid\":\"" +
           std::to_string(ns->FCollectionMaxDocId) + "\", \"min_val\":\"" +
           (d.empty() ? "null" : d.begin()->first + " 00:00:00") + "\",\"max_val\":\"" +
           (d.empty() ? "null" : d.rbegin()->first + " 00:00:00") + "\",\"rows\":[\n" + rows +
           "]}\n";
  };
  auto run = [&](const std::vector<std::string>& params) {
    core::TStringList p;
    for (const auto& l : params) p.Add(l);
    return ExecDocsByDate(*ns, p);
  };
  EXPECT_EQ(want(days, false), run({}));
  EXPECT_EQ(want(days, true), run({"with_clust=1"}));
  EXPECT_EQ(want(days, true), run({"cluster=x"}));
  // Each form is cached apart: a changed plain cache serves only plain requests.
  ns->ShowCalendarBuffer = "cached";
  EXPECT_EQ("cached", run({}));
  EXPECT_EQ(want(days, true), run({"with_clust=1"}));
  EXPECT_EQ(want(days, false), run({"feat_type=DT"}));  // a named type is not cached

  // Within a saved query; a missing one counts the whole collection.
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  const std::string id =
      Attr(Run(*ns, {"group_by=DT", "reqtext=" + q, "save_query=1"}), "query_id");
  std::map<std::string, int> in_query;
  for (int64_t d : docs) ++in_query[core::FormatDateTime("yyyy.mm.dd", DateOf(d))];
  EXPECT_EQ(want(in_query, false), run({"use_query=" + id}));
  EXPECT_EQ(want(days, false), run({"use_query=99999"}));
  // Unknown type: no rows.
  EXPECT_EQ(want({}, false), run({"feat_type=NOPE"}));

  // Integers: a document's first value; feature numbers: the feature's name.
  std::map<int, int> first;
  for (int64_t d : ids_)
    if (!NumsOf(d).empty()) ++first[NumsOf(d)[0]];
  const std::string nums = run({"feat_type=NUM"});
  for (const auto& [v, n] : first)
    EXPECT_NE(std::string::npos, nums.find("{\"date\":\"" + std::to_string(v) + "\",\"cnt\":\" " +
                                           std::to_string(n) + "\"}"))
        << nums;
  EXPECT_NE(std::string::npos, nums.find("\"min_val\":\"null\",\"max_val\":\"null\""));
  const std::string words = run({"feat_type=SLF"});
  EXPECT_NE(std::string::npos, words.find("{\"date\":\"" + first_word_.at(1) + "\""));

  // Without a configured date type: the empty calendar.
  auto bare = Open();
  core::TStringList none;
  EXPECT_EQ("{\"total\":0, \"maxdocid\":\"" + std::to_string(bare->FCollectionMaxDocId) +
                "\", \"min_val\":\"null\",\"max_val\":\"null\",\"rows\":[\n]}\n",
            ExecDocsByDate(*bare, none));
}

TEST_F(GroupByTest, FeatureDocumentsOfASavedQuery) {
  auto ns = Open();
  std::set<int64_t> docs;
  const std::string q = Query(15, &docs);
  const std::string id =
      Attr(Run(*ns, {"group_by=DT", "reqtext=" + q, "save_query=1"}), "query_id");
  // A word some but not all of the query's documents hold.
  std::string word;
  std::vector<int64_t> want;
  for (const auto& [w, wid] : word_ids_) {
    std::vector<int64_t> both;
    for (int64_t d : DocsOf(w))
      if (docs.count(d)) both.push_back(d);
    if (both.size() >= 3 && both.size() < docs.size()) {
      word = w;
      want = both;
      break;
    }
  }
  ASSERT_FALSE(word.empty());
  auto run = [&](const std::vector<std::string>& params) {
    core::TStringList p;
    for (const auto& l : params) p.Add(l);
    return ExecFeatDocsForQuery(*ns, p);
  };
  const std::string feat = "feat_id=" + std::to_string(word_ids_.at(word));
  const std::string xml = run({"feat_type=SLF", feat, "use_query=" + id});
  std::string items;
  for (int64_t d : want)
    items += "<item doc_id=\"" + std::to_string(d) + "\" name=\"" + file_name_.at(d) +
             "\" info=\"\" />\n";
  EXPECT_EQ("<doc_info use_query=\"" + id + "\" cnt=\"" + std::to_string(want.size()) + "\">\n" +
                items + "</doc_info>\n",
            xml);
  const std::string json =
      run({"feat_type=SLF", feat, "use_query=" + id, "doc_cnt=2", "show=json"});
  EXPECT_EQ(0u,
            json.find("{\"total\": 2, \"maxdocid\": \"" + std::to_string(ns->FCollectionMaxDocId) +
                      "\", \"rows\":[\n{\"id\":\"" + std::to_string(want[0]) + "\",\"name\":\""))
      << json;
  EXPECT_EQ(2, std::count(json.begin(), json.end(), '\n') - 2);
  // Missing pieces: an empty list; the request's id is escaped.
  for (const auto& params : {std::vector<std::string>{"feat_type=SLF", "use_query=" + id},
                             std::vector<std::string>{"feat_type=NOPE", feat, "use_query=" + id},
                             std::vector<std::string>{"feat_type=SLF", feat, "use_query=1"}})
    EXPECT_NE(std::string::npos, run(params).find("cnt=\"0\">\n</doc_info>"));
  EXPECT_EQ("<doc_info use_query=\"&quot;&lt;x\" cnt=\"0\">\n</doc_info>\n",
            run({"feat_type=SLF", feat, "use_query=\"<x"}));
}

}  // namespace
}  // namespace analytics
