// Rubricators in tag and plain form, thesaurus rubricators over real
// Paradox tables, and the report request lists of a data folder.
#include "collection/rubricator.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"

namespace collection {
namespace {

// SetText splits the literal at its line breaks, giving the line list that the TRubricator
// constructor takes.
core::TStringList Lines(const std::string& text) {
  core::TStringList sl;
  sl.SetText(text);
  return sl;
}

TEST(Rubricator, TagFormItemsOnOneLineOrSpreadKeepTheirRequests) {
  const TRubricator r(
      Lines("<rubricator name=\"Economy\">\n"
            "<item name=\"Oil\" show_order=\"2\" req_order=\"1\" dop_req=\"brent\" "
            "duplicate_wt=\"0,5\" mu=\"1.5\">oil price</item>\n"
            "<item name=\"Gas\" show_order=\"1\" req_order=\"2\">\n"
            "gas supply\n"
            "</item>\n"
            "<item show_order=\"3\">no name</item>\n"
            "<item name=\"\">empty name</item>\n"
            "<item name=\"rubric A\" duplicate_wt=\"-3\">a</item>\n"
            "</rubricator>"));
  EXPECT_EQ("Economy", r.Name());
  // Five items go in and three are kept: the one without a name attribute and the one with an
  // empty name are both dropped.
  ASSERT_EQ(3, r.GetCount());
  EXPECT_EQ("oil price", r.GetItem(0).Req);
  // Text that starts on the line after its tag comes out with one leading space, while text on the
  // tag's own line has none.
  EXPECT_EQ(" gas supply", r.GetItem(1).Req);
  EXPECT_EQ("brent", r.DopReqs[0]);
  EXPECT_EQ("", r.DopReqs[1]);
  // Both decimal marks are accepted, the comma in "0,5" and the point in "1.5".
  EXPECT_DOUBLE_EQ(0.5, r.GetItem(0).Duplicate);
  EXPECT_DOUBLE_EQ(1.5, r.GetItem(0).Mu);
  // An absent duplicate_wt (Gas) and a negative one (-3 on rubric A) give the same value.
  EXPECT_DOUBLE_EQ(2147483648.0, r.GetItem(1).Duplicate);
  EXPECT_DOUBLE_EQ(2147483648.0, r.GetItem(2).Duplicate);
  EXPECT_EQ("Gas", r.GetItemReq(0).Name);   // show_order 1 first
  EXPECT_EQ("Oil", r.GetItemShow(0).Name);  // req_order 1 first
  // Name lookup ignores case and reports a miss as an item with Index -1, whereas a position out
  // of range throws.
  EXPECT_EQ(2, r.GetItemByName("RUBRIC a").Index);
  EXPECT_EQ(-1, r.GetItemByName("nope").Index);
  EXPECT_THROW(r.GetItem(3), core::ListError);
  EXPECT_THROW(r.GetItemShow(-1), core::ListError);
}

TEST(Rubricator, ATextWithoutItsClosingLineKeepsItsLastItem) {
  const TRubricator r(
      Lines("<rubricator name=\"x\">\n<item name=\"A\">a</item>\n"
            "<item name=\"B\">b</item>"));
  ASSERT_EQ(2, r.GetCount());
  EXPECT_EQ("b", r.GetItem(1).Req);
}

// The first line is empty, so the tag on the second line does not select the tag form. Of the
// name=request lines, "=b" is dropped for its empty name and "C=" for its empty request, which
// leaves the tag line, A and B.
TEST(Rubricator, PlainFormAndTheFirstLineDecides) {
  const TRubricator r(Lines("\n<rubricator name=\"x\">\nA=req a\n=b\nC=\n  \nB=x=y\n"));
  EXPECT_EQ("", r.Name());
  ASSERT_EQ(3, r.GetCount());  // "<rubricator name" holds "=" and reads as a rubric
  // The split is at the first "=", so a request may itself contain one.
  EXPECT_EQ("x=y", r.GetItemByName("b").Req);
  EXPECT_EQ("req a", r.GetItemByName("a").Req);
  // The plain form leaves DopReqs empty instead of adding one entry per item, so it must not be
  // indexed by item here.
  EXPECT_TRUE(r.DopReqs.empty());
  EXPECT_DOUBLE_EQ(-1, r.GetItemByName("a").Duplicate);
}

// As text "10" sorts before "9" because "1" is less than "9"; a numeric comparison would swap the
// two expectations.
TEST(Rubricator, OrderKeysCompareAsText) {
  const TRubricator r(
      Lines("<rubricator name=\"x\">\n<item name=\"N9\" req_order=\"9\">q</item>\n"
            "<item name=\"N10\" req_order=\"10\">q</item>\n</rubricator>"));
  EXPECT_EQ("N10", r.GetItemShow(0).Name);
  EXPECT_EQ("N9", r.GetItemShow(1).Name);
}

#ifdef PDX_FIXTURE_DIR
TEST(ThesRubricator, ReadsNameAndHostRubricsFromTheTables) {
  const std::string thes = std::string(PDX_FIXTURE_DIR) + "/thes";
  const TThesRubricator r(thes, 3);
  EXPECT_EQ(core::Cp("Рубрикатор"), r.RubricatorName());
  ASSERT_EQ(4, r.HostRubric().Count());
  EXPECT_EQ(10, r.HostRubric()[0]);
  // The repeated 10 is kept, so the list may hold duplicates and positions matter; the entry at
  // position 2 also carries the integer 10 as its object.
  EXPECT_EQ(10, r.HostRubric()[1]);
  EXPECT_EQ(20, r.HostRubric()[2]);
  EXPECT_EQ(10, r.HostRubric().GetObjectAsInt(2));
  EXPECT_EQ(30, r.HostRubric()[3]);
  // A folder outside the thesaurus is never read; unknown ids are empty.
  const TThesRubricator out(thes, 4);
  EXPECT_EQ("Outside", out.RubricatorName());
  EXPECT_EQ(0, out.HostRubric().Count());
  EXPECT_EQ("", TThesRubricator(thes, 77).RubricatorName());
  EXPECT_EQ("", TThesRubricator(thes + "/none", 3).RubricatorName());
  // A missing folder gives an empty rubricator, but a table file that exists and cannot be parsed
  // must raise an error.
  core::testing::TempDir bad;
  bad.Write("Rubcator.DB", "not a table at all");
  EXPECT_THROW(TThesRubricator(bad.path(), 3), std::exception);
}
#endif

// Only a.cls and b.cls may load: c.txt has another extension, x.cls is a directory and u.cls has
// no read permission. None of the three may stop the load.
TEST(ReportReqLists, LoadsEveryReadableClsFile) {
  core::testing::TempDir d;
  d.Write("a.cls", "x=1\ny=2\n");
  d.Write("b.cls", "<rubricator name=\"b\">\n</rubricator>\n");
  d.Write("c.txt", "z=1\n");
  std::filesystem::create_directories(d / "x.cls");
  d.Write("u.cls", "q=1\n");
  std::filesystem::permissions(d / "u.cls", std::filesystem::perms::none);
  std::vector<TReportReqList> rep;
  {
    // Permission bits do not stop root, so without this switch u.cls would load whenever the tests
    // run as root.
    const core::testing::TAsUnprivilegedUser user(d.path());
    TManyNearSearcher::LoadReportReqLists(rep, d.path());
  }
  std::vector<std::string> names;
  for (const auto& r : rep) names.push_back(r.Name);
  // Directory entries come in no promised order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), names);
  // There is nothing to compare here: the step passes if a missing folder does not throw.
  TManyNearSearcher::LoadReportReqLists(rep, d / "missing");
}

}  // namespace
}  // namespace collection
