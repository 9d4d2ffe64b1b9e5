// The cluster reports over a collection of short Russian texts written at
// test time with value indexes beside it (a cluster number, a date and a
// source per document) and the names of the words and sources: clusters
// filed under rubrics, members, documents without a cluster, source
// factors, the error forms, and the day-by-source tables checked against a
// recount of the fixture's tables.
#include "reports/clust_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "search/list_docs_reader.h"
#include "search/top_docs.h"
#include "views/tests/views_fixture.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using core::Cp;

constexpr int32_t kDateType = 61, kClustType = 64;

struct TDoc {
  const char* text;  // UTF-8
  int64_t cluster;   // 0: none
  const char* src;   // the source: a word of the collection, as the
                     // words' value index names it
};
// Documents 1 to 8.
const TDoc kDocs[] = {
    {"Пакет книги привезли утром. Книги разобрали.", 7, "утром"},
    {"Второй пакет книги ждал на складе.", 7, "складе"},
    {"Третий пакет книги отправили почтой.", 7, "почтой"},
    {"Пакет лежал в архиве. Архив закрыт.", 9, "складе"},
    {"Архив принял пакет документов.", 9, "утром"},
    {"Пакет книги потерялся в дороге.", 11, "дороге"},
    {"Пакет книги без кластера.", 0, "складе"},
    {"Ещё один пакет книги без кластера.", 0, "утром"},
};

core::TDateTime DayOf(int64_t id) { return core::EncodeDate(2020, 2, 1) + double(id - 1); }

class ClustReportTest : public views::testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(kDocs); ++i)
      files.push_back(tmp_.Write(
          "docs/d" + std::to_string(i + 1) + (i == 0 ? " <b>&" : "") + ".htm", kDocs[i].text));
    idx::test_support::TTestIndexRecord rec;
    rec.FeatTypeKind = "S";  // the words' value index: each document's source
    rec.StoreText = true;
    rec.StoreShifts = true;
    const std::string folder = main_ + "/IDX_0";
    idx::test_support::WriteTestIndex(folder, files, rec);
    rec_ = rec;
    std::string dates, srcs, clust;
    int64_t prev = 0;
    for (size_t i = 0; i < std::size(kDocs); ++i) {
      const int64_t id = static_cast<int64_t>(i) + 1;
      idx::TDopValue d;
      d.F = DayOf(id);
      dates += idx::EncodeDopSingleRecord('D', id, d);
      idx::TDopValue s;
      s.I = rec.Ids.at(Cp(kDocs[i].src));
      srcs += idx::EncodeDopSingleRecord('S', id, s);
      if (kDocs[i].cluster != 0) {
        idx::TDopValue c;
        c.I = kDocs[i].cluster;
        clust += idx::EncodeDopMultiBlock('I', id - prev, {c});
        prev = id;
      }
    }
    tmp_.Write("main/IDX_0/" + idx::DopIndFileName(kDateType), dates);
    tmp_.Write("main/IDX_0/" + idx::DopIndFileName(idx::test_support::kTestWordFeatType), srcs);
    tmp_.Write("main/IDX_0/" + idx::DopIndFileName(kClustType), clust);
    collection::testing::AppendDescr(folder, {"FEAT_TYPE=61,DT,D,", "FEAT_TYPE=64,CLU,MI,"});
    // The names of the words.
    fs::create_directories(main_ + "/FEATS/g1");
    {
      idx::TFeatNameFileWriter names(main_ + "/FEATS/g1/" + idx::kFeatIdxNameFile, false);
      std::map<std::string, int32_t> words;
      for (const auto& [w, id] : rec_.Ids) words[core::AnsiUpperCaseN(w)] = id;
      for (const auto& [w, id] : words)
        names.Add(static_cast<uint16_t>(idx::test_support::kTestWordFeatType), id, w);
      names.Finish(main_ + "/FEATS/g1/feat_idx_name.spg");
    }
    tmp_.Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
    fs::create_directories(tmp_.path() + "/sq");
    ini_ = {"DocZglField=TITLE", "DocSrcFeatTypes=SLF", "DocDateFeatTypes=DT",
            "ClusterIdFeatType=CLU", "SaveQueryPath=" + tmp_.path() + "/sq"};
    ns_ = Open(ini_);
    calls_.Translate = [this](const std::string& text, int32_t, bool, core::TStringList& named) {
      return Translate(text, named);
    };
  }

  // The user language of these tests: words, brackets, AND and OR.
  std::string Translate(const std::string& s, core::TStringList& named) {
    size_t at = 0;
    return Expr(s, at, named);
  }
  std::string Expr(const std::string& s, size_t& at, core::TStringList& named) {
    std::string left = Operand(s, at, named);
    for (;;) {
      while (at < s.size() && s[at] == ' ') ++at;
      const bool is_and = s.compare(at, 3, "AND") == 0, is_or = s.compare(at, 2, "OR") == 0;
      if (!is_and && !is_or) return left;
      at += is_and ? 3 : 2;
      left = std::string(is_and ? "AND(" : "OR(") + left + ", " + Operand(s, at, named) + ")";
    }
  }
  std::string Operand(const std::string& s, size_t& at, core::TStringList& named) {
    while (at < s.size() && s[at] == ' ') ++at;
    if (at < s.size() && s[at] == '(') {
      ++at;
      std::string e = Expr(s, at, named);
      while (at < s.size() && s[at] == ' ') ++at;
      if (at < s.size() && s[at] == ')') ++at;
      return e;
    }
    const size_t b = at;
    while (at < s.size() && s[at] != ' ' && s[at] != '(' && s[at] != ')') ++at;
    const std::string w = core::AnsiLowerCaseN(s.substr(b, at - b));
    const int32_t id = WordId(w);
    if (id < 0) throw core::Exception("No word " + w);
    named.Add("30_" + std::to_string(id) + "=" + w);
    return "$30_" + std::to_string(id);
  }

  std::string Run(std::vector<std::string> params) {
    core::TStringList sl;
    for (std::string& p : params) sl.Add(Cp(p));
    return GetClustReport(*ns_, sl, calls_);
  }
  int Check(const std::string& cmd, const std::string& text) {
    const std::string f = tmp_.Write("out.txt", core::AnsiToUtf8(text));
    return std::system((cmd + " " + f + " > " + tmp_.path() + "/check.log 2>&1").c_str());
  }

  std::vector<std::string> ini_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  TClustReportCalls calls_;
};

std::vector<std::string> RowIds(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex re("<tr docid=\"(\\d+)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

const std::vector<std::string> kBase = {"reqtext=пакет",
                                        "show=html",
                                        "only_table_rows=1",
                                        "clust_report_doc_ft=64",
                                        "clust_report_cls_data=Книги <i>=книги\nАрхив & Ко=архив",
                                        "clust_report_doc_min_rank=-1"};

std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> p = kBase;
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

TEST_F(ClustReportTest, ClustersFiledUnderTheirRubrics) {
  const std::string html = Run(kBase);
  // Clusters 7 and 9 hold more than one found document; 11 and the
  // documents without a cluster do not take part.
  // Every join ranks 0 in this index: the newest document first.
  EXPECT_EQ((std::vector<std::string>{"4", "3"}), RowIds(html)) << core::AnsiToUtf8(html);
  EXPECT_NE(std::string::npos, html.find(Cp(">Книги &lt;i&gt;[1]</th>"))) << html;
  EXPECT_NE(std::string::npos, html.find(Cp(">Архив &amp; Ко[1]</th>")));
  EXPECT_NE(std::string::npos, html.find(Cp(">Другое[0]</th>")));
  EXPECT_EQ(3u, views::testing::Count(html, "class=\"rtd-clust-doc\" "));
  EXPECT_NE(std::string::npos, html.find("; 3 / ")) << html;
  // The title (the file name) and the source keep their markup as text.
  EXPECT_NE(std::string::npos, html.find(">d1 &lt;b&gt;&amp;.htm</a>")) << html;
  EXPECT_EQ(std::string::npos, html.find("<b>&")) << html;
  const std::string low = core::AnsiLowerCaseN(html);
  EXPECT_NE(std::string::npos, low.find(Cp("<span class=\"rtd-src\">почтой</span>")));
  EXPECT_NE(std::string::npos, html.find("<span class=\"rtd-date\">03.02.2020</span>"));
  EXPECT_NE(std::string::npos, html.find("<span class=\"rtd-clust-date\">01.02.2020</span>"));
  // Inside the search page unless the rows alone are asked for.
  const std::string page = Run({"reqtext=пакет", "show=html", "clust_report_doc_ft=64"});
  EXPECT_NE(std::string::npos, page.find("<html"));
  EXPECT_EQ(std::string::npos, page.find("<search_result/>"));
}

// The search page's classifier choice: "3" ("в виде текста") reads the text,
// "1" ("из списка") the named list of the collection (none here).
TEST_F(ClustReportTest, ClassifierTypeReadsWhatItsLabelNames) {
  EXPECT_NE(std::string::npos,
            Run(With({"clust_report_cls_type=3"})).find(Cp(">Книги &lt;i&gt;[1]</th>")));
  const std::string list = Run(With({"clust_report_cls_type=1", "clust_report_cls=none"}));
  EXPECT_EQ(std::string::npos, list.find(Cp(">Книги &lt;i&gt;[")));
}

TEST_F(ClustReportTest, MembersDocumentsWithoutClusterAndSourceFactors) {
  // One document per cluster: no member lines, the count still 3.
  const std::string one = Run(With({"clust_report_doc_in_clust_max_cnt=1"}));
  EXPECT_EQ(0u, views::testing::Count(one, "class=\"rtd-clust-doc\" "));
  EXPECT_NE(std::string::npos, one.find("; 3 / "));
  // Minimum 0: every cluster and every document without one takes part.
  const std::string all = Run(With({"clust_report_doc_in_clust_min_cnt=0"}));
  EXPECT_EQ(5u, RowIds(all).size()) << all;
  EXPECT_EQ(2u, views::testing::Count(all, Cp("документ без кластера")));
  // Source factors scale ranks (all 0 here); one of 1e12 is clamped, and
  // unknown sources and lines without "=" are passed over.
  const std::vector<std::string> base = RowIds(Run(kBase));
  EXPECT_EQ(base, RowIds(Run(With({"clust_report_src_ranks=ПОЧТОЙ=1e12"}))));
  EXPECT_EQ(base, RowIds(Run(With({"clust_report_src_ranks=почтой=-3\nНЕТ=5\nбез знака"}))));
}

TEST_F(ClustReportTest, ErrorFormsAtOnce) {
  const std::string xml = Run({"reqtext=пакет", "show=xml", "clust_report_doc_ft=64"});
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"")) << xml;
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", xml));
  const std::string json = Run({"reqtext=пакет", "show=json", "clust_report_doc_ft=64"});
  EXPECT_EQ(0u, json.find("{\"error\": {\"message\": \"The cluster report is made only")) << json;
  ASSERT_EQ(0,
            Check("/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\"", json));
  const std::string no_ft = Run({"reqtext=пакет", "show=html", "only_table_rows=1"});
  EXPECT_EQ(0u, no_ft.find("<table><tr><td>Error: No cluster feature type")) << no_ft;
  EXPECT_THROW(Run({"reqtext=нетслова", "show=html", "clust_report_doc_ft=64"}), core::Exception);
}

// --- Day-by-source tables ---

class ClustReport3Test : public ClustReportTest {
 protected:
  void SetUp() override {
    ClustReportTest::SetUp();
    // The similar documents of each cluster's best document.
    similar_ = {{1, {7, 8}}, {4, {7, 8}}, {6, {4, 5}}};
    calls3_.ExecQueryId = [this](const std::string&) { return pid_; };
    calls3_.SavedQuery = [this](const std::string& id) -> std::unique_ptr<search::TNearSearchRes> {
      EXPECT_EQ(pid_, id);
      return Docs(period_);
    };
    calls3_.SimilarDocReq = [](const core::TStringList& p) { return "SIM:" + p.Values("doc_ids"); };
    calls3_.ExecQuery = [this](const std::string& req, const std::string& use_query,
                               bool) -> std::unique_ptr<search::TNearSearchRes> {
      EXPECT_EQ(pid_, use_query);
      std::vector<int64_t> ids;
      if (req.rfind("SIM:", 0) == 0) {
        ids = similar_.at(std::stoll(req.substr(4)));
      } else {
        requests_.push_back(req);
        for (size_t i = 0; i < std::size(kDocs); ++i)
          if (req == "/CLU=\"" + std::to_string(kDocs[i].cluster) + "\"")
            ids.push_back(static_cast<int64_t>(i) + 1);
      }
      return Docs(ids);
    };
  }
  std::unique_ptr<search::TNearSearchRes> Docs(const std::vector<int64_t>& ids) {
    auto* list = new core::TDocIdList;
    list->SetSorted(true);
    for (const int64_t id : ids) list->Add(id);
    return std::make_unique<search::TListDocsReader>(list, true);
  }
  int32_t SrcOf(int64_t d) const { return WordId(Cp(kDocs[d - 1].src)); }
  std::string Run3(std::vector<std::string> params) {
    core::TStringList sl;
    for (std::string& p : params) sl.Add(Cp(p));
    return GetClustReport3(*ns_, sl, calls3_);
  }

  std::string pid_ = "p1";  // no query id: nothing saved to restrict to
  std::vector<int64_t> period_ = {1, 2, 3, 4, 5, 6, 7, 8};
  std::map<int64_t, std::vector<int64_t>> similar_;
  std::vector<std::string> requests_;
  TClustReport3Calls calls3_;
};

// The cells of the tables in order: (cluster name, src row, day) -> count.
std::map<std::tuple<std::string, int, int>, int64_t> Cells(const std::string& html) {
  std::map<std::tuple<std::string, int, int>, int64_t> out;
  std::string cl;
  static const std::regex re(
      "clust_name=\"([^\"]*)\" clust_ft|<td src=\"(\\d+)\" "
      "(?:class=\"doc-src\"|day=\"(\\d+)\">(\\d+)<)");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    if ((*it)[1].matched) {
      cl = (*it)[1];
    } else if ((*it)[3].matched) {
      out[{cl, std::stoi((*it)[2]), std::stoi((*it)[3])}] = std::stoll((*it)[4]);
    }
  }
  return out;
}

TEST_F(ClustReport3Test, DayBySourceTablesAgainstARecount) {
  const std::string html = Run3({"day_start=2020.02.01", "day_count=20", "src_top_cnt=2"});
  // Cluster 7 (3 documents) first: {1,2,3,7,8}. Cluster 9's best
  // document 4 is not used then, its set shrinks to {4,5} and is recounted;
  // cluster 11's set {6,4,5} stays at 3 and goes next, which uses 4: 9 is
  // not picked at all.
  std::vector<std::string> shown;
  static const std::regex name_re("<td class=\"clust-id\"[^>]*>([^<]*)</td>");
  for (std::sregex_iterator it(html.begin(), html.end(), name_re), end; it != end; ++it)
    shown.push_back((*it)[1]);
  EXPECT_EQ((std::vector<std::string>{"7", "11"}), shown) << html;
  EXPECT_EQ(22u, views::testing::Count(html.substr(0, html.find("</thead>")), "<th class=\"day"));

  // The recount: every document of the shown set once in [all, all], in its
  // day, and under its source when that source is among the two busiest.
  const std::map<std::string, std::set<int64_t>> sets = {{"7", {1, 2, 3, 7, 8}}, {"11", {4, 5, 6}}};
  std::map<std::tuple<std::string, int, int>, int64_t> expected;
  for (const auto& [name, docs] : sets) {
    std::map<int32_t, int64_t> per_src;
    for (const int64_t d : docs) ++per_src[SrcOf(d)];
    std::vector<std::pair<int32_t, int64_t>> order(per_src.begin(), per_src.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    order.resize(std::min<size_t>(order.size(), 2));
    std::sort(order.begin(), order.end());
    for (int day = 0; day <= 21; ++day) expected[{name, 0, day}] = 0;
    for (size_t r = 0; r < order.size(); ++r)
      for (int day = 0; day <= 21; ++day) expected[{name, static_cast<int>(r) + 1, day}] = 0;
    for (const int64_t d : docs) {
      const int day = static_cast<int>(d);  // document d is dated day d of the period
      ++expected[{name, 0, 0}];
      ++expected[{name, 0, day}];
      for (size_t r = 0; r < order.size(); ++r)
        if (order[r].first == SrcOf(d)) {
          ++expected[{name, static_cast<int>(r) + 1, 0}];
          ++expected[{name, static_cast<int>(r) + 1, day}];
        }
    }
  }
  EXPECT_EQ(expected, Cells(html));
  // The source names, the cluster requests and the log text are escaped.
  EXPECT_NE(std::string::npos, core::AnsiLowerCaseN(html).find(Cp("class=\"doc-src\">складе<")));
  EXPECT_NE(std::string::npos, html.find("req=\"SIM:1\""));
  EXPECT_NE(std::string::npos, html.find(Cp("/DT=&quot;01.02.2020-21.02.2020&quot;")));
  EXPECT_EQ((std::vector<std::string>{"/CLU=\"7\"", "/CLU=\"9\"", "/CLU=\"11\""}), requests_);
}

TEST_F(ClustReport3Test, PeriodBoundsAndExcludedSources) {
  // A day that does not exist is an error of its own.
  try {
    Run3({"day_start=2020-02-30"});
    ADD_FAILURE() << "no error";
  } catch (const core::ConvertError& e) {
    EXPECT_EQ("Error DateTime Value: 2020-02-30", std::string(e.what()));
  }
  // Day counts beyond a year or below 0 are clamped.
  for (const auto& [count, days] :
       std::vector<std::pair<std::string, size_t>>{{"100000000", 367}, {"-5", 1}, {"x", 21}}) {
    const std::string html = Run3({"day_start=2020.02.01", "day_count=" + count});
    const std::string head = html.substr(0, html.find("</thead>"));
    EXPECT_EQ(days + 1, views::testing::Count(head, "<th class=\"day")) << count;
  }
  // An excluded source gets no row; src_top_cnt 0 leaves the totals only.
  const std::string bad = core::AnsiLowerCaseN(
      Run3({"day_start=2020.02.01", "cluster_int_bad_src=утром", "src_top_cnt=5"}));
  EXPECT_EQ(std::string::npos, bad.find(Cp("class=\"doc-src\">утром<")));
  EXPECT_NE(std::string::npos, bad.find(Cp("class=\"doc-src\">складе<")));
  const std::string none = Run3({"day_start=2020.02.01", "src_top_cnt=0"});
  EXPECT_EQ(std::string::npos, none.find("class=\"doc-src\""));
  // A period without documents: the outer table and the log.
  period_.clear();
  const std::string empty = Run3({"day_start=2020.02.01"});
  EXPECT_NE(std::string::npos, empty.find("<table class=\"clust-int-rep3\">\n</table>")) << empty;
}

// The fast way: an additional index serving the cluster type answers the
// cluster requests (document d holds its cluster number as its one word),
// restricted to the period's saved result when there is one.
TEST_F(ClustReport3Test, FastWayAsksTheClusterIndex) {
  const std::string slow = Run3({"day_start=2020.02.01", "src_top_cnt=2"});
  ASSERT_EQ(3u, requests_.size());
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(kDocs); ++i)
    files.push_back(tmp_.Write("clu/d" + std::to_string(i + 1) + ".txt",
                               kDocs[i].cluster ? std::to_string(kDocs[i].cluster) : ""));
  idx::test_support::TTestIndexRecord rec;
  rec.FeatType = kClustType;
  rec.FeatTypeName = "CLU";
  rec.FeatTypeKind = "MI";
  const std::string add = tmp_.path() + "/clu_idx";
  idx::test_support::WriteTestIndex(add, files, rec);
  fs::copy_file(main_ + "/IDX_0/" + idx::DopIndFileName(kClustType),
                add + "/" + idx::DopIndFileName(kClustType));
  std::vector<bool> trgm;
  calls3_.Translate = [&](const std::string& q, int32_t zone, bool use_trgm,
                          core::TStringList&) -> std::string {
    EXPECT_EQ(0, zone);
    trgm.push_back(use_trgm);
    static const std::regex re("/CLU=\"(\\d+)\"");
    std::smatch m;
    if (!std::regex_match(q, m, re)) throw core::Exception("bad cluster request " + q);
    return "$64_" + std::to_string(rec.Ids.at(m[1]));
  };

  // No additional index for the type: the query layer runs the requests.
  requests_.clear();
  EXPECT_EQ(slow, Run3({"day_start=2020.02.01", "src_top_cnt=2", "fast=1"}));
  EXPECT_EQ(3u, requests_.size());
  EXPECT_TRUE(trgm.empty());

  std::vector<std::string> ini = ini_;
  ini.push_back("ADDITION=" + add);
  ns_ = Open(ini);
  ASSERT_EQ(1, ns_->AdditionsFT.Count());
  requests_.clear();
  EXPECT_EQ(Cells(slow), Cells(Run3({"day_start=2020.02.01", "src_top_cnt=2", "fast=1"})));
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ((std::vector<bool>{false, false, false}), trgm);
  trgm.clear();
  Run3({"day_start=2020.02.01", "fast=1", "use_trgm=1"});
  EXPECT_EQ((std::vector<bool>{true, true, true}), trgm);
  // Without "fast" the additional index is not asked.
  Run3({"day_start=2020.02.01", "use_trgm=1"});
  EXPECT_EQ(3u, requests_.size());

  // A saved period without document 3: cluster 7 keeps 1 and 2 of its own
  // (and the similar 7 and 8).
  {
    core::TFileStream f(tmp_.path() + "/sq/sq123.tmp", core::fmCreate);
    auto* list = new core::TDocIdList;
    list->SetSorted(true);
    for (const int64_t id : {1, 2, 4, 5, 6, 7, 8}) list->Add(id);
    search::TListDocsReader docs(list, true);
    int32_t full = 0;
    search::TTopDocs top(&docs, 100, 0, full, nullptr, &f);
  }
  pid_ = "123";
  const auto cells = Cells(Run3({"day_start=2020.02.01", "src_top_cnt=2", "fast=1"}));
  EXPECT_EQ(4, (cells.at({"7", 0, 0})));
  EXPECT_EQ(0, (cells.at({"7", 0, 3})));
  EXPECT_EQ(1, (cells.at({"7", 0, 1})));
}

}  // namespace
}  // namespace reports
