// Report fragment pieces: texts cut at the first blank after the window
// (against a brute-force scan of real pages), clustering texts, dates and
// order keys, and saved fragment pages.
#include "reports/report_fragments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "reports/report_clusters.h"

namespace reports {
namespace {

namespace fs = std::filesystem;

// Offsets are 1-based and both ends are inclusive. CutFragmentText takes b and e by reference and
// moves them, so the cases check the returned text and both offsets. The cut includes the blank it
// stops at, while e comes back one less than the stopping position.
TEST(ReportFragments, CutAtTheFirstBlankAfterTheWindow) {
  struct Case {
    std::string text;
    int64_t b, e;
    std::string want;
    int64_t b_out, e_out;
  };
  const std::string s = "one two three.";
  // In s the blanks are at 4 and 8. Window 1-5 ends inside "two", so the cut runs on to 8 and e
  // becomes 7; window 1-4 already ends on a blank and stays there, giving e 3. An end past the
  // text is not clamped on return: 99 comes back as 98. Starts outside the text (0, 15) and the
  // reversed window 5-2 give an empty string with b and e untouched, while 1-0 and a window of
  // blanks give kFragTextError. In the last case two leading markers of 8 and 7 characters are
  // dropped, so b moves to 16.
  for (const Case& c :
       {Case{s, 1, 5, "one two ", 1, 7}, Case{s, 1, 4, "one ", 1, 3},
        Case{s, 9, 10, "three.", 9, 13}, Case{s, 9, 99, "three.", 9, 98},
        Case{s, 1, 0, kFragTextError, 1, -1}, Case{s, 0, 5, "", 0, 5}, Case{s, 15, 20, "", 15, 20},
        Case{s, 5, 2, "", 5, 2}, Case{"a\tb\nc", 1, 1, "a\t", 1, 1},
        Case{"   x", 1, 2, kFragTextError, 1, 1},
        Case{"CIR_HDR>cirpar>text more", 1, 16, "text ", 16, 19}}) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.b) + "-" + std::to_string(c.e));
    int64_t b = c.b, e = c.e;
    EXPECT_EQ(c.want, CutFragmentText(c.text, b, e));
    EXPECT_EQ(c.b_out, b);
    EXPECT_EQ(c.e_out, e);
  }
  // Every window of a real page against a plain scan for the next blank.
  const std::string page = idx::test_support::DecodeTestText(
      core::testing::ReadFile(collection::testing::SampleFiles("debian-faq", 1).front()));
  const auto len = static_cast<int64_t>(page.size());
  int checked = 0;
  for (int64_t b = 1; b <= len; b += 97)
    for (int64_t w : {0, 1, 13, 250}) {
      // Clamped to the page length here, because an end past the text would come back unclamped
      // and break the size check below.
      int64_t bb = b, e = std::min(len, b + w);
      std::string got = CutFragmentText(page, bb, e);
      int64_t stop = std::min(len, b + w);
      // The explicit length 5 takes in the literal's terminating NUL, so a zero byte counts as a
      // blank too. stop is 1-based, hence the - 1 when indexing.
      while (stop < len && std::string(" \t\r\n", 5).find(page[static_cast<size_t>(stop - 1)]) ==
                               std::string::npos)
        ++stop;
      std::string want = page.substr(static_cast<size_t>(b - 1), static_cast<size_t>(stop - b + 1));
      // A blank window yields kFragTextError instead of the page text, so the plain scan has
      // nothing to compare.
      if (core::Trim(want).empty()) continue;
      // Leading markers are cut off and move b, which the plain scan does not imitate.
      if (want.rfind("CIR_HDR>", 0) == 0 || want.rfind("cirpar>", 0) == 0) continue;
      ASSERT_EQ(want, got) << b << " " << w;
      // The returned e is one short of the last character taken, so the length is e - b + 2: for
      // "one two " that is 7 - 1 + 2 = 8.
      EXPECT_EQ(static_cast<int64_t>(got.size()), e - bb + 2);
      ++checked;
    }
  // Guards against the two skips above leaving hardly a window compared.
  EXPECT_GT(checked, 100);
}

TEST(ReportFragments, ClusterTextsDatesAndKeys) {
  // Tags, quotes, the ampersand, the hyphen and the apostrophe turn into blanks one for one, so
  // the length stays 20: "</b>" leaves four blanks.
  EXPECT_EQ("a   b    c  d  e f g", FragmentClusterText("a<b>b</b>c \"d\"&e-f'g"));

  EXPECT_EQ(core::EncodeDateTime(2020, 2, 15, 10, 20, 0, 0), FragmentDate("2020.02.15 10:20"));
  // A month without a day means its last day at midnight, here the 29th of a leap year.
  EXPECT_EQ(core::EncodeDateTime(2020, 2, 29, 0, 0, 0, 0), FragmentDate("2020.02"));
  for (const char* now : {"", "junk", "2020", "31.02.2020"}) {
    SCOPED_TRACE(now);
    // Unusable dates fall back to the current time, which can only be bracketed between two clock
    // readings.
    const core::TDateTime before = core::Now();
    const core::TDateTime d = FragmentDate(now);
    EXPECT_GE(d, before);
    EXPECT_LE(d, core::Now());
  }

  // Two fragments of rank 0.5 and 0.8, dated 2019 and 2021, the first with
  // the additional request (factor 2): the order each key gives.
  const core::TDateTime d2019 = core::EncodeDate(2019, 5, 1), d2021 = core::EncodeDate(2021, 5, 1);
  struct Case {
    int32_t order_by;
    std::vector<int32_t> want;
  };
  // With the factor, fragment 0 has 0.5 * 2.0 = 1.0 against 0.8, yet it has the lower plain rank
  // and the older date. Order 1 expecting fragment 0 first therefore cannot be met by plain rank,
  // best first.
  for (const Case& c : {Case{1, {0, 1}}, Case{2, {1, 0}}, Case{4, {1, 0}}, Case{3, {0, 1}}}) {
    SCOPED_TRACE(c.order_by);
    TFragOrder o;
    o.Add(FragmentOrderKey(c.order_by, 0.5, 2.0, d2019), 0);
    o.Add(FragmentOrderKey(c.order_by, 0.8, 1.0, d2021), 1);
    EXPECT_EQ(c.want, (std::vector<int32_t>{o.Frag(0), o.Frag(1)}));
  }
}

// The order against sorted inserts one by one (a key equal to listed keys
// goes before them), with reads between the additions, equal keys, signed
// zeros and a NaN.
TEST(ReportFragments, OrderKeysAsSortedInsertsOneByOne) {
  // Variant 0 reads the order after the last addition, variant 1 also in between, and variant 2
  // adds one NaN. Each has its own seed and so its own key sequence.
  for (const int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    std::vector<std::pair<float, int32_t>> want;
    TFragOrder o;
    uint32_t seed = 11 + static_cast<uint32_t>(variant);
    for (int32_t f = 0; f < 400; ++f) {
      seed = seed * 1103515245u + 12345u;
      // Gives one of 23 values from -2 to 3.5 in steps of 0.25, which float holds exactly; 400
      // additions thus produce many equal keys.
      float key = static_cast<float>((seed >> 16) % 23) / 4 - 2;
      if (key == 0 && f % 2 == 1) key = -0.0f;
      // Comparisons with NaN are false, so the search below returns the front and fragment 150 is
      // inserted there.
      if (variant == 2 && f == 150) key = std::nanf("");
      const auto at = std::lower_bound(want.begin(), want.end(), key,
                                       [](const auto& item, float k) { return item.first < k; });
      want.insert(at, {key, f});
      o.Add(key, f);
      // A read must see the additions made so far and leave the order fit for more. f = 0 covers a
      // list of one.
      if (variant == 1 && f % 37 == 0) {
        ASSERT_EQ(want[0].second, o.Frag(0));
      }
    }
    // Equal sizes keep the indexing of want in range in the loop below.
    ASSERT_EQ(static_cast<int32_t>(want.size()), o.Count());
    for (int32_t i = 0; i < o.Count(); ++i) {
      ASSERT_EQ(want[static_cast<size_t>(i)].second, o.Frag(i)) << i;
      // Comparing signs tells -0.0 from 0.0, which == treats as equal, and also works for the NaN,
      // which is unequal even to itself.
      ASSERT_EQ(std::signbit(want[static_cast<size_t>(i)].first), std::signbit(o.Key(i))) << i;
    }
  }
}

TEST(ReportFragments, SavedPagesAndUnwritableFolders) {
  core::testing::TempDir dir;
  collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(dir / "main/IDX_0",
                                    collection::testing::SampleFiles("fortunes", 1), rec);
  // SAVEDOC is not created here, yet the R_ folder beneath it must exist once MakeReportSaveFolder
  // returns.
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");
  const std::string folder = MakeReportSaveFolder(ns);
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(0u, folder.find(dir / "prog/BROMMEL/SAVEDOC/R_"));
  // The fragment index is 0-based and the file name 1-based, so 0 gives _1.htm. The document
  // number does not fit in 32 bits and must come through whole.
  SaveReportFragment(ns, folder, 12345678901, 0, core::Cp("Заголовок <b>&"), "0.5", "2020.01.01",
                     "src", core::Cp("Текст <i>фрагмента</i>"));
  const std::string page = core::testing::ReadFile(folder + "/12345678901_1.htm");
  // The title is escaped in both places, while the fragment text keeps its <i> markup. Both arrive
  // in cp1251 and are written as UTF-8, matching the declared charset.
  EXPECT_EQ(
      "<!DOCTYPE html>\r\n<html><head><title>Заголовок &lt;b&gt;&amp;</title>\r\n<meta "
      "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>\n"
      "<CIR_HDR>12345678901 (0.5) 2020.01.01 [src]<br/>\r\n<h2>Заголовок &lt;b&gt;&amp;</h2>"
      "</CIR_HDR><br/>\nТекст <i>фрагмента</i>\n</body></html>\n",
      page);
  // A save folder that is a file: the error names it inside the data folder.
  dir.Write("prog/BROMMEL/SAVEDOC/R_file", "x");
  try {
    SaveReportFragment(ns, dir / "prog/BROMMEL/SAVEDOC/R_file", 7, 2, "t", "1", "", "", "x");
    // Without this the test would pass if the call raised nothing.
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_EQ("RepErr part 26: cannot write SAVEDOC/R_file/7_3.htm", std::string(e.what()));
  }
  // A data folder whose SAVEDOC is a file.
  core::testing::TempDir other;
  idx::test_support::WriteTestIndex(other / "main/IDX_0",
                                    collection::testing::SampleFiles("fortunes", 1), rec);
  // A plain file in the place of SAVEDOC makes it impossible to create a folder under it.
  other.Write("prog/BROMMEL/SAVEDOC", "x");
  collection::TManyNearSearcher ns2(other / "prog/Vostrel.ini", ini, conn, 100, other / "main",
                                    other / "prog");
  try {
    MakeReportSaveFolder(ns2);
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    const std::string m = e.what();
    EXPECT_EQ(0u, m.find("RepErr part 26: cannot make the folder SAVEDOC/R_")) << m;
    // The message gives the path relative to the data folder, so the absolute location must not
    // appear in it.
    EXPECT_EQ(std::string::npos, m.find(other.path())) << m;
  }
}

}  // namespace
}  // namespace reports
