/*
 * Drives the parts of THalvern inside the test process: reading records from a block of bytes,
 * turning a text into weighted three-character n-grams, and numbering n-grams through a decode
 * table. Records come from ReadDoc until it returns false; texts go to AddText, whose counts sit
 * in forward until BuildVectors puts them, scaled to unit length, into reverse. A fault in the
 * input should cost the faulty record or weight and leave a message on stdout, which the fixture
 * captures.
 */
#include "clustertools/halvern.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "clustertools/tool_error.h"
#include "clustertools/tool_main.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace clustertools::halvern {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

std::string Record(const std::string& id, const std::string& text,
                   const std::string& period = "01.02.2012@10.02.2012",
                   const std::string& title = "T") {
  return "<doc><doc_id>" + id + "</doc_id><date>2011-05-07 13:45:10</date><rank>4</rank>" +
         "<fulltext>1</fulltext><region>R</region><type>t</type><type_ext> * t * </type_ext>" +
         "<beg_end_date>" + period + "</beg_end_date><source>S</source><title>" + title +
         "</title><text>" + text + "</text></doc>\r\n";
}

// A working folder the builder runs in (the tools use relative paths).
class HalvernTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    stdout_ = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << stdout_;  // failure lines went to the captured stream
    fs::current_path(old_);
    TEST_fault = nullptr;
  }
  // Hands over what was printed since the last capture began and starts a new one, so a check sees
  // the messages of its own case.
  std::string Out() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }
  struct SRead {
    std::vector<TDoc> docs;
    std::vector<std::string> texts;
  };
  // The same doc and text serve all calls, while ReadDoc moves the cursor on. A field it failed to
  // set would keep the value of the record before, which is what the period checks look for.
  SRead Read(THalvern& h, const std::string& bytes) {
    SRead r;
    size_t cursor = 0;
    TDoc doc;
    std::string text;
    while (h.ReadDoc(bytes, cursor, doc, text)) {
      r.docs.push_back(doc);
      r.texts.push_back(text);
    }
    return r;
  }
  // The (code, weight) vector AddText stored for document 1 of a type.
  std::string Vector(THalvern& h, int type = kTextType) {
    std::string out;
    for (const TWBlock& e : h.forward[type].at(1))
      out += THalvern::DecodeNgram(e.id) + "=" + std::to_string(e.weight).substr(0, 4) + " ";
    return out;
  }

  TempDir dir_;
  fs::path old_;
  std::string stdout_;
};

TEST_F(HalvernTest, RecordReader) {
  THalvern h;
  const std::string good = Record("+12", "body\r\nline", "01.02.2012@10.02.2012", "A\r\nB");
  // The sign of "+12" is dropped, and line breaks are taken out of the title but kept in the text.
  // end_pos is the offset of the record's closing tag.
  SRead r = Read(h, good);
  ASSERT_EQ(r.docs.size(), 1u);
  EXPECT_EQ(r.docs[0].doc_id, "12");
  EXPECT_EQ(r.docs[0].title, "AB");
  EXPECT_EQ(r.texts[0], "body\r\nline");
  EXPECT_DOUBLE_EQ(r.docs[0].beg_date, core::EncodeDate(2012, 2, 1));
  EXPECT_DOUBLE_EQ(r.docs[0].end_date, core::EncodeDate(2012, 2, 10));
  EXPECT_EQ(r.docs[0].end_pos, good.find("</doc>"));
  EXPECT_EQ(r.docs[0].rank, 4u);

  const TDateTime today = core::Date();
  struct Case {
    const char* name;
    std::string bytes;
    size_t docs;
    const char* warning;
  } cases[] = {
      {"no record", "nothing here", 0, nullptr},
      {"missing element skipped",
       Record("1", "a").replace(Record("1", "a").find("<rank>"), 14, "") + Record("2", "b"), 1,
       "Warning; record at byte 0 has no <rank> element: skipped"},
      {"type_ext without type", Record("1", "a").replace(Record("1", "a").find("<type>"), 13, ""),
       0, "has no <type> element"},
      {"cut-off last record", Record("1", "a") + Record("2", "b").substr(0, 80), 1,
       "is cut off before its </doc>"},
      {"record without end", Record("1", "a").substr(0, 120) + Record("2", "b"), 1,
       "Warning; record at byte 0 has no </doc>: skipped"},
      {"attributes",
       Record("1", "a").replace(Record("1", "a").find("<title>"), 7, "<title lang=\"ru\">"), 1,
       nullptr},
  };
  Out();
  // The docs column counts the records that survive. A record with no end is given up and the next
  // one is still read. A null warning leaves the output unchecked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = Read(h, c.bytes);
    EXPECT_EQ(r.docs.size(), c.docs);
    const std::string out = Out();
    if (c.warning != nullptr) {
      EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    }
  }

  // Periods that cannot be read are today ± DaysDelta, never the last ones.
  r = Read(h, Record("1", "a") + Record("2", "b", "no period") +
                  Record("3", "c", "xx.02.2012@10.02.2012") + Record("4", "d", "@"));
  ASSERT_EQ(r.docs.size(), 4u);
  EXPECT_DOUBLE_EQ(r.docs[1].beg_date, today - 30);
  EXPECT_DOUBLE_EQ(r.docs[1].end_date, today + 30);
  // Only the half that cannot be read falls back: today - 30 for the start, the given 10.02.2012
  // for the end. The two empty halves of "@" are read as 0 instead.
  EXPECT_DOUBLE_EQ(r.docs[2].beg_date, today - 30);
  EXPECT_DOUBLE_EQ(r.docs[2].end_date, core::EncodeDate(2012, 2, 10));
  EXPECT_EQ(r.docs[3].beg_date, 0);
  EXPECT_EQ(r.docs[3].end_date, 0);

  // A record whose id or date is no number is skipped with its reason; the
  // records after it are read.
  Out();
  r = Read(h, Record("abc", "a") + Record("2", "b") +
                  Record("3", "c").replace(Record("3", "c").find("2011-05-07"), 10, "31.02.2012") +
                  Record("4", "d"));
  ASSERT_EQ(r.docs.size(), 2u);
  EXPECT_EQ(r.docs[0].doc_id, "2");
  EXPECT_EQ(r.docs[1].doc_id, "4");
  const std::string skipped = Out();
  EXPECT_NE(skipped.find("Warning; record at byte 0: 'abc' is not a valid integer value: skipped"),
            std::string::npos)
      << skipped;
}

TEST_F(HalvernTest, AddTextCounts) {
  {
    THalvern h;
    h.AddText("abab", 1, false, kTextType);
    EXPECT_EQ(Vector(h), "ABA=1.00 BAB=1.00 ");
    h.BuildVectors();
    // Two weights of 1 make a vector of length √2, so scaling it to unit length gives each 1/√2,
    // about 0.7071.
    EXPECT_NEAR(h.reverse[kTextType].at(h.EncodeNgram("ABA"))[0].weight, 1 / std::sqrt(2.0), 1e-15);
  }
  {
    THalvern h;
    h.AddText("aaaa", 1, false, kTextType);
    EXPECT_EQ(Vector(h), "AAA=2.00 ");
    EXPECT_EQ(h.documentFrequency.at(h.EncodeNgram("AAA")), 1u);  // one per text, not 1 + 2
    // Titles and texts share the document frequency, so this title raises AAA to 2.
    h.AddText("aaa", 2, false, kTitleType);
    EXPECT_EQ(h.documentFrequency.at(h.EncodeNgram("AAA")), 2u);
    h.AddText("zzz", 1, false, kTextType);  // a second vector of a document is dropped
    EXPECT_EQ(Vector(h), "AAA=2.00 ");
  }
  {
    THalvern h;
    h.stopSymbols = {" "};
    h.AddText("ab cd", 1, false, kTextType);
    EXPECT_EQ(Vector(h), "ABC=1.00 BCD=1.00 ");
    // With the flag on, the blank was cut out and "abcd" gave two n-grams. With it off, "ab ", "b
    // c" and " cd" each contain the blank and are dropped, leaving an empty vector rather than
    // none.
    h.config.IgnoreStopSymbols = false;
    h.AddText("ab cd", 2, false, kTextType);
    EXPECT_TRUE(h.forward[kTextType].at(2).empty());
  }
  {
    THalvern h;
    // In this form the weight follows each n-gram in brackets. A decimal comma is accepted; inf
    // and 1e999, too large for a double, are refused, and the entries after them still count.
    h.AddText("x (abc) 2,5 (bcd) inf (cde) 1e999 (def) 3", 1, true, kTextType);
    EXPECT_EQ(Vector(h), "ABC=2.50 DEF=3.00 ");
    EXPECT_NE(Out().find("Error, processing text: \""), std::string::npos);
  }
  {
    THalvern h;
    h.config.Offset = 1;
    h.AddText("abcde", 1, false, kTextType);
    // a, "_", c: the joiner is the second byte; Offset is the low byte.
    ASSERT_EQ(h.forward[kTextType].at(1).size(), 1u);
    // From the high byte down: 0x41 is A, 0x5F the underscore, 0x43 C and 0x01 the Offset.
    EXPECT_EQ(h.forward[kTextType].at(1)[0].id, 0x415F4301u);
  }
}

TEST_F(HalvernTest, DecodeTableCodesAndLineBreaks) {
  THalvern h;
  h.config.UseDecodeTable = true;
  dir_.Write("StopSymbols.txt", ",\r\n");
  h.LoadStopSymbols();
  EXPECT_TRUE(h.stopSymbols.contains("\n"));  // line breaks never reach a decode text
  dir_.Write("InputFile.txt", Record("1", "ab\ncd,ef abcd") + Record("2", "abcd"));
  // Ids run from 0 in order of first appearance, ABC to " AB" at 6; the repeated ABC and BCD reuse
  // 0 and 1. The file is sorted by text, which puts " AB" first.
  ASSERT_EQ(h.Run(), THalvern::TOutcome::kComplete);
  // "ab\ncd,ef abcd" loses its stop symbols: "abcdef abcd".
  EXPECT_EQ(ReadFile("DecodeTable.txt"),
            "6\t AB\r\n0\tABC\r\n1\tBCD\r\n2\tCDE\r\n3\tDEF\r\n4\tEF \r\n5\tF A\r\n");
  // A line break inside an n-gram would split its line in the table file.
  for (const auto& [text, id] : h.decode.byText) {
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.size(), 3u);
  }
}

}  // namespace
}  // namespace clustertools::halvern
