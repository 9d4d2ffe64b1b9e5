/*
 * Checks the lemma list as text: the tests build PLM and sentence-table lines in the library's
 * columns, run MakeLemmaList on them and compare what comes out. Section cuts the lines between
 * two tags from the result and Columns splits one entry line at its fixed widths, so most tests
 * look at single fields, while one compares a whole list with a stored file. The last two tests
 * work in a temporary folder and cover appending to the ".lm" file and leaving it alone on
 * failure. Source literals pass through Cp, as the converter works on CP1251 bytes.
 */
#include "lemmas/lemma_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"
#include "lemmas/lm_fields.h"

namespace lemmas {
namespace {

using core::Cp;
using core::testing::TempDir;

// A file that cannot be read fails the test but does not stop it; the comparison then runs on
// whatever was read.
std::string Testdata(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(core::ReadWholeFile(std::string(TESTDATA_DIR) + "/" + name, bytes)) << name;
  return bytes;
}

// A token line in the morphology library's columns (see lm_fields_test.cc).
std::string TokenLine(const std::string& form, int offset, const std::string& tail,
                      const std::string& mark, const std::string& lemma, bool indented = false) {
  // Lengths are taken after Cp, since the columns count CP1251 bytes: "мыла" is 4 there. The token
  // is filled to 32 columns, or gets one blank when it is longer, so the numbers never touch it.
  // With offset 5 the line goes on "4 5 4 ЛЕ ", and ReadWordLine finds the offset as the middle
  // number before the kind.
  std::string token = Cp(form);
  token.resize(std::max<size_t>(token.size() + 1, 32), ' ');
  const std::string n = std::to_string(Cp(form).size());
  std::string l = token + n + " " + std::to_string(offset) + " " + n + " " + Cp("ЛЕ ") + Cp(tail) +
                  "  " + mark + " " + Cp(lemma);
  // ReadWordLine takes the last word of a line as the grammatical code and the one before it as
  // the lemma. Without this closing field the mark would be read as the lemma.
  l.resize(l.size() + 30, ' ');
  l += "\xE0\xE0";
  return indented ? "  " + l : l;
}

// The widths put begin at column 0, end at 8, paragraph at 23 and sentence at 30, where
// ReadStsLine looks for them.
std::string StsLine(int begin, int end, int paragraph, int sentence) {
  char buf[64];
  snprintf(buf, sizeof buf, "%-8d%-8d%-7d%-7d%-7d0  x", begin, end, end - begin, paragraph,
           sentence);
  return buf;
}

// The lines of one section, tags excluded.
std::vector<std::string> Section(const std::string& text, const std::string& tag) {
  // The tag is given with its prefix, if any. A section that is absent and one that is empty both
  // give an empty result, so a test that expects no lines cannot tell them apart.
  std::vector<std::string> body;
  bool in = false;
  for (std::string_view line : SplitLines(text)) {
    if (line == "<" + tag + ">") {
      in = true;
    } else if (line == "</" + tag + ">") {
      break;
    } else if (in) {
      body.emplace_back(line);
    }
  }
  return body;
}

// Columns of an entry line: text, case code, mark (lemmas only), count,
// positions.
std::vector<std::string> Columns(const std::string& line, bool withMark) {
  // Text fills columns 0 to 89, the case code starts at 91. With a mark at 97 the count moves to
  // 103 and the positions to 109; without one they start at 97 and 103. The positions are not
  // trimmed, so a stray blank there shows up. A line too short for a column makes substr throw.
  std::vector<std::string> c = {core::Trim(line.substr(0, 90)), core::Trim(line.substr(91, 5))};
  size_t at = 97;
  if (withMark) {
    c.push_back(core::Trim(line.substr(at, 5)));
    at += 6;
  }
  c.push_back(core::Trim(line.substr(at, 5)));
  c.push_back(line.substr(at + 6));
  return c;
}

TEST(MakeLemmaList, HandCheckedGolden) {
  TMakeLmRequest r;
  // The request holds only views, so the texts need named strings that outlive the call.
  const std::string plm = Testdata("hand.plm"), sts = Testdata("hand.sts");
  r.plm = plm;
  r.sts = sts;
  r.withSents = true;
  EXPECT_EQ(MakeLemmaList(r), Testdata("hand.lm"));
}

// The line has the shape of a token, but its kind is none of the four KindFieldPos looks for.
// Every section must still be written, with counts of 0.
TEST(MakeLemmaList, NoWordLinesGivesEmptySections) {
  TMakeLmRequest r;
  r.plm = ".                               1 14 1 \xC7\xCF\xD0\r\n";
  EXPECT_EQ(MakeLemmaList(r),
            "<sts_offsets>\r\n</sts_offsets>\r\n<lemm_count>\r\n0\r\n</lemm_count>\r\n"
            "<lemmas>\r\n</lemmas>\r\n<slf_count>\r\n0\r\n</slf_count>\r\n<slf>\r\n</slf>\r\n");
}

TEST(MakeLemmaList, PositionForms) {
  // Two tokens on three lines: the indented line is a second reading of the first token and does
  // not raise the word number, so РАМА is word 2. Its mark "n -" loses the blank and becomes "n-",
  // while a bare "-" becomes "m-".
  const std::string plm = TokenLine("мыла", 5, "бб", "-", "МЫТЬ") + "\n" +
                          TokenLine("мыла", 5, "бб", "n -", "МЫЛО", true) + "\n" +
                          TokenLine("раму", 10, "бб", "-", "РАМА");
  const std::string sts = StsLine(0, 15, 1, 1);
  struct Case {
    const char* name;
    bool withSents, simple;
    std::string sts;
    std::vector<std::string> rama;  // the entry of РАМА
    size_t lemmas;
  };
  const Case cases[] = {
      {"positions", true, false, sts, {"РАМА", "1", "m-", "1", "1|1|2"}, 3},
      // Without a sentence table positions are bare word numbers.
      {"no sentence table", true, false, "", {"РАМА", "1", "m-", "1", "2"}, 3},
      {"without positions", false, false, sts, {"РАМА", "1", "m-", "1", ""}, 3},
      // Simple: the indented reading is gone from both passes.
      {"simple", true, true, sts, {"РАМА", "1", "m-", "1", "1|1|2"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMakeLmRequest r;
    r.plm = plm;
    r.sts = c.sts;
    r.withSents = c.withSents;
    r.simple = c.simple;
    const std::string out = MakeLemmaList(r);
    // РАМА is the last entry in every case, whether or not МЫЛО is listed before it, so back()
    // finds it.
    const auto lemmas = Section(out, "lemmas");
    ASSERT_EQ(lemmas.size(), c.lemmas);
    std::vector<std::string> want;
    for (const std::string& s : c.rama) want.push_back(Cp(s));
    EXPECT_EQ(Columns(lemmas.back(), true), want);
    // The entry line always has the blank after its last column.
    EXPECT_EQ(lemmas.back().substr(103, 6), c.rama[3] + "     ");
  }
}

// In each row the smaller of the two case codes wins, with "0" below the others, while the mark is
// that of the later occurrence: "-" then "+" gives "m+". An empty tail leaves no case word before
// the lemma, hence code "0".
TEST(MakeLemmaList, CaseCodesMarksAndLetterCase) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tailAndMark;  // per occurrence
    std::string code, mark;
  };
  const Case cases[] = {
      {"first 0 keeps 0", {{"", "-"}, {"Бб", "-"}}, "0", "m-"},
      {"2 then 1 gives 1", {{"Бб", "-"}, {"бб", "+"}}, "1", "m+"},
      {"1 then 3 keeps 1", {{"бб", "+"}, {"ББ", "="}}, "1", "m="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plm;
    int offset = 0;
    for (const auto& [tail, mark] : c.tailAndMark) {
      // Two letter cases of one lemma make one entry.
      plm += TokenLine("рама", offset, tail, mark, offset == 0 ? "рама" : "РАМА") + "\r\n";
      // A non-zero offset also switches the lemma to capitals, so the second occurrence differs in
      // letter case from the first.
      offset += 5;
    }
    TMakeLmRequest r;
    r.plm = plm;
    const auto lemmas = Section(MakeLemmaList(r), "lemmas");
    ASSERT_EQ(lemmas.size(), 1u);
    const auto cols = Columns(lemmas[0], true);
    EXPECT_EQ(cols[0], Cp("РАМА"));
    EXPECT_EQ(cols[1], c.code);
    EXPECT_EQ(cols[2], c.mark);
    EXPECT_EQ(cols[3], "2");
  }
}

// The skip words hold in capital, small and mixed letters. Two lines share the form "xyz" and only
// the second has a listed lemma, so one lemma remains but the form counts 2.
TEST(MakeLemmaList, NoIndexLemmasAreNotListed) {
  for (const char* lemma : {"noind", "NoInd", "NOMORPH", "nomorph"}) {
    SCOPED_TRACE(lemma);
    // The form of a skipped line still counts when another line collected it.
    const std::string plm =
        TokenLine("xyz", 0, "бб", "-", lemma) + "\n" + TokenLine("xyz", 4, "бб", "-", "xyz") + "\n";
    TMakeLmRequest r;
    r.plm = plm;
    const std::string out = MakeLemmaList(r);
    EXPECT_EQ(Section(out, "lemm_count"), std::vector<std::string>{"1"});
    const auto forms = Section(out, "slf");
    ASSERT_EQ(forms.size(), 1u);
    // Word forms have no mark column, so index 2 is the count.
    EXPECT_EQ(Columns(forms[0], false)[2], "2");
  }
}

// With 12 sentences the numbers take two columns, right-aligned, so that 9 sorts before 12 as text
// too. Begin and end stay at columns 9 and 18, as they do for one-digit numbers in the next test.
TEST(MakeLemmaList, SentenceNumbersArePaddedAndSorted) {
  std::string sts;
  for (int s = 1; s <= 12; ++s) sts += StsLine(s * 10, s * 10 + 5, 1, s) + "\n";
  TMakeLmRequest r;
  r.plm = "";
  r.sts = sts;
  const auto lines = Section(MakeLemmaList(r), "sts_offsets");
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], " 1       10       15      ");
  EXPECT_EQ(lines[8], " 9       90       95      ");
  EXPECT_EQ(lines[11], "12       120      125     ");
}

TEST(MakeLemmaList, SentenceSpreadOverLines) {
  // Sentence 2 has two lines, then sentence 1 comes back after a greater
  // number: the end is taken from the last line before that number.
  const std::string sts = StsLine(0, 5, 1, 1) + "\n" + StsLine(6, 9, 1, 2) + "\n" +
                          StsLine(10, 14, 1, 2) + "\n" + StsLine(15, 20, 1, 3) + "\n" +
                          StsLine(21, 25, 1, 1) + "\n";
  TMakeLmRequest r;
  r.sts = sts;
  const auto lines = Section(MakeLemmaList(r), "sts_offsets");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "1        0        5       ");
  EXPECT_EQ(lines[1], "2        6        14      ");
  EXPECT_EQ(lines[2], "3        15       20      ");
}

TEST(MakeLemmaList, BadInputs) {
  const std::string word = TokenLine("рама", 10, "бб", "-", "РАМА");
  // The 31 filler characters put the blank before the kind at column 31, just inside the searched
  // range, so this is a word line. With one word and no numbers before the kind, ReadWordLine
  // returns an empty offset, which matters only when positions are computed.
  const std::string noOffset = std::string(31, 'x') + " " + Cp("ЛЕ бб  - РАМА") + "   aa";
  struct Case {
    const char* name;
    std::string plm, sts, prefix;
    bool withSents;
    bool fails;
    std::string positions;  // of РАМА when the call succeeds
  };
  // In the row with mixed line ends CR, CR LF and LF each end one line, so CR LF must not count
  // twice. All three lines carry offset 10, yet the positions are 1,2,3: without a sentence table
  // they number the tokens and do not depend on the offsets.
  const Case cases[] = {
      {"successor begin not an integer", word,
       StsLine(0, 5, 1, 1) + "\nxx      20      1      2      2      0\n" + StsLine(30, 40, 3, 3),
       "", true, false,
       // The first line is skipped: the second ends paragraph and sentence 1.
       "1|1|1"},
      {"sentence number not an integer", word, "0       15      15     1      x      0", "", true,
       true, ""},
      {"offset not an integer with positions", noOffset, "", "", true, true, ""},
      {"offset not an integer without positions", noOffset, "", "", false, false, ""},
      {"prefix of 255", word, "", std::string(255, 'p'), false, false, ""},
      {"prefix over 255", word, "", std::string(256, 'p'), false, true, ""},
      {"mixed line ends", word + "\r" + word + "\r\n" + word + "\n", "", "", true, false, "1,2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMakeLmRequest r;
    r.plm = c.plm;
    r.sts = c.sts;
    r.prefix = c.prefix;
    r.withSents = c.withSents;
    if (c.fails) {
      // Matches descendants of core::Exception as well, so the rows do not fix the exact type.
      EXPECT_THROW(MakeLemmaList(r), core::Exception);
      continue;
    }
    const std::string out = MakeLemmaList(r);
    // The list must open with the tag, prefix included; at 255 characters this shows that the
    // prefix is not cut.
    EXPECT_EQ(out.rfind("<" + c.prefix + "sts_offsets>\r\n", 0), 0u);
    const auto lemmas = Section(out, c.prefix + "lemmas");
    ASSERT_EQ(lemmas.size(), 1u);
    EXPECT_EQ(Columns(lemmas[0], true)[4], c.positions);
  }
}

TEST(MakeLemmaList, AppendsToTheLemmaFile) {
  TempDir dir;
  const std::string plm = Testdata("hand.plm"), sts = Testdata("hand.sts");
  TMakeLmRequest r;
  r.plm = plm;
  r.sts = sts;
  r.withSents = true;
  // The request keeps a view of this path and is used for both calls, so the string must live as
  // long as the request.
  const std::string fn = dir / "x.plm";
  r.fn = fn;
  const std::string body = MakeLemmaList(r);
  std::string file;
  ASSERT_TRUE(core::ReadWholeFile(dir / "x.lm", file));
  EXPECT_EQ(file, body);
  r.prefix = "hdr_";
  // Same request, other prefix: the second call must add its sections behind the first ones and
  // return only its own.
  const std::string header = MakeLemmaList(r);
  ASSERT_TRUE(core::ReadWholeFile(dir / "x.lm", file));
  EXPECT_EQ(file, body + header);
  EXPECT_EQ(header.rfind("<hdr_sts_offsets>\r\n", 0), 0u);
  // Section lines that start with "<" are tags, and each one, opening or closing, must carry the
  // prefix.
  for (std::string_view line : SplitLines(header))
    if (!line.empty() && line[0] == '<') {
      EXPECT_TRUE(line.rfind("<hdr_", 0) == 0 || line.rfind("</hdr_", 0) == 0) << line;
    }
  // Only the last path component's extension changes.
  EXPECT_EQ(LemmaFileName("dir.d/file"), "dir.d/file.lm");
  EXPECT_EQ(LemmaFileName("a/b.plm"), "a/b.lm");
}

TEST(MakeLemmaList, FailedWriteKeepsTheLemmaFile) {
  TempDir dir;
  const std::string plm = Testdata("hand.plm");
  TMakeLmRequest r;
  r.plm = plm;
  // A folder that does not exist.
  const std::string missing = dir / "no/x.plm";
  r.fn = missing;
  EXPECT_THROW(MakeLemmaList(r), core::FileError);
  // A ".lm" that cannot be read (a folder in its place) is not overwritten.
  std::filesystem::create_directory(dir / "y.lm");
  const std::string y = dir / "y.plm";
  r.fn = y;
  EXPECT_THROW(MakeLemmaList(r), core::FileError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "y.lm"));
  // A folder without write rights keeps its existing ".lm" as it was.
  dir.Write("z.lm", "old\r\n");
  // Without the write right on the folder no file can be created or replaced in it, though "z.lm"
  // itself exists and can be read.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const std::string z = dir / "z.plm";
  r.fn = z;
  {
    // The superuser is not held back by permission bits, so the call has to run as another user.
    // The block ends that before the rights are restored.
    const core::testing::TAsUnprivilegedUser user(dir.path());
    EXPECT_THROW(MakeLemmaList(r), core::FileError);
  }
  // Entries of a folder can only be removed while it is writable, so the right must come back
  // before the temporary folder goes.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::string file;
  ASSERT_TRUE(core::ReadWholeFile(dir / "z.lm", file));
  EXPECT_EQ(file, "old\r\n");
  // Just "y.lm" and "z.lm" may remain: a failed call leaves no temporary file behind and does not
  // create the folder "no".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace lemmas
