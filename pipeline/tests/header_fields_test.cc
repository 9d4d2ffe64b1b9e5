/*
 * Checks how TGostrin gets document fields: it cuts the header block out of HTML, reads title and
 * date between configured markers, and adds or converts header fields by rules. Methods that
 * depend on settings run on an object built by GostrinHarness::Start, which must return "" before
 * g is used; the static helpers are called directly. Dictionaries must be on disk before Start,
 * because the rules are loaded there. Further tests cover upper-casing, archive entries and file
 * masks.
 */
#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

using core::Cp;

// Opens a header block in the cases below; the block counts only when </I></FONT> follows it.
const std::string kOpen = "<BODY>\r\n<NOMORPH>\r\n<I><FONT COLOR=\"gray\">";

TEST(ExtractHdr, Cases) {
  struct Case {
    const char* name;
    std::string html;
    // Fields come back one per line, each ended by LF; without a complete block the result is
    // empty.
    std::string want;
  } cases[] = {
      {"no marker", "<html>Title=A</I></FONT>", ""},
      {"no closing marker", kOpen + "Title=A\r\n", ""},
      {"blanks around = and a line-break tag",
       "<html>" + kOpen + "Title = A<BR>\r\nSource=B</I></FONT> text", "Title=A\nSource=B\n"},
      {"marker twice: the block after the last",
       kOpen + "Old=1</I></FONT>" + kOpen + "New=2</I></FONT>", "New=2\n"},
      {"line without = becomes =line", kOpen + "Note\r\nA=1</I></FONT>", "=Note\nA=1\n"},
      {"empty line inside the block", kOpen + "A=1\r\n\r\nB=2</I></FONT>", "A=1\n=\nB=2\n"},
      {"small-letter break tag stays", kOpen + "A=1<br>\r\nB=2</I></FONT>", "A=1<br>\nB=2\n"},
      {"Russian values", kOpen + Cp("Заголовок=Отчёт за год") + "</I></FONT>",
       Cp("Заголовок=Отчёт за год") + "\n"},
      {"empty block", kOpen + "</I></FONT>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TGostrin::ExtractHdr(c.html), c.want);
  }
}

TEST(ExtractTitle, MarkerAndOrdinaryForms) {
  testing::GostrinHarness marker;
  // With $#HDR_TAG#$ as the opening marker, END_HEADER_STR holds the name of a header field
  // instead of a closing string.
  ASSERT_EQ(marker.Start({testing::kNoMorph, "BEG_HEADER_STR=$#HDR_TAG#$", "END_HEADER_STR=Title",
                          "FIND_HEADER=true"}),
            "");
  EXPECT_TRUE(marker.g->NeedExtractTitle);
  EXPECT_EQ(marker.g->ExtractTitle("Title=Report\nSource=x\n"), "Report");
  EXPECT_EQ(marker.g->ExtractTitle("Source=x\nTitle=  Second \n"), "Second");
  // The name must be followed directly by =, unlike in IsFieldLine, which lets blanks stand
  // between them.
  EXPECT_EQ(marker.g->ExtractTitle("Title = Report\n"), "");
  // The value runs up to an LF, so a last line without one yields nothing.
  EXPECT_EQ(marker.g->ExtractTitle("Title=NoLineFeed"), "");

  testing::GostrinHarness plain;
  ASSERT_EQ(plain.Start({testing::kNoMorph, "BEG_HEADER_STR=<title>", "END_HEADER_STR=</title>"}),
            "");
  EXPECT_FALSE(plain.g->NeedExtractTitle);  // FIND_HEADER is off
  // The first pair of markers wins, and the blanks around its text are cut.
  EXPECT_EQ(plain.g->ExtractTitle("<html><title> " + Cp("Новости") + " </title><title>2</title>"),
            Cp("Новости"));
  EXPECT_EQ(plain.g->ExtractTitle("<html><title>open"), "");
  EXPECT_EQ(plain.g->ExtractTitle("none"), "");
}

TEST(ExtractDate, FixedPlaces) {
  testing::GostrinHarness h;
  ASSERT_EQ(h.Start({testing::kNoMorph, "BEG_DATE_STR=<date>", "END_DATE_STR=</date>"}), "");
  // The date passed in comes back when no valid one is found; -1 can't be mistaken for the dates
  // expected here.
  const core::TDateTime none = -1;
  EXPECT_EQ(h.g->ExtractDate(none, "<date>05.03.2014</date>"), core::EncodeDate(2014, 3, 5));
  // The parts are read at fixed places, so day and month need two digits each.
  EXPECT_EQ(h.g->ExtractDate(none, "<date>5.3.2014</date>"), none);
  EXPECT_EQ(h.g->ExtractDate(none, "<date>31.02.2014</date>"), none);
  EXPECT_EQ(h.g->ExtractDate(none, "<date></date>"), none);
  EXPECT_EQ(h.g->ExtractDate(none, "<date>31.12</date>"), none);

  testing::GostrinHarness m;
  ASSERT_EQ(m.Start({testing::kNoMorph, "BEG_DATE_STR=$#HDR_TAG#$", "END_DATE_STR=Date"}), "");
  EXPECT_EQ(m.g->ExtractDate(none, "Title=x\nDate=31.12.2015\n"), core::EncodeDate(2015, 12, 31));
}

TEST(AnsiUpperCase, AllBytes) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    int want = c;
    // In code page 1251 the letters а to я fill 0xE0 to 0xFF, 32 above their capitals: 0xE0
    // becomes 0xC0. The letter ё lies outside that run and needs its own pair, 0xB8 to 0xA8.
    if ((c >= 'a' && c <= 'z') || c >= 0xE0) want = c - 32;
    if (c == 0xB8) want = 0xA8;
    const std::string s(1, static_cast<char>(c));
    // Plain char may be signed; without the cast 0xC0 would compare as -64.
    EXPECT_EQ(static_cast<unsigned char>(TGostrin::AnsiUpperCase(s)[0]), want);
  }
}

// The name must match whole and in the same case, with blanks or tabs allowed before =. A bare
// "Title=" is refused, while "Title \t =" passes.
TEST(IsFieldLine, Cases) {
  struct Case {
    const char* line;
    bool want;
  } cases[] = {{"Title=1", true},    {"Title =1", true}, {"Title\t=1", true}, {"TitleX=1", false},
               {"Title", false},     {"Title=", false},  {"title=1", false},  {"Title x=1", false},
               {"Title \t =", true}, {"Title  ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TGostrin::IsFieldLine(c.line, "Title"), c.want);
  }
  EXPECT_FALSE(TGostrin::IsFieldLine("=x", ""));
}

class TagRules : public ::testing::Test {
 protected:
  // Loads a dictionary text into a rule.
  TTagRule Rule(const std::string& text, const std::string& result, bool multi = true) {
    TTagRule r;
    r.Result = result;
    r.Multi = multi;
    // Each rule gets a new file name, d0.dic, then d1.dic, so two rules of one test don't
    // overwrite each other.
    TGostrin::LoadTagHdrDic(dir_.Write("d" + std::to_string(n_++) + ".dic", text), r.Keys,
                            r.Values);
    return r;
  }
  // The header starts empty, so the result is just what the rule adds. Callers pass the value in
  // upper case, the form in which dictionary keys are stored.
  std::string Apply(const TTagRule& r, const std::string& value) {
    core::TStringList h;
    TGostrin::AddTagHdr(value, r.Result, r.Keys, r.Values, h, r.Multi);
    return h.Text();
  }
  core::testing::TempDir dir_;
  int n_ = 0;
};

// A multi rule numbers its result fields, KIND_1 and KIND_2; a single one repeats the plain name
// for every value.
TEST_F(TagRules, AddTagHdrCases) {
  const TTagRule multi = Rule("moscow=capital, city\nempty=a,,b\nq=\"big town\",x\n", "KIND");
  const TTagRule single = Rule("moscow=capital, city\n", "KIND", false);
  EXPECT_EQ(Apply(multi, "MOSCOW"), "KIND_1=capital\nKIND_2=city\n");
  EXPECT_EQ(Apply(single, "MOSCOW"), "KIND=capital\nKIND=city\n");
  // The empty item between the commas is dropped and uses up no number, so b becomes KIND_2.
  EXPECT_EQ(Apply(multi, "EMPTY"), "KIND_1=a\nKIND_2=b\n");
  EXPECT_EQ(Apply(multi, "Q"), "KIND_1=big town\nKIND_2=x\n");
  EXPECT_EQ(Apply(multi, "PARIS"), "");
}

TEST_F(TagRules, TabSeparatorChosenByFirstLine) {
  const TTagRule r = Rule("one\ta,b\ntwo=c\nthree\td\n", "R");
  // The first line holds a TAB, which makes TAB the separator for the whole file; two=c has none
  // and gives no key.
  EXPECT_EQ(r.Keys.Count(), 2);
  EXPECT_EQ(Apply(r, "ONE"), "R_1=a\nR_2=b\n");
  EXPECT_EQ(Apply(r, "TWO=C"), "");
  EXPECT_EQ(Apply(r, "THREE"), "R_1=d\n");
}

TEST_F(TagRules, RussianKeysAreUpperCased) {
  const TTagRule r = Rule(Cp("москва=столица\n"), "KIND");
  EXPECT_EQ(Apply(r, Cp("МОСКВА")), Cp("KIND_1=столица\n"));
}

TEST(HeaderRules, RulesSeeEarlierResultsAndValuesAreTrimmed) {
  testing::GostrinHarness h;
  h.dir.Write("region.dic", "moscow=capital\n");
  h.dir.Write("kind.dic", "capital=big\n");
  ASSERT_EQ(h.Start({testing::kNoMorph, "SetTagByHDRName_1=Region", "SetTagByHDRDic_1=region.dic",
                     "SetTagByHDRRes_1=Kind", "SetTagByHDRResMulti_1=false",
                     "SetTagByHDRName_2=Kind", "SetTagByHDRDic_2=kind.dic", "SetTagByHDRRes_2=Size",
                     // Rule 7's dictionary is missing: skipped, rule 9 still read.
                     "SetTagByHDRName_7=A", "SetTagByHDRDic_7=missing.dic", "SetTagByHDRRes_7=B",
                     "SetTagByHDRName_9=Region", "SetTagByHDRDic_9=" + (h.dir / "region.dic"),
                     "SetTagByHDRRes_9=Again"}),
            "");
  // Rules 1, 2 and 9 remain: neither the gap in the numbers nor the missing dictionary ends the
  // reading.
  ASSERT_EQ(h.g->TagRules.size(), 3u);
  // The relative dictionary path was resolved in the program's folder.
  EXPECT_EQ(h.ini.Values("SetTagByHDRDic_1"), h.dir / "region.dic");
  core::TStringList hdr;
  hdr.SetText("Title=x\nRegion =  Moscow \n");
  h.g->ApplyHeaderRules(hdr);
  // Rule 1 trims the value to Moscow and adds Kind=capital, unnumbered because its multi setting
  // is false. Rule 2 finds that new Kind and adds Size_1=big; rule 9 looks up Region again.
  EXPECT_EQ(hdr.Text(), "Title=x\nRegion =  Moscow \nKind=capital\nSize_1=big\nAgain_1=capital\n");

  core::TStringList other;
  other.SetText("Region=Paris\n");
  h.g->ApplyHeaderRules(other);
  EXPECT_EQ(other.Text(), "Region=Paris\n");
}

TEST(HeaderRules, FieldConversionFirstLineOnlyAndEmptyValueRemoved) {
  testing::GostrinHarness h;
  ASSERT_EQ(h.Start({testing::kNoMorph}), "");
  h.g->DecodeHdr.SetCommaText("Title,Empty");
  // This converter marks what it touched with angle brackets and turns a single blank into
  // nothing, which lets the test reach the removal of an emptied field.
  h.g->CharsetSetWin = [](const std::string& s) {
    return s == " " ? std::string() : "<" + s + ">";
  };
  core::TStringList hdr;
  hdr.SetText("Title=a\nTitle=b\nEmpty = \nX=1\n");
  h.g->ApplyHeaderRules(hdr);
  // Only the first Title line is converted, and X stays as it was because DecodeHdr doesn't list
  // it.
  EXPECT_EQ(hdr.Text(), "Title=<a>\nTitle=b\nX=1\n");
}

TEST(AddFile2Zip, AppendsOrReplaces) {
  core::TZipFile z;
  const core::TDateTime dt = core::EncodeDateTime(2015, 3, 5, 14, 7, 10, 0);
  EXPECT_EQ(TGostrin::AddFile2Zip("a.pre", "one", z, false, dt), 0);
  EXPECT_EQ(TGostrin::AddFile2Zip("a.pre", "two", z, false, dt), 1);
  // The result is the entry's index. Replacing ignores letter case and takes the first match, so
  // index 0 changes and the second a.pre stays.
  EXPECT_EQ(TGostrin::AddFile2Zip("A.PRE", "three", z, true, dt), 0);
  ASSERT_EQ(z.Count(), 2);
  EXPECT_EQ(z.GetUncompressed(0), "three");
  EXPECT_EQ(z.GetUncompressed(1), "two");
  EXPECT_EQ(z.GetDateTime(1), dt);
}

TEST(FindAllDirMaskFiles, FilesOnlyNoRecursion) {
  core::testing::TempDir dir;
  dir.Write("a.txt", "1");
  dir.Write("b.txt", "2");
  dir.Write("c.dat", "3");
  dir.Write("sub/d.txt", "4");
  core::TStringList sl;
  TGostrin::FindAllDirMaskFiles(dir / "*.txt", sl);
  // Directory order isn't fixed, so the list is sorted before comparing.
  sl.Sort();
  EXPECT_EQ(sl.Text(), (dir / "a.txt") + "\n" + (dir / "b.txt") + "\n");
  TGostrin::FindAllDirMaskFiles(dir / "missing/*.txt", sl);
  // Results are added to the list without clearing it; a missing folder adds nothing and raises no
  // error.
  EXPECT_EQ(sl.Count(), 2);
}

}  // namespace
}  // namespace pipeline
