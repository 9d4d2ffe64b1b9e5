// Letter trigrams of hand-made PLM texts, and the trigram ZUD mode over a
// real archive with the morphology stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;

// One PLM main line: the token (CP1251 bytes) padded to 32 columns, the
// length, offset and source-length columns, the descriptors and, for a
// word, its lemma part.
std::string Line(const std::string& token, int offset, const std::string& descr,
                 bool word = false) {
  // A token of 32 bytes or more still gets one blank, so it cannot run into the length column.
  // "МАМА" is 4 bytes in CP1251 and gets 28 blanks.
  std::string s = token + std::string(token.size() < 32 ? 32 - token.size() : 1, ' ');
  // The token is written as it came, but the descriptors are converted here, so callers pass descr
  // in UTF-8. The byte count serves for both length columns because CP1251 has one byte per
  // letter.
  s += std::to_string(token.size()) + " " + std::to_string(offset) + " " +
       std::to_string(token.size()) + " " + Cp(descr);
  if (word) s += "  + " + token + "                    NN";
  return s;
}
// The word is converted before Line measures it: "МАМА" would count 8 bytes in UTF-8 instead of 4.
// The extra descriptors are joined directly to the first one, so they must begin with a blank, as
// in " СТС1".
std::string Word(const std::string& utf8, int offset, const std::string& more = "") {
  return Line(Cp(utf8), offset, "ЛЕ" + more, true);
}
// The token is one raw byte, not UTF-8 text, and must not go through Cp. The trigrams show it as a
// blank.
std::string Sep(int offset) { return Line("\x81", offset, "РЗД"); }
std::string Mark(const std::string& mark, int offset) { return Line(mark, offset, "ЗПР"); }

// A line of shifts pairs a trigram number with the position, counted from 1, of the character
// where that trigram starts.
struct Trigrams {
  std::string index, shifts;
};

// Runs the given records through a harness of its own, so no state passes from one case to the
// next.
Trigrams Write(const std::vector<std::string>& lines) {
  testing::GostrinHarness h;
  // EXPECT is used because the ASSERT macros of gtest return without a value and so work only in
  // void functions.
  EXPECT_EQ(h.Start({testing::kNoMorph}), "");
  // Each text opens with this record of an empty token at offset -1, so even a case without words
  // is not an empty PLM text.
  std::string plm = std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ") + "\n";
  for (const std::string& l : lines) plm += l + "\n";
  core::TStringList res, sres;
  h.g->PLM2TrigramPreIndex("", "", plm, res, sres, 0);
  return {res.Text(), sres.Text()};
}

// "value number sentence" per line, for short expectations.
std::string Brief(const std::string& index) {
  // Cuts each line at fixed columns: 6 bytes of prefix, 3 of value, 5 of filler, then the position
  // from byte 14. This works only on CP1251 text, where three letters are three bytes. The prefix
  // and filler are checked here because the result drops them.
  core::TStringList lines;
  lines.SetText(index);
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.substr(0, 6), "\tTRGM\t") << l;
    const std::string value = l.substr(6, 3);
    EXPECT_EQ(l.substr(9, 5), "\t\t99\t") << l;
    const std::string pos = l.substr(14);
    // Takes the first and last fields of the position and leaves out the middle one, so "МАМ" at
    // "1|1|1" becomes "МАМ:1/1 ".
    out += value + ":" + pos.substr(0, pos.find('|')) + "/" + pos.substr(pos.rfind('|') + 1) + " ";
  }
  return out;
}

// Four letters and a separator give four trigrams but three numbers: " МА", with the blank before
// the word, shares number 1 with "МАМ". Shifts therefore has one line per number, not per trigram.
TEST(Trigram, MamaWithTheOpeningNumberShared) {
  const Trigrams t = Write({Word("МАМА", 0, " СТС1"), Sep(4)});
  EXPECT_EQ(t.index, Cp("\tTRGM\t МА\t\t99\t1|1|1\n"
                        "\tTRGM\tМАМ\t\t99\t1|1|1\n"
                        "\tTRGM\tАМА\t\t99\t2|1|1\n"
                        "\tTRGM\tМА \t\t99\t3|1|1\n"));
  EXPECT_EQ(t.shifts, "1\t1\n2\t2\n3\t3\n");
}

// Numbers count trigram starts, not characters. In "two words in a row" the "А" of "ДА" starts
// nothing, so "НЕТ" is number 2 at character 3, hence the shift line "2 3". A trigram takes the
// sentence of its first character: in "sentences", ". Н" and " НЕ" still belong to sentence 1 and
// "НЕТ" is the first of sentence 2.
TEST(Trigram, WordBoundariesAndMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* brief;
    const char* shifts;
  } cases[] = {
      {"a blank between words",
       {Word("ДА", 0, " СТС1"), Sep(2), Word("НЕТ", 3), Sep(6)},
       " ДА:1/1 ДА :1/1 А Н:2/1  НЕ:3/1 НЕТ:4/1 ЕТ :5/1 ",
       "1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n"},
      {"two words in a row",
       {Word("ДА", 0, " СТС1"), Word("НЕТ", 2), Sep(5)},
       " ДА:1/1 ДА :1/1 НЕТ:2/1 ЕТ :3/1 ",
       "1\t1\n2\t3\n3\t4\n"},
      {"a comma between words",
       {Word("ДА", 0, " СТС1"), Mark(",", 2), Word("НЕТ", 3), Sep(6)},
       " ДА:1/1 ДА,:1/1 А,Н:2/1 ,НЕ:3/1 НЕТ:4/1 ЕТ :5/1 ",
       "1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n"},
      {"the last record starts nothing", {Word("ДА", 0, " СТС1")}, " ДА:1/1 ", "1\t1\n"},
      {"a one-letter word",
       {Word("Я", 0, " СТС1"), Sep(1), Word("ТУТ", 2), Sep(5)},
       " Я :1/1 Я Т:1/1  ТУ:2/1 ТУТ:3/1 УТ :4/1 ",
       "1\t1\n2\t2\n3\t3\n4\t4\n"},
      {"sentences",
       {Word("ДА", 0, " СТС1"), Mark(".", 2), Sep(3), Word("НЕТ", 4, " СТС2"), Sep(7)},
       " ДА:1/1 ДА.:1/1 А. :2/1 . Н:3/1  НЕ:4/1 НЕТ:5/2 ЕТ :6/2 ",
       "1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n6\t6\n"},
      {"no word at all", {Sep(0), Mark(".", 1)}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trigrams t = Write(c.lines);
    // The expected values are written in UTF-8 and must be converted to match the CP1251 index;
    // the shifts are plain digits and need no conversion.
    EXPECT_EQ(Brief(t.index), Cp(c.brief));
    EXPECT_EQ(t.shifts, c.shifts);
  }
}

TEST(TrigramZud, ArchiveHoldsTrigramLinesOnly) {
  testing::GostrinHarness h;
  core::testing::TempDir data;
  core::TZipFile in;
  // The second document is empty, to check that it still gets an entry in the result.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"a.htm", Cp("Мама мыла раму.")}, {"b.htm", ""}}) {
    // A new entry goes to the end, so Count() - 1 is its index in the two calls that follow.
    in.AddFile(name);
    in.SetUncompressed(in.Count() - 1, text);
    in.SetDateTime(in.Count() - 1, core::EncodeDate(2015, 3, 5));
  }
  in.SaveToFile(data / "thtm.zip");
  core::TZipFile hdr;
  // The headers match the documents by base name.
  for (const char* n : {"a.hdr", "b.hdr"}) {
    hdr.AddFile(n);
    hdr.SetUncompressed(hdr.Count() - 1, "DocID=4\n");
  }
  hdr.SaveToFile(data / "thdr.zip");
  h.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
  // The last two settings name header tags that other output could carry. Without them, the checks
  // below that "RAW=" and "Anno=" are absent would prove nothing.
  ASSERT_EQ(h.Start({"TrigramCreate=TRUE", "CreateZUDFile=TRUE", "PLMCreate=TRUE",
                     "QuorvyAnnoHDRTag=Anno", "HDRSaveAsHDRTag=RAW"}),
            "");
  h.g->ProcFilePath(data.path());
  // The test stops here if the archive was not marked as done, since the steps below read the
  // result file.
  ASSERT_TRUE(fs::exists(data / "thtm.good")) << h.out.str();
  core::TZipFile z;
  z.LoadFromFile(data / "tzud.zip");
  ASSERT_EQ(z.Count(), 2);
  const std::string doc = z.GetUncompressed(0);
  // The source has "Мама", yet the trigrams are in capitals and begin just as in the hand-made
  // "МАМА" text.
  EXPECT_NE(doc.find(Cp("<index>\n\tTRGM\t МА\t\t99\t1|1|1\n\tTRGM\tМАМ\t\t99\t1|1|1\n")),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<shifts>\n1\t1\n2\t2\n"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("\tLEM\t"), std::string::npos);
  EXPECT_EQ(doc.find("RAW="), std::string::npos);
  EXPECT_EQ(doc.find("Anno="), std::string::npos);
  EXPECT_NE(doc.find("</index>\n<plm_file>\n"), std::string::npos);
  // The empty document keeps its header and gets empty shifts and index blocks. The zone closes
  // right after the index, so it has no PLM block, unlike the first document.
  EXPECT_NE(z.GetUncompressed(1).find("<text></text>\n<hdr>\nDocID=4\n\n</hdr>\n<shifts>\n</shifts>"
                                      "\n<index>\n\n</index>\n</zone>"),
            std::string::npos)
      << z.GetUncompressed(1);
  // The header archive is written back unchanged.
  core::TZipFile back;
  back.LoadFromFile(data / "thdr.zip");
  EXPECT_EQ(back.GetUncompressed(0), "DocID=4\n");
}

}  // namespace
}  // namespace pipeline
