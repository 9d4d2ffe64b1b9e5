// Document attributes over real sample pages in a two-index collection,
// configured three ways, and the shared text and date helpers.
#include "reports/doc_attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/str_replace.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/testing/test_index_writer.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using collection::testing::AppendDescr;
using collection::testing::SampleFiles;
using core::testing::ReadFile;

// The FEAT_TYPE=61 lines and the expected option markup below repeat this number as a literal, and
// the index file name is built from it, so they all have to change together.
constexpr int32_t kDateType = 61;

// The fixture's date of document id: a day and an hour of its own, the
// last second of the day for every fifth.
core::TDateTime DateOf(int64_t id) {
  // Ids 5, 10 and 1005 land here, so the collection holds both a leap day and a time one second
  // before midnight.
  if (id % 5 == 0) return core::EncodeDateTime(2020, 2, 29, 23, 59, 59, 0);
  // Days stay within 1 to 28, which every month has. Id 1003, for example, gives month 1 + 7, day
  // 1 + 23 and hour 19, that is 24.08.2019 19:07:30.
  return core::EncodeDateTime(2019, 1 + static_cast<int>(id % 12), 1 + static_cast<int>(id % 28),
                              static_cast<int>(id % 24), 7, 30, 0);
}

class DocAttributes : public ::testing::Test {
 protected:
  // Runs once for the suite. The tests share these folders, and each opens its own searcher with
  // its own settings.
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir;
    idx::test_support::TTestIndexRecord rec;
    files_ = SampleFiles("debian-faq", 10);
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_0", files_, rec);
    // The vector is static and filled by push_back, so a repeated run of the suite would otherwise
    // append the ids a second time, while files_ is assigned afresh.
    ids_.clear();
    // Keeps ids_[i] the id of files_[i]. The tests walk both vectors with one index.
    for (size_t i = 0; i < files_.size(); ++i) ids_.push_back(static_cast<int64_t>(i) + 1);
    const std::vector<std::string> second = SampleFiles("maint-guide", 8);
    // Must be set before the second index is written. The gap it leaves between 10 and 1001 is
    // what makes 999 an unknown document in the tests.
    rec.FirstDocId = 1001;
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_1", second, rec);
    for (size_t i = 0; i < second.size(); ++i) ids_.push_back(1001 + static_cast<int64_t>(i));
    files_.insert(files_.end(), second.begin(), second.end());
    // A date value index in both, and a date type without one.
    for (const auto& [folder, first] :
         {std::pair{"main/IDX_0", 1}, std::pair{"main/IDX_1", 1001}}) {
      // The folder is deduced as const char*, so the comparison goes through std::string to
      // compare text and not pointers. The counts repeat those asked of SampleFiles above.
      const size_t n = folder == std::string("main/IDX_0") ? 10 : 8;
      std::string bytes;
      for (size_t i = 0; i < n; ++i) {
        idx::TDopValue v;
        v.F = DateOf(first + static_cast<int64_t>(i));
        bytes += idx::EncodeDopSingleRecord('D', first + static_cast<int64_t>(i), v);
      }
      dir_->Write(std::string(folder) + "/" + idx::DopIndFileName(kDateType), bytes);
      AppendDescr(*dir_ / folder, {"FEAT_TYPE=61,DT,D", "FEAT_TYPE=62,DTNONE,D"});
    }
    fs::create_directories(*dir_ / "prog/BROMMEL");
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { TManyNearSearcher::TEST_SetFolderLockWaitMs(20); }

  // The settings reach the searcher as a list, since the fixture writes no Vostrel.ini. Each call
  // gives a separate searcher over the same folders, and two may be alive at once.
  std::unique_ptr<TManyNearSearcher> Open(const std::vector<std::string>& ini) {
    core::TStringList sl, conn;
    for (const auto& l : ini) sl.Add(l);
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", sl, conn, 100,
                                               *dir_ / "main", *dir_ / "prog");
  }

  static core::testing::TempDir* dir_;
  static std::vector<std::string> files_;
  static std::vector<int64_t> ids_;
};
core::testing::TempDir* DocAttributes::dir_;
std::vector<std::string> DocAttributes::files_;
std::vector<int64_t> DocAttributes::ids_;

TEST_F(DocAttributes, StoredFieldsDecideAlone) {
  // The date has three sources set here: a field, a feature type with a value for every document,
  // and markers that occur in pages. The empty dates below show that a configured field shuts out
  // the other two.
  auto ns = Open({"DocZglField=TITLE", "DocDateField=DATE", "DocDateFeatTypes=DT",
                  "DocDateBegStr=<title>", "DocDateEndStr=</title>"});
  for (size_t i = 0; i < ids_.size(); ++i) {
    SCOPED_TRACE(files_[i]);
    EXPECT_EQ(fs::path(files_[i]).filename().string(), GetDocZgl(*ns, ids_[i], ""));
    // A date field the documents do not hold: empty, whatever else is set.
    EXPECT_EQ("", GetDocDate(*ns, ids_[i], ReadFile(files_[i])));
    // No source setting is given, so the result stays empty even with the page text at hand.
    EXPECT_EQ("", GetDocSrc(*ns, ids_[i], ReadFile(files_[i])));
    EXPECT_EQ(fs::path(files_[i]).filename().string(), GetDocFields(*ns, ids_[i], 0, "TITLE"));
  }
  EXPECT_EQ("", GetDocZgl(*ns, 999, ""));
}

TEST_F(DocAttributes, FeatureTypesTheLastAcceptedDecides) {
  // NOPE is not a described type and is passed over, which leaves DT to decide.
  auto ns = Open({"DocDateFeatTypes=NOPE,DT", "DocZglFeatTypes=DT"});
  for (int64_t id : ids_) {
    SCOPED_TRACE(id);
    const core::TDateTime d = DateOf(id);
    EXPECT_EQ(core::FormatDateTime("dd.mm.yyyy hh:nn:ss", d), GetDocDate(*ns, id, ""));
    EXPECT_EQ("", GetDocZgl(*ns, id, ""));  // a date type gives no title
    EXPECT_EQ(core::FormatDateTime("dd.mm.yyyy hh:nn:ss", d), GetDocDopFeatType(*ns, id, "DT"));
  }
  EXPECT_EQ("", GetDocDopFeatType(*ns, 1, "NOPE"));
  EXPECT_EQ("", GetDocDate(*ns, 999, ""));
  // DTNONE is described but has no values. Being the last accepted type it decides, so its empty
  // value wins over the date that DT holds for document 1.
  auto last_empty = Open({"DocDateFeatTypes=DT,DTNONE"});
  EXPECT_EQ("", GetDocDate(*last_empty, 1, ""));
}

TEST_F(DocAttributes, MarkersFindEachPagesOwnTitle) {
  auto ns = Open({"DocZglBegStr=<title>", "DocZglEndStr=</title>"});
  int with_title = 0;
  for (size_t i = 0; i < ids_.size(); ++i) {
    SCOPED_TRACE(files_[i]);
    const std::string page = ReadFile(files_[i]);
    // The expected title is worked out separately with plain searches. For "<title>FAQ</title>" b
    // is 0 and e is 10, so 3 characters are taken from position 7, the length of the opening tag.
    const size_t b = page.find("<title>"), e = page.find("</title>");
    const std::string want =
        b == std::string::npos || e == std::string::npos ? "" : page.substr(b + 7, e - b - 7);
    with_title += !want.empty();
    EXPECT_EQ(want, GetDocZgl(*ns, ids_[i], page));
  }
  // Without this the loop could pass on empty titles alone. The first index has ten documents, so
  // a count above ten also needs titles from the second.
  EXPECT_GT(with_title, 10);
  // An opening marker without its closing one gives no title, not the rest of the text.
  EXPECT_EQ("", GetDocZgl(*ns, 1, "a <title>no end"));
  EXPECT_EQ("", GetDocZgl(*ns, 1, ""));
}

TEST_F(DocAttributes, ZonesAndTheFeatureTypeOptions) {
  auto ns = Open({});
  EXPECT_EQ("TEXT", GetZoneName(*ns, 0));
  EXPECT_EQ("", GetZoneName(*ns, 7));
  // The kind "D" limits the list to the two date types, and the number 62 picks the selected one.
  // A type is listed even when it has no values.
  EXPECT_EQ("<option value=\"61\">DT</option>\n<option selected value=\"62\">DTNONE</option>\n",
            GetOptionForSelectFeatType(*ns, 62, "D"));
  // An empty kind lifts the limit, so type 30 appears as well, which the fixture's own lines do
  // not add. No type has the number -1, so none is selected.
  const std::string all = GetOptionForSelectFeatType(*ns, -1, "");
  EXPECT_NE(std::string::npos, all.find("value=\"30\">SLF<")) << all;
  EXPECT_EQ(std::string::npos, all.find("selected"));
}

TEST(DocAttributeHelpers, FeatureTypeLabelsAreEscapedAndHiddenOnes) {
  core::testing::TempDir d;
  ASSERT_TRUE(collection::testing::WriteIndex(d / "main/IDX_0", SampleFiles("fortunes", 2)));
  AppendDescr(d / "main/IDX_0", {"FEAT_TYPE=61,DT,D", "FEAT_TYPE=63,HID,D"});
  // The list gives types other labels. HID, whose label starts with #, is expected to be missing
  // from the options altogether.
  d.Write("prog/BROMMEL/feats_syn.lst", "DT=<Dates & times>\nHID=#hidden\n");
  core::TStringList sl, conn;
  conn.Add("KEX=localhost:1");
  TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
  TManyNearSearcher ns(d / "prog/Vostrel.ini", sl, conn, 100, d / "main", d / "prog");
  // The label is put in capitals first and escaped afterwards. The other order would give &LT; and
  // &AMP; in place of the lower-case entities expected here.
  EXPECT_EQ("<option value=\"61\">&lt;DATES &amp; TIMES&gt;</option>\n",
            GetOptionForSelectFeatType(ns, 0, "D"));
}

TEST(DocAttributeHelpers, StrToDateTime2) {
  auto dt = [](int y, int mo, int d, int h, int mi, int s) {
    return core::EncodeDateTime(y, mo, d, h, mi, s, 0);
  };
  struct Case {
    std::string text;
    bool high;  // defaults 23:59:59, last day, December
    double want;
  } ok[] = {
      {"2019-12-31T10:20:30", false, dt(2019, 12, 31, 10, 20, 30)},
      {"31.12.2019 10:20", false, dt(2019, 12, 31, 10, 20, 0)},
      {"2019/12/31", false, dt(2019, 12, 31, 0, 0, 0)},
      {"2020.02", true, dt(2020, 2, 29, 23, 59, 59)},
      {"02.2020", false, dt(2020, 2, 1, 0, 0, 0)},
      {"2020", true, dt(2020, 12, 31, 23, 59, 59)},
      {"2020", false, dt(2020, 1, 1, 0, 0, 0)},
      {"1850-06-15 12:00:00", false, dt(1850, 6, 15, 12, 0, 0)},
  };
  for (const Case& c : ok) {
    SCOPED_TRACE(c.text);
    // The defaults are hour, minute, second, day and month, and a day of -1 means the last of the
    // month. So "2020.02" on the high side ends on 29 February at 23:59:59.
    const double got =
        c.high ? StrToDateTime2(c.text, 23, 59, 59, -1, 12) : StrToDateTime2(c.text, 0, 0, 0, 1, 1);
    // The unit is a day, so the tolerance is under a tenth of a millisecond, far below the whole
    // seconds compared.
    EXPECT_NEAR(c.want, got, 1e-9);
  }
  // The years 1799 and 2400 are refused while 1850 is read above. The string built with length 5
  // carries a zero byte after the year, which must not pass as plain "2020".
  for (const std::string& bad : std::vector<std::string>{
           "2020-02-30", "12/31/2019", "1799", "2400", "2020-01-01x10:20", "", "31.02.2020",
           std::string(25, '9'), core::Cp("2020 год"), std::string("2020\0", 5), "2020-01-01 24:00",
           "2020-13", "2020-1.5"}) {
    SCOPED_TRACE(bad);
    try {
      (void)StrToDateTime2(bad, 0, 0, 0, 1, 1);
      ADD_FAILURE() << "no error";
    } catch (const core::ConvertError& e) {
      // what() ends at the first zero byte, so the expected message is cut the same way through
      // c_str(). Otherwise the text with the embedded zero could not match.
      EXPECT_EQ(std::string(("Error DateTime Value: " + bad).c_str()), e.what());
    }
  }
}

TEST(DocAttributeHelpers, DopIndexValueRanges) {
  struct Case {
    const char *v1, *v2, *mask, *want;
  } cases[] = {
      {"5", "7", "I", "5-7"},
      {"1,5", "2.5", "F", "1.5-2.5"},
      {"2020", "x", "D", ""},
      {"", "7", "I", ""},
      {"9000000000", "9000000001", "L", "9000000000-9000000001"},
      {"9000000000", "9000000001", "I", "9000000000-9000000001"},
      {"a", "1", "MI", ""},
  };
  // Both ends have to be readable, or the whole range is empty. A decimal comma comes out as a
  // point, and the mask "I" still keeps 9000000000, which does not fit in 32 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v1);
    EXPECT_EQ(c.want, GetDopIndexVal(c.v1, c.v2, c.mask));
  }
  // The high end read back covers a document stamped at the last second.
  const std::string r = GetDopIndexVal("2020.02", "2020.02", "D");
  core::TDateTime d1 = 0, d2 = 0;
  EXPECT_EQ(1, GetDateFromInteval(r, d1, d2));
  EXPECT_EQ(core::EncodeDateTime(2020, 2, 1, 0, 0, 0, 0), d1);
  // The high end is checked as a window: anything from 23:59:59 on 29 February up to, but not
  // including, midnight of 1 March will do.
  EXPECT_GE(d2, core::EncodeDateTime(2020, 2, 29, 23, 59, 59, 0));
  EXPECT_LT(d2, core::EncodeDateTime(2020, 3, 1, 0, 0, 0, 0));
  EXPECT_THROW(GetDateFromInteval("abc", d1, d2), core::ConvertError);
  // An interval with its high end missing is an error, not an open range.
  EXPECT_THROW(GetDateFromInteval("1-", d1, d2), core::ConvertError);
}

// ClearTegInStr against its plain form, every tag's pass over the whole
// text in turn, on texts joined from pieces of the tags: removing one tag
// can join the text around it into a tag of a later pass, or of an earlier
// one, which then stays.
TEST(DocAttributeHelpers, TagsClearedAsTheirPassesInTurn) {
  // The order is part of the expected result. "CIR_HDR>" comes after "<CIR_HDR>", since taking the
  // shorter one first would leave a lone "<" behind.
  static const char* const kTags[] = {
      "<H1>",      "</H1>",      "<h1>",     "</h1>",     "<H2>",      "</H2>",
      "<h2>",      "</h2>",      "<H3>",     "</H3>",     "<h3>",      "</h3>",
      "<b>",       "</b>",       "<CENTER>", "</CENTER>", "<center>",  "</center>",
      "<CIR_HDR>", "</CIR_HDR>", "CIR_HDR>", "<cirpar>",  "</cirpar>", "cirpar>"};
  auto plain = [](std::string s) {
    for (const char* t : kTags)
      s = core::StringReplaceN(s, t, "", core::TReplaceFlags::rfReplaceAll);
    return s;
  };
  static const char* const kPieces[] = {
      "<",    ">",       "/",    "b",        "<b>", "</b>", "<H1>",   "h1>", "</",   "CIR_",
      "HDR>", "cirpar>", "<cir", "<CENTER>", "x",   "\xEF", "center", " ",   "<h3>", "</h3"};
  uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int pieces = round % 12;
    for (int i = 0; i < pieces; ++i) {
      // The fixed seed gives the same texts on every run. The piece is chosen from the upper bits
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      s += kPieces[(seed >> 16) % std::size(kPieces)];
    }
    SCOPED_TRACE(s);
    ASSERT_EQ(plain(s), ClearTegInStr(s));
  }
  // Removing <H1> joins "</b>", whose pass is still to come, so nothing is left. In the next two,
  // the joined tag appears when its own pass has already gone by, so it stays.
  EXPECT_EQ("", ClearTegInStr("</<H1>b>"));
  EXPECT_EQ("<b>", ClearTegInStr("<<b>b>"));
  EXPECT_EQ("<H1>", ClearTegInStr("<H<b>1>"));
}

TEST(DocAttributeHelpers, TagsRemovedAndBlanked) {
  // Every removed character becomes one blank, 3 for <b> and 4 for </b>, so offsets into the text
  // still hold.
  EXPECT_EQ("a   c    d", ReplaceTegInStrSpace("a<b>c</b>d"));
  // A "<" followed by a blank opens no tag, whereas "<i" without a closing bracket is blanked to
  // the end of the text, 11 characters.
  EXPECT_EQ("a < b", ReplaceTegInStrSpace("a < b"));
  EXPECT_EQ("ab" + std::string(11, ' '), ReplaceTegInStrSpace("ab<i unclosed"));
  EXPECT_EQ("x        y", ReplaceTegInStrSpace("xCIR_HDR>y"));
  EXPECT_EQ("", ReplaceTegInStrSpace(""));
  EXPECT_EQ("<", ReplaceTegInStrSpace("<"));
  EXPECT_EQ("Title <i>x</i> y", ClearTegInStr("<H1>Title</H1> <i>x</i> <b>y</b>"));
  // Declarations, comments and the content of scripts and style sheets are
  // no text either; positions stay.
  struct {
    std::string in, out;
  } markup[] = {
      {"<?xml version=\"1.0\"?>a", std::string(21, ' ') + "a"},
      {"<!DOCTYPE html>a<!-- x > y -->b", std::string(15, ' ') + "a" + std::string(14, ' ') + "b"},
      {"a<style>body { x: 1 }</style>b", std::string("a") + std::string(28, ' ') + "b"},
      {"a<SCRIPT type=x>if (a<b) c();</Script >b", std::string("a") + std::string(38, ' ') + "b"},
      {"a<scripts>b</scripts>c",
       std::string("a") + std::string(9, ' ') + "b" + std::string(10, ' ') + "c"},
      {"a<style>never closed", std::string("a") + std::string(19, ' ')},
      {"a<![CDATA[x>y]]>b", std::string("a") + std::string(15, ' ') + "b"},
      {"a<!-- open", std::string("a") + std::string(9, ' ')},
  };
  // The name is matched whole and in either case: "</Script >" ends the script, but <scripts> is
  // an ordinary tag whose content stays. A ">" inside a comment or CDATA section does not end it.
  for (const auto& c : markup) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, ReplaceTegInStrSpace(c.in));
  }
  // Every sample page: same length, only markup blanked, and no
  // declaration, comment or style sheet left.
  int pages = 0;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample")) {
    if (!e.is_regular_file() || e.path().filename() == "NOTICE") continue;
    const std::string page = ReadFile(e.path().string());
    const std::string out = ReplaceTegInStrSpace(page);
    ASSERT_EQ(page.size(), out.size()) << e.path();
    size_t open = std::string::npos;
    for (size_t i = 0; i < page.size(); ++i) {
      // Comes before the comparison so that a blanked "<" counts as its own opening. A change with
      // no "<" at or before it fails the test.
      if (page[i] == '<') open = i;
      if (out[i] == page[i]) continue;
      ASSERT_EQ(' ', out[i]) << e.path() << " at " << i;
      ASSERT_NE(std::string::npos, open) << e.path() << " at " << i;
    }
    for (const char* left : {"<?xml", "<!DOCTYPE", "<!--", "background-repeat", "<style"})
      EXPECT_EQ(std::string::npos, out.find(left)) << e.path() << ": " << left;
    ++pages;
  }
  // Guards against a walk that finds few or no pages and so checks nothing.
  EXPECT_GT(pages, 400);
}

}  // namespace
}  // namespace reports
