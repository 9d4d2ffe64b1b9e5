// The report's composite request and its document choice over documents
// written from the sample.
#include "reports/report_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "views/tests/views_fixture.h"

namespace reports {
namespace {

// Each test gets its own index of four sample documents, written before it is opened. The expected
// counts below rest on that number.
class ReportRequestTest : public views::testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex(views::testing::SampleFiles("debian-faq", 4), false);
    ns_ = Open();
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(ReportRequestTest, CompositeRequestAndTestRequests) {
  std::vector<std::string> seen;
  // This parser only wraps its text in angle brackets, so the expected strings show which parts
  // went through parse and which were added around its result.
  const TReportParse parse = [&](const std::string& t) {
    seen.push_back(t);
    return "<" + t + ">";
  };
  const collection::TRubricator rql(
      views::testing::Lines({"<rubricator name=\"R\">", "<item name=\"A\">ra</item>",
                             "<item name=\"B\">rb</item>", "</rubricator>"}));
  TReportParams p;
  p.TxtReq = "q";
  p.DopRepReq = "d";
  // The entries x and -1 are dropped, the repeated 2 counts once and the rest come out ascending,
  // which leaves 2,5 in the query.
  p.SearchClsIds = "5,2,x,-1,2";
  const TReportRequest r = BuildReportRequest(*ns_, p, &rql, {}, parse);
  EXPECT_EQ("DOC_CLASS(<(q) AND ((ra) OR (rb))>,2,5)", r.Query);
  // The order matters: the whole query, then the additional request, then one parsed request per
  // rubric in rubricator order.
  EXPECT_EQ((std::vector<std::string>{r.Query, "<d>", "<ra>", "<rb>"}), r.RQL2);
  // No rubricator, no class: the request alone; class 0 alone is no class.
  p.SearchClsIds = "0";
  p.DopRepReq.clear();
  const TReportRequest r2 = BuildReportRequest(*ns_, p, nullptr, {}, parse);
  EXPECT_EQ("<q>", r2.Query);
  EXPECT_EQ((std::vector<std::string>{"<q>", ""}), r2.RQL2);
  // A concept wins over a rubricator given with it.
  p.ThesConcId = 7;
  // With the concept set, neither ra nor rb appears in the result, and id 3 becomes $40_3#0
  // without passing through parse.
  const TReportRequest r3 = BuildReportRequest(*ns_, p, &rql, {3, 7}, parse);
  EXPECT_EQ(
      (std::vector<std::string>{r3.Query, "", "$40_3#0", "<" + core::Cp("/ТЕРМ_РАСШ=") + "\"\">"}),
      r3.RQL2);
  EXPECT_EQ("<(q) AND ((" + core::Cp("/ТЕРМ_РАСШ=") + "\"\"))>", r3.Query);
}

TEST_F(ReportRequestTest, DocumentsOfEveryIndexBestFirst) {
  // A word of every document.
  int32_t id = -1;
  // Picks the first word that occurs in all four documents, so that the unrestricted selection
  // must return each of them.
  for (const auto& [w, i] : rec_.Ids) {
    std::set<int64_t> docs;
    for (const auto& o : rec_.Occurrences.at(i)) docs.insert(o.DocId);
    if (docs.size() == 4 && w.size() > 3) {
      id = i;
      break;
    }
  }
  ASSERT_GT(id, 0);
  const std::string q = "$30_" + std::to_string(id);
  TReportParams p;
  p.MinWt = 0;
  std::vector<TReportDoc> ds = SelectReportDocs(*ns_, q, p);
  ASSERT_EQ(4u, ds.size());
  for (size_t i = 1; i < ds.size(); ++i) EXPECT_GE(ds[i - 1].RankRes, ds[i].RankRes);
  // DocIds restricts the choice: 99 is not in the index, so of 3 and 99 only document 3 is left.
  p.DocIds.SetSorted(true);
  p.DocIds.Add(3);
  p.DocIds.Add(99);
  ds = SelectReportDocs(*ns_, q, p);
  ASSERT_EQ(1u, ds.size());
  EXPECT_EQ(3, ds[0].DocId);
  p.DocIds.Clear();
  p.TopDocCnt = -1;
  EXPECT_TRUE(SelectReportDocs(*ns_, q, p).empty());
  // The previous limit is lifted before the next one is set, so each empty result has a single
  // cause.
  p.TopDocCnt = 1000;
  p.UserId = "nobody";
  EXPECT_TRUE(SelectReportDocs(*ns_, q, p).empty());
  p.UserId.clear();
  p.MinWt = 1e9;
  EXPECT_TRUE(SelectReportDocs(*ns_, q, p).empty());
}

}  // namespace
}  // namespace reports
