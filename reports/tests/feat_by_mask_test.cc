// Feature lists by mask over a collection written from real text, with a
// feature-name dictionary and an external rubricator; the XML and JSON
// forms are checked with xmllint and python3's JSON parser.
#include "reports/feat_by_mask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/errors.h"
#include "views/tests/views_fixture.h"

namespace reports {
namespace {

using core::Cp;
using views::testing::Count;

// Twelve numbers beginning with "10" and one that only looks alike. (The
// test writer keeps words in lower case while the mask search compares the
// upper-cased mask, so the listed names are numbers.)
const char kText[] =
    "Пакеты 1001, 1002 и 1003 на складе. Пакеты 1004 1005 1006 1007! "
    "Пакеты 1008, 1009, 1010, 1011 и 1012 в пути. Пакет 1100 потерян.";

class FeatByMaskTest : public views::testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    auto files = views::testing::SampleFiles("fortunes", 2);
    files.insert(files.begin(), tmp_.Write("d/a.txt", Cp(kText)));
    WriteIndex(files, false);
    namespace fs = std::filesystem;
    fs::create_directories(main_ + "/FEATS/g1");
    fs::copy_file(main_ + "/IDX_0/idx_feat_srt.dat", main_ + "/FEATS/g1/feat_idx_name.dat");
    fs::copy_file(main_ + "/IDX_0/idx_feat_srt.spg", main_ + "/FEATS/g1/feat_idx_name.spg");
    tmp_.Write("main/FEATS/index.txt", "LAST=g1\nMANUAL=0\n");
    DataFile("RUBRICATORS/r.rbr", Cp("<rubricator name=\"Тара\">\n"
                                     "<item name=\"10 пакетов\">пакет</item>\n"
                                     "<item name=\"abc//##x\">abc</item>\n"
                                     "<item name=\"Ящики\">ящик</item>\n"
                                     "</rubricator>\n"));
    ns_ = Open();
    ASSERT_NE(nullptr, ns_->FeatFindIndex);
    ASSERT_EQ(1u, ns_->ExtFtRubricators.size());
  }
  std::string List(TFeatByMaskArgs a) {
    core::TStringList sl;
    GetFeatByMask(*ns_, a, sl);
    return sl.Text();
  }
  // Runs a checker on the text converted to UTF-8; its exit status.
  int Check(const std::string& cmd, const std::string& text) {
    const std::string fn = tmp_.Write("check.txt", core::AnsiToUtf8(text));
    return std::system((cmd + " " + fn + " >/dev/null 2>&1").c_str());
  }
  // Words of the index beginning with "10", by a scan of the writer's
  // record.
  size_t Words() const {
    size_t n = 0;
    for (const auto& [w, id] : rec_.Ids) n += w.rfind("10", 0) == 0;
    return n;
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(FeatByMaskTest, EveryFormOfAMaskList) {
  TFeatByMaskArgs a;
  a.Mask = "10*";
  a.CalcFullCnt = true;
  const std::string xml = List(a);
  SCOPED_TRACE(xml);
  // The rubric and the words, sorted together by name.
  const size_t n = Words() + 1;
  ASSERT_GE(n, 13u);
  const std::string cnt = std::to_string(n);
  EXPECT_NE(std::string::npos,
            xml.find("<lem_list mask=\"10*\" count=\"" + cnt + "\" full_count=\"" + cnt + "\">"));
  EXPECT_EQ(n, Count(xml, "<item "));
  EXPECT_EQ(0, Check("xmllint --noout", xml));
  const size_t rubric = xml.find(Cp("name=\"10 пакетов\""));
  ASSERT_NE(std::string::npos, rubric);
  EXPECT_GT(xml.find("name=\"1001\""), rubric);
  EXPECT_LT(xml.find("name=\"1009\""), xml.find("name=\"1010\""));
  EXPECT_EQ(std::string::npos, xml.find("1100"));

  a.ShowFlag = "json";
  const std::string js = List(a);
  EXPECT_EQ(0u, js.find("{\"total\":" + cnt + ",\"full_count\":\"" + cnt + "\",\"rows\":["));
  EXPECT_EQ(0, Check("python3 -c 'import json,sys; json.load(open(sys.argv[1]))'", js));
  EXPECT_EQ(std::string::npos, js.find("par_id"));

  a.ShowFlag = "csv";
  const std::string csv = List(a);
  EXPECT_EQ(0u, csv.find("id\ttype\tname\tfreq"));
  EXPECT_NE(std::string::npos, csv.find(Cp("-1\tТАРА\t10 пакетов\t0")));
  EXPECT_EQ(n + 1, Count(csv, "\n"));

  a.ShowFlag = "htm1";
  const std::string h1 = List(a);
  EXPECT_NE(std::string::npos,
            h1.find(Cp("title=\"Частотность в коллекции (Всего: ") + cnt + Cp(")\">FQ</td>")));
  EXPECT_EQ(n, Count(h1, "<tr><td class=\"fl-item-id\""));
  EXPECT_NE(std::string::npos, h1.find(Cp("<tr><td class=\"fl-item-id\" title=\"***\">***</td><td "
                                          "class=\"fl-item-type\"></td><td class=\"fl-item-name\" "
                                          "id=\"-1\" ft=\"-2\" ftn=\"ТАРА\" class=\"feat-add\">"
                                          "10 пакетов</td><td class=\"fl-item-freq\">***</td>"
                                          "</tr>")));
}

TEST_F(FeatByMaskTest, PagesOfTheHtmlTable) {
  TFeatByMaskArgs a;
  a.ShowFlag = "html";
  a.FT = 30;
  a.Mask = "10*";
  a.MaxCnt = 5;
  a.ColCnt = 3;
  const std::string p1 = List(a);
  SCOPED_TRACE(p1);
  EXPECT_NE(std::string::npos,
            p1.find(Cp("<span class=\"feat-list-next-page-not-active\">[&larr; предыдущая]</span>"
                       "&nbsp;&nbsp; <a href=\"/\" class=\"feat-list-next-page\" begnum=\"1\" "
                       "maxcnt=\"5\">[сделующая &rarr;]</a></span><span "
                       "class=\"show-feat-list-cnt\"><b>1 &minus; 5</b></span>")));
  // Two rows per column: items 0-1, 2-3 and 4 with one empty cell.
  EXPECT_EQ(2u, Count(p1, "<td class=\"fl-item-th fl-item-col\" title="));
  EXPECT_EQ(1u, Count(p1, "</tr><tr>"));
  EXPECT_EQ(5u, Count(p1, "class=\"feat-add\""));
  EXPECT_EQ(1u, Count(p1, "<td class=\"fl-item-id fl-item-col\" ></td>"));
  // No rubric rows for a type: the last page has two words.
  const std::string last = std::to_string(Words() - 1);
  a.FirstNum = static_cast<int32_t>(Words()) - 1;
  const std::string p3 = List(a);
  EXPECT_NE(std::string::npos, p3.find("class=\"feat-list-prev-page\" begnum=\"" + last + "\""));
  EXPECT_NE(std::string::npos,
            p3.find("<b>" + last + " &minus; " + std::to_string(Words()) + "</b>"));
  EXPECT_NE(std::string::npos, p3.find(Cp("feat-list-next-page-not-active\">[сделующая")));
  EXPECT_EQ(2u, Count(p3, "class=\"feat-add\""));
  // A rubric name with a note: its text before "//##", the note in the title.
  a = TFeatByMaskArgs();
  a.ShowFlag = "html";
  a.FT = -1;
  a.FTName = Cp("ТАРА");
  a.Mask = "a*";
  const std::string n = List(a);
  EXPECT_NE(std::string::npos,
            n.find("class=\"feat-add\" title=\"abc [x]\" href=\"#\">abc</a></td><td "
                   "class=\"fl-item-info\">&nbsp;</td><td class=\"fl-item-freq\">***</td>"));
}

TEST_F(FeatByMaskTest, RubricatorsIdListsAndDates) {
  TFeatByMaskArgs a;
  a.FT = -1;
  a.CalcFullCnt = true;
  a.Mask = "*";
  a.FTName = Cp("ТАРА");  // the stored, upper-case name
  EXPECT_NE(std::string::npos, List(a).find("count=\"3\" full_count=\"3\""));
  a.FTName = Cp("Тара");
  EXPECT_NE(std::string::npos, List(a).find("count=\"0\" full_count=\"0\">"));
  EXPECT_EQ(0u, Count(List(a), "<item "));
  a.FT = 0;
  a.FTName = "NOPE";  // neither a type nor a rubricator
  EXPECT_EQ(0u, Count(List(a), "<item "));

  a = TFeatByMaskArgs();
  a.FT = 30;
  a.CalcFullCnt = true;
  a.IdsList = "1,abc,-3,2, 3,999999";
  const std::string ids = List(a);
  SCOPED_TRACE(ids);
  EXPECT_NE(std::string::npos, ids.find(" count=\"3\">"));  // no full count
  EXPECT_NE(std::string::npos, ids.find(Cp("id=\"1\" type=\"SLF\" name=\"пакеты\" freq=\"0\"")));

  // A date range against a date-kind type.
  const int at = ns_->FeatTypes.IndexOf("SLF");
  ASSERT_GE(at, 0);
  ns_->FeatTypeDopInd.Put(at, "D");
  a = TFeatByMaskArgs();
  a.ShowFlag = "htm1";
  a.Mask = "01.01.2015-01.02.2015";
  EXPECT_NE(std::string::npos,
            List(a).find("<tr><td class=\"fl-item-id\" title=\"***\">***</td><td "
                         "class=\"fl-item-type\">SLF</td><td class=\"fl-item-name\" id=\"-1\" "
                         "ft=\"30\" ftn=\"SLF\" class=\"feat-add\" title=\"01.01.2015-01.02.2015\">"
                         "01.01.2015-01.02.2015</td>"));
}

TEST_F(FeatByMaskTest, BadArguments) {
  struct Case {
    const char* flag;
    int32_t max_cnt, col_cnt;
    bool raises;
  };
  const Case cases[] = {{"html", 0, 3, true},  {"xml", 0, 3, true},    {"json", -5, 3, true},
                        {"html", 10, 0, true}, {"html", 10, -1, true}, {"htm1", 10, 0, false},
                        {"csv", 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + std::to_string(c.max_cnt) + " " +
                 std::to_string(c.col_cnt));
    TFeatByMaskArgs a;
    a.ShowFlag = c.flag;
    a.Mask = "1*";
    a.MaxCnt = c.max_cnt;
    a.ColCnt = c.col_cnt;
    core::TStringList sl;
    if (c.raises)
      EXPECT_THROW(GetFeatByMask(*ns_, a, sl), core::Exception);
    else
      EXPECT_NO_THROW(GetFeatByMask(*ns_, a, sl));
  }
}

}  // namespace
}  // namespace reports
