// The similar-document request over real sample documents of four packages:
// what it finds when run, its three output forms (the JSON read back by
// python3), the gathering over several documents, the limits, groups and
// number forms, and the error answers of the route.
#include "analytics/similar_doc_req.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "analytics/exec_query.h"
#include "analytics/tests/sample_coll.h"
#include "core/cp1251.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

using testing::SampleColl;

// Each string becomes one entry in the given order, so a test writes its request parameters as
// plain name=value lines.
core::TStringList Params(const std::vector<std::string>& lines) {
  core::TStringList p;
  for (const auto& l : lines) p.Add(l);
  return p;
}

// The "/LEM=\"name\"" names of a request, in order.
std::vector<std::string> LemNames(const std::string& req) {
  std::vector<std::string> out;
  // The pattern needs bare quotes, so it reads the plain form only; an xml answer goes through
  // ReplaceXMLStrBack before it comes here.
  const std::regex term("/LEM=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(req.begin(), req.end(), term); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Runs text through /usr/bin/python3; its standard output.
std::string Python(const std::string& script, const std::string& input) {
  // The folder must outlive the child process, which reads both the script and the input from it.
  core::testing::TempDir d;
  const std::string in = d.Write("in.txt", input);
  const std::string py = d.Write("p.py", script);
  // Standard error is joined in, so a Python traceback lands in the compared text and shows up in
  // the failure message.
  const std::string cmd = "/usr/bin/python3 " + py + " " + in + " 2>&1";
  std::string out;
  // If the shell cannot be started the result stays empty, and the caller's comparison fails.
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The collection is written once and shared by the whole suite, so tests only read it; each test
// opens a searcher of its own over it.
class SimilarDocReqTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ids run on through the packages in this order: with full counts 1-17, 18-27, 28-67 and
    // 68-107. Without date and cluster functions no value index is written.
    coll_ = new SampleColl(
        {{"debian-faq", 17}, {"maint-guide", 10}, {"manpages", 40}, {"fortunes", 40}});
  }
  // Each test object, and with it its searcher, is already destroyed here, so nothing still reads
  // the folder that goes away with the collection.
  static void TearDownTestSuite() { delete coll_; }
  void SetUp() override { ns_ = coll_->Open({}); }

  static SampleColl* coll_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};
SampleColl* SimilarDocReqTest::coll_;

TEST_F(SimilarDocReqTest, RunRequestFindsTheDocumentFirstAndItsPackageAboveOthers) {
  // The translator keeps references to the collection and the searcher, so both must outlive it.
  const TTranslatorFor tr = coll_->Translator(*ns_);
  int checked = 0, with_own = 0, ordered = 0;
  for (const auto& d : coll_->docs) {
    // With full packages this takes ids 2, 11, 20, 29 and so on up to 101: twelve documents, of
    // which 20 is the only one from maint-guide.
    if (d.Id % 9 != 2) continue;  // a document of every package, several of the larger ones
    SCOPED_TRACE(d.File);
    const std::string req = GetSimilarDocReq(*ns_, Params({"doc_ids=" + std::to_string(d.Id)}));
    // No lem_max_cnt is given, so this also pins the default of twenty lemmas.
    ASSERT_EQ(20u, LemNames(req).size()) << req;
    TExecQueryArgs args;
    args.Translate = tr(0.9, 0);
    args.CalcNear = true;
    std::vector<std::pair<double, int64_t>> found;
    for (auto r = GetExecQuery(*ns_, req, 0, args); !r->Eof(); r->Next(0))
      found.emplace_back(r->GetCurrDoc()->RankRes, r->GetCurrDoc()->DocId);
    // The rank checks below need descending order, so the results are sorted here instead of
    // relying on the order in which the query yields them.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // This must stop the test on an empty result: found[0] and begin() + 1 below need at least one
    // element.
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(d.Id, found[0].second);
    if (found.size() > 1) {
      EXPECT_GT(found[0].first, found[1].first);
    }
    // The best other document of its own package above every document of
    // the other packages, when the request finds one of its package.
    const auto own = std::find_if(found.begin() + 1, found.end(), [&](const auto& f) {
      // Ids start at 1 and docs at 0, hence the minus one.
      return coll_->docs[static_cast<size_t>(f.second - 1)].Package == d.Package;
    });
    const auto foreign = std::find_if(found.begin() + 1, found.end(), [&](const auto& f) {
      return coll_->docs[static_cast<size_t>(f.second - 1)].Package != d.Package;
    });
    if (own != found.end()) {
      ++with_own;
      // In the sorted list an earlier iterator means a higher rank. When no foreign document was
      // found, foreign is end(), and the case counts as ordered.
      ordered += own < foreign;
    }
    ++checked;
  }
  EXPECT_GE(checked, 10);
  // Fortune files share few lemmas: their requests find only themselves.
  // One manual page (of file systems) is nearer to the FAQ than to its
  // fellow pages.
  EXPECT_GE(with_own, 7);
  // One exception is allowed: with eight requests that find their own package, seven must be
  // ordered.
  EXPECT_GE(ordered, with_own - 1);
}

TEST_F(SimilarDocReqTest, ThreeFormsOfOneRequest) {
  // Both outputs start with values the call must overwrite, so a call that left them untouched
  // would fail the checks.
  int32_t cnt = -1;
  std::string other = "x";
  const std::string plain =
      GetSimilarDocReq(*ns_, Params({"doc_ids=3", "lem_max_cnt=7", "max_cnt=4"}), cnt, other);
  EXPECT_EQ(7, cnt);
  EXPECT_EQ("", other);
  EXPECT_EQ(7u, LemNames(plain).size());
  EXPECT_EQ(0u, plain.find("/LEM=\"")) << plain;  // stripped at both ends

  // max_cnt=4 limits the reported feat_cnt but not the text: the same seven lemmas are written as
  // in the plain form.
  const std::string xml =
      GetSimilarDocReq(*ns_, Params({"doc_ids=3", "lem_max_cnt=7", "max_cnt=4", "show=xml"}));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<req_text feat_cnt=\"4\">\n " +
                idx::ReplaceXMLStr(plain) + "\n</req_text>",
            xml);

  const std::string json = GetSimilarDocReq(
      *ns_, Params({"doc_ids=3", "lem_max_cnt=7", "max_cnt=4", "show=json", "max_cnt_dop=2"}), cnt,
      other);
  EXPECT_EQ(7, cnt);  // lemmas only: the collection has no terms
  EXPECT_EQ("", other);
  const std::string read = Python(
      "import json,sys\n"
      "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "print(len(o['feats_info']), o['data_other']=='', o['feats_info'][0]['ft_name'],"
      " o['feats_info'][0]['doc_cnt'])\n"
      "print(o['data'])\n",
      core::AnsiToUtf8(json));
  // The first line holds the number of features, whether data_other is empty, and the type and
  // document count of the first feature; the count is 1 because one document was asked for.
  EXPECT_EQ("7 True LEM 1\n" + core::AnsiToUtf8(plain) + "\n", read);
}

TEST_F(SimilarDocReqTest, RepeatedDocumentDoublesSumsNotWeights) {
  const auto one = Params({"doc_ids=5", "lem_max_cnt=3", "show=json", "set_self_rank=1"});
  // The quoted 5 counts as a second mention of the document, while x, -1 and 999999 are skipped
  // without an error.
  const auto two =
      Params({"doc_ids=5, \"5\" x -1 999999", "lem_max_cnt=3", "show=json", "set_self_rank=1"});
  const std::string a = GetSimilarDocReq(*ns_, one), b = GetSimilarDocReq(*ns_, two);
  const std::regex sum("\"doc_cnt\":\"(\\d+)\", \"sum_rank\":\"(\\d+)\"");
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(a, ma, sum)) << a;
  ASSERT_TRUE(std::regex_search(b, mb, sum)) << b;
  EXPECT_EQ("1", ma[1].str());
  EXPECT_EQ("2", mb[1].str());
  EXPECT_EQ(2 * std::stoi(ma[2].str()), std::stoi(mb[2].str()));
  // The self-rank form: the weight is the mean rank / 100, the same in both.
  const std::regex weight("\\(/LEM=\\\\\"[^\\\\]*\\\\\"\\)=([0-9.]+)");
  std::smatch wa, wb;
  ASSERT_TRUE(std::regex_search(a, wa, weight)) << a;
  ASSERT_TRUE(std::regex_search(b, wb, weight)) << b;
  EXPECT_EQ(wa[1].str(), wb[1].str());
  // One document makes the sum equal to the mean: a sum of 85 gives 0.85, and the repeated
  // document gives 170 over two, again 0.85.
  EXPECT_EQ(idx::FloatToStrDot(std::stoi(ma[2].str()) / 100.0), wa[1].str());
}

TEST_F(SimilarDocReqTest, MinRankAndCoefficientForms) {
  const std::string base = GetSimilarDocReq(*ns_, Params({"doc_ids=4", "lem_max_cnt=2"}));
  const std::string min_rank = core::Cp("МИН_РАНГ_");
  // Values up to 1 are fractions and are scaled by 100, so 0.3 and 30 give the same wrapper and 1
  // gives 100. A value of 100 or more, or one that is no number, adds no wrapper; a coefficient of
  // 1.5 or -0.2 leaves the request unchanged.
  struct Case {
    std::string param;
    std::string want;
  } cases[] = {
      {"min_rank=30", min_rank + "30(" + base + ")"},
      {"min_rank=0.3", min_rank + "30(" + base + ")"},
      {"min_rank=1", min_rank + "100(" + base + ")"},
      {"min_rank=0", min_rank + "0(" + base + ")"},
      {"min_rank=100", base},
      {"min_rank=150", base},
      {"min_rank=abc", base},
      {"lem_coef=1.5", base},
      {"lem_coef=-0.2", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    // The wrapper keeps the leading blank of the main list inside.
    std::string got = GetSimilarDocReq(*ns_, Params({"doc_ids=4", "lem_max_cnt=2", c.param}));
    got = core::StringReplaceN(got, "( ", "(", core::TReplaceFlags::rfReplaceAll);
    EXPECT_EQ(c.want, got);
  }
  const std::vector<std::string> names = LemNames(base);
  ASSERT_EQ(2u, names.size());
  // A decimal comma is accepted, and the coefficient is put on each lemma, not on the list as a
  // whole.
  EXPECT_EQ("(/LEM=\"" + names[0] + "\")*0.5 (/LEM=\"" + names[1] + "\")*0.5",
            GetSimilarDocReq(*ns_, Params({"doc_ids=4", "lem_max_cnt=2", "lem_coef=0,5"})));
  const std::string both = GetSimilarDocReq(
      *ns_, Params({"doc_ids=4", "lem_max_cnt=1", "lem_coef=0.5", "set_self_rank=1"}));
  // With both options the self-rank weight is inside and the coefficient multiplies the weighted
  // term from outside.
  EXPECT_TRUE(
      std::regex_match(both, std::regex("\\(\\(/LEM=\"" + names[0] + "\"\\)=[0-9.]+\\)\\*0\\.5")))
      << both;
}

TEST_F(SimilarDocReqTest, GroupsAndTheFinalGroup) {
  const std::vector<std::string> names =
      LemNames(GetSimilarDocReq(*ns_, Params({"doc_ids=6", "lem_max_cnt=6"})));
  ASSERT_EQ(6u, names.size());
  auto t = [&](int i) { return "/LEM=\"" + names[static_cast<size_t>(i)] + "\""; };
  int32_t cnt = 0;
  std::string other;
  // The limits take consecutive lemmas from one ordered list: two stand alone, the next two are
  // joined by OR, and the fifth forms the final group. The returned count covers all of them, 2 +
  // 2 + 1 = 5.
  EXPECT_EQ(
      t(0) + " " + t(1) + " ( " + t(2) + " OR " + t(3) + ") ( " + t(4) + ")",
      GetSimilarDocReq(
          *ns_, Params({"doc_ids=6", "lem_max_cnt=2", "lem_max_cnt_or=2", "lem_max_cnt_orf=1"}),
          cnt, other));
  EXPECT_EQ(5, cnt);
}

TEST_F(SimilarDocReqTest, FirstPositionsDecideTheFoundMark) {
  // The first document's lemmas in feature order with their first position.
  std::map<std::string, int32_t> first;
  // Ids maps words to numbers, so the word is found by a scan; the break keeps the position of the
  // document's first listed occurrence only.
  for (const auto& [id, occ] : coll_->rec.Occurrences)
    for (const auto& o : occ)
      if (o.DocId == 7) {
        for (const auto& [w, i] : coll_->rec.Ids)
          if (i == id) first[w] = o.Pos;
        break;
      }
  // Both limits are set high so that the position bound of 10, not a count, decides which lemmas
  // are written.
  const std::string req =
      GetSimilarDocReq(*ns_, Params({"doc_ids=7", "lem_max_cnt=500", "similar_n_first_pos=10",
                                     "show=xml", "max_cnt=1000"}));
  const std::vector<std::string> names = LemNames(idx::ReplaceXMLStrBack(req));
  ASSERT_FALSE(names.empty());
  // at() throws for a lemma that document 7 does not hold, so a foreign name fails the test too.
  for (const std::string& n : names) EXPECT_LE(first.at(n), 10) << n;
  size_t within = 0;
  for (const auto& [w, p] : first) within += p <= 10;
  // The loop above shows that no late lemma was written; the equal count shows that no early one
  // is missing.
  EXPECT_EQ(within, names.size());
  // feat_cnt counts every accepted lemma, written or not.
  EXPECT_NE(std::string::npos, req.find("feat_cnt=\"" + std::to_string(first.size()) + "\""))
      << req;
}

TEST_F(SimilarDocReqTest, RouteAnswersErrorsAsElements) {
  // A single unknown id fails the whole route request, even beside the valid 3, and the message
  // repeats the id as given. 2147483648, one above the 32-bit signed maximum, must come back
  // unwrapped. Text without any number is a different error, and an empty show answers in xml.
  struct Case {
    std::string doc_ids, show, want;
  } cases[] = {
      {"-5", "xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>Unknown document id: -5</error>"},
      {"3, 999999", "json", "{\"error\":\"Unknown document id: 999999\"}"},
      {"", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>No document id in doc_ids</error>"},
      {"x y", "json", "{\"error\":\"No document id in doc_ids\"}"},
      {"2147483648", "json", "{\"error\":\"Unknown document id: 2147483648\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc_ids);
    EXPECT_EQ(c.want,
              GetSimilarDocReqAnswer(*ns_, Params({"doc_ids=" + c.doc_ids, "show=" + c.show})));
    // Callers inside the server skip what they cannot read.
    EXPECT_EQ(c.doc_ids == "3, 999999",
              !GetSimilarDocReq(*ns_, Params({"doc_ids=" + c.doc_ids})).empty());
  }
  // For a valid id the route adds nothing: its answer is the request text itself.
  EXPECT_EQ(GetSimilarDocReq(*ns_, Params({"doc_ids=3"})),
            GetSimilarDocReqAnswer(*ns_, Params({"doc_ids=3"})));
}

}  // namespace
}  // namespace analytics
