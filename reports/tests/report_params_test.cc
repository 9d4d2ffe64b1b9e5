// Report arguments read from request parameters: defaults, numbers that do
// not read, switches, the output form, 64-bit document ids, a concept and a
// rubricator together, the saving switch behind its setting.
#include "reports/report_params.h"

#include <gtest/gtest.h>

#include <climits>

namespace reports {
namespace {

core::TStringList Lines(const std::vector<std::string>& v) {
  core::TStringList sl;
  for (const std::string& s : v) sl.Add(s);
  return sl;
}

TEST(ReportParams, DefaultsAndNumbersThatDoNotRead) {
  // An empty list makes the reader fall back to its defaults. Saving is allowed by the second
  // argument here, yet SaveFrToFolder stays false below because no line asks for it.
  const TReportParams d = ReadReportParams({}, true);
  EXPECT_EQ(3, d.MaxRepSent);
  EXPECT_EQ(200, d.MaxWinLen);
  EXPECT_EQ(1000, d.TopDocCnt);
  EXPECT_EQ(10000, d.MaxFragCnt);
  EXPECT_EQ(10000, d.MaxShift);
  EXPECT_EQ(1, d.ReportType);
  EXPECT_EQ(-1, d.ThesConcId);
  EXPECT_EQ(-1, d.ThesConcK);
  EXPECT_EQ(1, d.OrderBy);
  EXPECT_DOUBLE_EQ(0.01, d.MinWt);
  EXPECT_TRUE(d.Xml);
  EXPECT_FALSE(d.Json);
  EXPECT_TRUE(d.IncludeHeadBody);
  EXPECT_FALSE(d.MakeClust || d.ShowHighligth || d.SaveFrToFolder || d.FullText);

  struct Case {
    std::string line;
    int32_t sent, doccnt;
  };
  // Each line sets one parameter, and the other column must keep its default. Blanks around a
  // number are accepted, but trailing text is not cut off: "5x" gives the default 3, not 5. A
  // value too big for 32 bits also gives the default, while -4 is kept as it is.
  for (const Case& c :
       {Case{"report_sent= 5 ", 5, 1000}, Case{"report_sent=abc", 3, 1000},
        Case{"report_sent=5x", 3, 1000}, Case{"report_sent=", 3, 1000},
        Case{"report_doccnt=99999999999", 3, 1000}, Case{"report_doccnt=2147483647", 3, 2147483647},
        Case{"report_doccnt=-4", 3, -4}, Case{"report_doccnt=1e3", 3, 1000}}) {
    SCOPED_TRACE(c.line);
    const TReportParams p = ReadReportParams(Lines({c.line}), true);
    EXPECT_EQ(c.sent, p.MaxRepSent);
    EXPECT_EQ(c.doccnt, p.TopDocCnt);
  }
  // The collector's count: x 10 without overflow.
  struct Count {
    std::string line;
    int32_t want;
  };
  // The limit is INT32_MAX, 2147483647: 214748364 x 10 = 2147483640 still fits, 214748365 x 10 =
  // 2147483650 does not and is held at the limit. A count of -1 is returned unmultiplied.
  for (const Count& c :
       {Count{"report_doccnt=1000", 10000}, Count{"report_doccnt=0", 0},
        Count{"report_doccnt=214748364", 2147483640}, Count{"report_doccnt=214748365", INT32_MAX},
        Count{"report_doccnt=2147483647", INT32_MAX}, Count{"report_doccnt=-1", -1}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.want, ReadReportParams(Lines({c.line}), true).CollectCount());
  }
  // A decimal comma reads like a point.
  EXPECT_DOUBLE_EQ(0.25, ReadReportParams(Lines({"report_min_wt=0,25"}), true).MinWt);
  EXPECT_DOUBLE_EQ(0.01, ReadReportParams(Lines({"report_min_wt=x"}), true).MinWt);
}

TEST(ReportParams, SwitchesFormsAndLists) {
  const TReportParams p = ReadReportParams(
      Lines({"report_clust=1", "report_hl= 1", "report_full_text=1 ", "show=JSON",
             "docids=12345678901, 7,abc,-5,,\"9\",7", "other_show_fields=a,\"b,c\"",
             "show_only_report_body=1", "report_frsave=1"}),
      false);
  EXPECT_TRUE(p.MakeClust);
  EXPECT_TRUE(p.ShowHighligth);
  EXPECT_FALSE(p.FullText);  // only the exact "1"
  EXPECT_TRUE(p.Json);
  // Both flags are set for JSON, so code that picks a form has to test Json before Xml.
  EXPECT_TRUE(p.Xml);
  EXPECT_FALSE(p.IncludeHeadBody);
  EXPECT_FALSE(p.SaveFrToFolder);  // not without the setting
  EXPECT_TRUE(ReadReportParams(Lines({"report_frsave=1"}), true).SaveFrToFolder);
  std::vector<int64_t> ids;
  for (int32_t i = 0; i < p.DocIds.Count(); ++i) ids.push_back(p.DocIds[i]);
  // The ids come back ascending and without repeats: "abc" and the empty item are dropped, the
  // quoted 9 counts, and the second 7 is merged. The first id needs 64 bits.
  EXPECT_EQ((std::vector<int64_t>{-5, 7, 9, 12345678901}), ids);
  ASSERT_EQ(2, p.OtherShowFields.Count());
  EXPECT_EQ("b,c", p.OtherShowFields[1]);
  EXPECT_FALSE(ReadReportParams(Lines({"show=html"}), true).Xml);
}

TEST(ReportParams, ConceptWinsOverRubricator) {
  struct Case {
    std::vector<std::string> lines;
    int32_t conc;
    std::string list, data;
  };
  // A concept counts only with report_cls_type=2 and an id that is not negative; it then empties
  // both the rubricator name and its data. With type 1 the id 5 is ignored, and with type 2 the id
  // -7 becomes -1, so the rubricator data stays.
  for (const Case& c :
       {Case{{"report_cls_type=1", "report_cls=R", "thes_rep_conc_id=5"}, -1, "R", ""},
        Case{{"report_cls_type=2", "report_cls=R", "thes_rep_conc_id=5"}, 5, "", ""},
        Case{{"report_cls_type=2", "report_cls_data=<rubricator/>", "thes_rep_conc_id=5"},
             5,
             "",
             ""},
        Case{{"report_cls_type=1", "report_cls_data=<rubricator/>"}, -1, "", "<rubricator/>"},
        Case{{"report_cls_type=2", "thes_rep_conc_id=-7", "report_cls_data=x"}, -1, "", "x"},
        Case{{"report_cls_type=2"}, -1, "", ""}}) {
    // The trace reads the first and last line, so a case needs at least one.
    SCOPED_TRACE(c.lines[0] + " " + c.lines.back());
    const TReportParams p = ReadReportParams(Lines(c.lines), true);
    EXPECT_EQ(c.conc, p.ThesConcId);
    EXPECT_EQ(c.list, p.ListName);
    EXPECT_EQ(c.data, p.ClsData);
  }
}

}  // namespace
}  // namespace reports
