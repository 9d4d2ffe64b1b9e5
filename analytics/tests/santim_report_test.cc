// The sources-by-rubric table over four real fortunes that share a word:
// every word of a document carries the document's rank (80, 50, 20, 99),
// and a value index of the word type gives each document its source (the
// same word for the first three, no value for the fourth).
#include "analytics/santim_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "analytics/exec_query.h"
#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using idx::test_support::TTestIndexRecord;

constexpr int32_t kWord = idx::test_support::kTestWordFeatType;

class SantimReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    // Four fortunes holding the word "и".
    const std::string common = core::Cp("и");
    std::vector<std::string> files;
    for (const std::string& f : collection::testing::SampleFiles("fortunes", 200)) {
      for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(f)))
        if (w.Word == common) {
          files.push_back(f);
          break;
        }
      if (files.size() == 4) break;
    }
    ASSERT_EQ(4u, files.size());
    rec_.FeatTypeKind = "S";
    rec_.DocRankOf = [](const std::string&, idx::TDocId d) -> uint8_t {
      return d == 1 ? 80 : d == 2 ? 50 : d == 3 ? 20 : 99;
    };
    idx::test_support::WriteTestIndex(dir_ / "main/IDX_0", files, rec_);
    common_ = rec_.Ids.at(common);
    // The source of the first three documents: the word "и" itself.
    std::string src;
    for (int64_t d = 1; d <= 4; ++d) {
      idx::TDopValue v;
      v.I = d <= 3 ? common_ : -1;
      v.Rank = 1;
      src += idx::EncodeDopSingleRecord('S', d, v);
    }
    dir_.Write("main/IDX_0/" + idx::DopIndFileName(kWord), src);
    // The names, so that the lists find words by name.
    fs::create_directories(dir_ / "main/FEATS/g1");
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : rec_.Ids) upper[core::AnsiUpperCaseN(w)] = id;
    {
      idx::TFeatNameFileWriter names(dir_ / "main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
      for (const auto& [w, id] : upper) names.Add(static_cast<uint16_t>(kWord), id, w);
      names.Finish(dir_ / "main/FEATS/g1/feat_idx_name.spg");
    }
    dir_.Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
    fs::create_directories(dir_ / "prog/BROMMEL/HTML");
    fs::create_directories(dir_ / "sq");
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (dir_ / "sq"));
    conn.Add("KEX=localhost:1");
    ns_ = std::make_unique<TManyNearSearcher>(dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                              dir_ / "main", dir_ / "prog");
    qid_ = GetExecQueryId(*ns_, "$30_" + std::to_string(common_), false, {});
  }
  std::string Run(const std::vector<std::string>& more) {
    // The first line of a name counts: the case's own lines go first.
    std::vector<std::string> lines = more;
    for (const std::string& l :
         {"use_query=" + qid_, std::string("santim_report_src_ft=30"),
          std::string("santim_report_rubr_ft=30"), std::string("santim_report_src_only_use=1")})
      lines.push_back(l);
    return ExecSantimReport(*ns_, collection::testing::Lines(lines));
  }
  // The three cells of the rubric column named name in the first row.
  static std::string Cell(const std::string& page, const std::string& name) {
    std::smatch m;
    const std::regex head("<th colspan=3 id=\"stmar(\\d+)\">" + name + "</th>");
    if (!std::regex_search(page, m, head)) return "<no column>";
    const std::string col = m[1];
    const std::regex cell(
        "<td class=\"smta-w\">([^<]*)</td><td class=\"smta-ff\" sid=\"\\d+\" "
        "rid=\"" +
        col +
        "\">(\\d+)</td><td class=\"smta-fp\"><b class=\"smta-fpp\">\\+(\\d+)</"
        "b>&nbsp;<b class=\"smta-fpm\">&minus;(\\d+)</b>&nbsp;<b "
        "class=\"smta-fpn\">=(\\d+)</b></td>");
    if (!std::regex_search(page, m, cell)) return "<no cell>";
    return m[1].str() + " " + m[2].str() + " +" + m[3].str() + " -" + m[4].str() + " =" +
           m[5].str();
  }

  core::testing::TempDir dir_;
  TTestIndexRecord rec_;
  int32_t common_ = 0;
  std::string qid_;
  std::unique_ptr<TManyNearSearcher> ns_;
};

TEST_F(SantimReportTest, RanksEightyFiftyTwentyGiveZeroThreeAndOneOfEach) {
  const std::string page = Run({});
  // (60 + 0 - 60) / 100, three documents (the fourth has no source value).
  EXPECT_EQ("0 3 +1 -1 =1", Cell(page, core::Cp("и"))) << page.substr(0, 3000);
  EXPECT_NE(std::string::npos, page.find("min_zero_porog = 45; max_zero_porog = 55;"));
  // One used source row: the word "и", row number its place in the list.
  const std::regex row("<tr><td id=\"stmasrc\\d+\">([^<]*)</td>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, row));
  EXPECT_EQ(core::Cp("и"), m[1].str());
  std::string rest = m.suffix();
  EXPECT_FALSE(std::regex_search(rest, m, row));

  // Thresholds are strict: +60 is not above 0.6 x 100, -60 not below -0.6 x 100.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"santim_report_max_zero=0.6", "santim_report_min_zero=-0,6"}, "0 3 +0 -0 =3"},
      {{"santim_report_max_zero=0.59", "santim_report_min_zero=-0.61"}, "0 3 +1 -0 =2"},
      {{"santim_report_max_zero=-0.01"}, "0 3 +2 -1 =0"},
  };
  for (const auto& [params, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(want, Cell(Run(params), core::Cp("и")));
  }
}

TEST_F(SantimReportTest, NamedSourcesAndRubricsKeepTheirRows) {
  // Sources and rubrics by name: an unknown name keeps an empty row, a
  // name given twice counts once, in its first row; names are escaped.
  const std::string w = core::Cp("и");
  const std::string page =
      Run({"santim_report_src_only_use=0", "santim_report_src_data=nosuch<b>\n" + w + "\n" + w,
           "santim_report_rubr_data=" + w});
  EXPECT_EQ("0 3 +1 -1 =1", Cell(page, w));
  EXPECT_NE(std::string::npos, page.find("<tr><td id=\"stmasrc1\">" + w + "</td>"));
  EXPECT_NE(std::string::npos, page.find("<tr><td id=\"stmasrc0\">nosuch&lt;b&gt;</td>\n"
                                         "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>\n</tr>"));
  EXPECT_NE(std::string::npos,
            page.find("<tr><td id=\"stmasrc2\">" + w +
                      "</td>\n<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>\n</tr>"));
  // The used row first.
  EXPECT_LT(page.find("stmasrc1"), page.find("stmasrc0"));
  // A saved query that does not exist: every row, no counts.
  qid_ = "111111111111";
  const std::string empty = Run({"santim_report_src_only_use=0", "santim_report_rubr_data=" + w});
  EXPECT_EQ("<no cell>", Cell(empty, w));
}

}  // namespace
}  // namespace analytics
