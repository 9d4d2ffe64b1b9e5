/*
 * Checks how a TAgramTab is filled from table lines and how its queries answer for two-letter
 * codes. Small hand-made tables pin the line format, the choice among several matching codes and
 * the agreement rules, while the table under the source directory serves the queries on real
 * codes. Literals are UTF-8 and go through Cp, because the table works on CP1251 bytes, where a
 * Russian letter is one byte and a code two. Codes written one after another, as in "абаа", stand
 * for several readings of one word.
 */
#include "dictionaries/agram_tab.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"

namespace dictionaries {
namespace {

using core::Cp;

// Each literal becomes one CP1251 table line, in the order given. That order matters to the tests
// where several codes match and one must be chosen.
core::TStringList Lines(std::initializer_list<const char*> lines) {
  core::TStringList sl;
  for (const char* l : lines) sl.Add(Cp(l));
  return sl;
}

// The path is built once on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::string& RealTable() {
  static const std::string path = std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB";
  return path;
}

TEST(AgramTabTest, FileFormat) {
  const TAgramTab t(Lines({
      "аа N ",             // five bytes: passed over
      "аб\tN С мр",        // a tab for the blank
      "ав 1 С мр",         // a digit for the letter
      "аг N ПРЕДЛ",        // no grammemes
      "ад N С мр ,ед,им",  // "мр " is no token
      "ае N Г прч,нст,мр",
      "ае V Г нс,ед",  // the second line of a code
      "Ёа N С мр",     // first byte below 0xC0
  }));
  // The lookup result is dereferenced unchecked: a code whose line was passed over still yields an
  // element, with empty fields, and no null pointer.
  EXPECT_EQ("", t.GetItemByName(Cp("аа"))->PartOfSpeech);
  EXPECT_EQ("", t.GetItemByName(Cp("аб"))->PartOfSpeech);
  EXPECT_EQ("", t.GetItemByName(Cp("ав"))->PartOfSpeech);
  EXPECT_EQ(Cp("ПРЕДЛ"), t.GetItemByName(Cp("аг"))->PartOfSpeech);
  // One unmatched token costs only its own field: Gender stays empty, while "им" further along the
  // same line is still read into Padej.
  EXPECT_EQ("", t.GetItemByName(Cp("ад"))->Gender);
  EXPECT_EQ(Cp("им"), t.GetItemByName(Cp("ад"))->Padej);
  const TAgramTabElement& e = *t.GetItemByName(Cp("ае"));
  EXPECT_EQ('V', e.EngLetter);
  EXPECT_EQ("", e.Participle);   // cleared by the second line
  EXPECT_EQ(Cp("нст"), e.Time);  // kept from the first
  EXPECT_EQ(Cp("мр"), e.Gender);
  EXPECT_EQ(Cp("ед"), e.Number);
  EXPECT_EQ(Cp("нс"), e.Aspect);
  // Pointers are compared here, not contents: two different unknown names must lead to the very
  // same element.
  EXPECT_EQ(t.GetItemByName("??"), t.GetItemByName("x"));
}

// The agreeing adjective of a noun code is the first match of the highest
// row with one, not the first match of the whole table.
TEST(AgramTabTest, CoordinationFormTakesTheHighestRow) {
  // For "аа" the codes "бв", "бг" and "йе" agree, and "йе" is taken though it is listed last of
  // the three; "йж" is out by its case. ChangeGender goes by table order instead, so "йе" turned
  // to "мр" gives "бв", ahead of "бг".
  const TAgramTab t(Lines({"аа N С мр,ед,им", "бв A П мр,ед,им", "бг A П мр,ед,им",
                           "йе A П мр-жр,ед,им", "йж A П мр,ед,рд", "ка N С ср,ед,им"}));
  EXPECT_EQ(Cp("йе"), t.GetCoordinationForm(Cp("аа")));
  // No adjective here has "ср", and "мр-жр" does not stand in for it, so the answer is the empty
  // string.
  EXPECT_EQ("", t.GetCoordinationForm(Cp("ка")));
  EXPECT_EQ(Cp("бв"), t.ChangeGender(Cp("йе"), Cp("мр")));
}

TEST(AgramTabTest, MissingFileRaises) {
  EXPECT_THROW(TAgramTab("/nonexistent/AGRAMTAB.TAB"), core::FileError);
}

TEST(AgramTabTest, RealCodes) {
  // The expected values below depend on the contents of this data file, so a change to its codes
  // can fail the test with the class untouched.
  const TAgramTab t(RealTable());
  // The got values are computed while the array is being initialized, before the loop sets a
  // trace, so an exception from a query would carry no row name.
  struct Case {
    const char* what;
    bool got;
    bool want;
  } cases[] = {
      {"noun", t.MIIsPartOfSpeech(Cp("аа"), Cp("С")), true},
      {"verb", t.MIIsGlag(Cp("кб")), true},
      {"adverbial participle is no verb", t.MIIsGlag(Cp("ко")), false},
      {"participle is no verb", t.MIIsGlag(Cp("кр")), false},
      {"participle", t.MIIsParticiple(Cp("кр")), true},
      {"short participle", t.MIIsParticipleKr(Cp("кр")), true},
      {"present", t.MIIsGlagTime(Cp("кб"), Cp("нст")), true},
      {"not past", t.MIIsGlagTime(Cp("кб"), Cp("прш")), false},
      {"person", t.MIIsGlagWithLico(Cp("кв")), true},
      {"check verb", t.CheckGlag(Cp("аакд"), Cp("нст"), Cp("мн")), true},
      {"plural", t.MIIsNumber(Cp("аааж"), Cp("мн")), true},
      {"number as check", t.CheckNumber(Cp("аааж"), Cp("мн")), true},
      {"rod contains", t.MIIsRod(Cp("йж"), Cp("мр-жр")), true},
      {"rod within", t.MIIsRod(Cp("ва"), Cp("жр")), true},
      {"rod other", t.MIIsRod(Cp("йм"), Cp("мр")), false},
      {"noun and adjective agree", t.CheckCoordinationStr(Cp("аа"), Cp("йа")), true},
      {"gender differs", t.CheckCoordinationStr(Cp("аа"), Cp("йж")), false},
      {"some pair agrees", t.CheckCoordinationStr(Cp("абаа"), Cp("йжйа")), true},
      {"full: part of speech differs", t.CheckFullCoordinationStr(Cp("аа"), Cp("йа")), false},
      {"full: both nouns", t.CheckFullCoordinationStr(Cp("аа"), Cp("ва")), true},
      {"unknown agrees", t.CheckCoordinationStr("??", Cp("йж")), true},
      {"faces of nouns", t.CheckCoordinationFace(Cp("аа"), Cp("ба")), true},
      {"faces differ", t.CheckCoordinationFace(Cp("кб"), Cp("кв")), false},
      {"nominative only", t.CheckImPadejOnly(Cp("ааба")), true},
      {"plural nominative and genitive", t.CheckImPadejOnly(Cp("ажаб")), false},
      {"plural nominative with singular", t.CheckImPadejOnly(Cp("ажабаа")), true},
      {"odd length", t.MIIsNumber(Cp("ааж"), Cp("мн")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, c.got);
  }
  // The string is cut into "аа", "аб" and "ав", and the answer is the matching code itself, not a
  // yes or no.
  EXPECT_EQ(Cp("аб"), t.CheckPadej(Cp("ааабав"), Cp("рд")));
  EXPECT_EQ("", t.CheckPadej(Cp("аа"), Cp("тв")));
  EXPECT_EQ(Cp("йб"), t.CheckPadejAndPOS(Cp("абйб"), Cp("П"), Cp("рд")));
  // The verb code "кб" is stepped over because the part of speech asked for is "С"; "мр" comes
  // from "аа". An empty case argument, as in the next call, sets no condition on case.
  EXPECT_EQ(Cp("мр"), t.GetRod(Cp("кбаа"), Cp("С"), Cp("им")));
  EXPECT_EQ(Cp("ед"), t.GetNumber(Cp("кбаа"), Cp("С"), ""));
  EXPECT_EQ("", t.GetRod(Cp("кб"), Cp("С"), ""));
  EXPECT_EQ(Cp("С"), t.GetFirstPartOfSpeech("??"));
  EXPECT_EQ("??", t.GetFirstPartOfSpeech(""));
  EXPECT_EQ("??", t.GetFirstPartOfSpeech(Cp("а")));
  EXPECT_EQ(Cp("йа"), t.GetCoordinationForm(Cp("аа")));
  EXPECT_EQ("", t.GetCoordinationForm("??"));
  EXPECT_EQ(Cp("йж"), t.ChangeGender(Cp("йа"), Cp("жр")));
  // Tense and person are not compared: a present form becomes a feminine
  // singular verb form.
  EXPECT_EQ(Cp("жр"), t.GetItemByName(t.ChangeGender(Cp("кб"), Cp("жр")))->Gender);
  // When no code has the wanted gender, the code passed in comes back unchanged, not an empty
  // string.
  EXPECT_EQ(Cp("аа"), t.ChangeGender(Cp("аа"), Cp("нет")));
}

TEST(AgramTabTest, CoordinationOfGenders) {
  // The checks and the string forms are not interchangeable: for "аа" and "аб", "мр-жр" against
  // "мр" passes the checks but yields empty strings.
  const TAgramTab t(Lines({"аа N С мр-жр,ед,им", "аб N С мр,ед,им", "ав N С жр,ед,им",
                           "аг N С ср,ед,им", "да N С ед", "бб N С мн"}));
  struct Case {
    const char* a;
    const char* b;
    bool check, full, worod, str, worod_str;
  } cases[] = {
      {"аа", "аб", true, true, true, false, false},
      {"аб", "ав", false, false, true, false, true},
      {"аг", "аб", false, false, true, false, false},
      {"да", "бб", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(c.check, t.CheckCoordination(Cp(c.a), Cp(c.b)));
    EXPECT_EQ(c.full, t.CheckFullCoordination(Cp(c.a), Cp(c.b)));
    EXPECT_EQ(c.worod, t.CheckCoordinationWOROD(Cp(c.a), Cp(c.b)));
    EXPECT_EQ(c.str, !t.GetCoordinationStr(Cp(c.a), Cp(c.b)).empty());
    EXPECT_EQ(c.worod_str, !t.GetCoordinationWORODStr(Cp(c.a), Cp(c.b)).empty());
  }
  // An empty or unknown first side leaves the second as it is; when both are known and agree, the
  // result is the two codes joined, "аб" + "аб".
  EXPECT_EQ(Cp("аб"), t.GetCoordinationStr("", Cp("аб")));
  EXPECT_EQ(Cp("аб"), t.GetCoordinationStr("??", Cp("аб")));
  EXPECT_EQ(Cp("абаб"), t.GetCoordinationStr(Cp("аб"), Cp("аб")));
  // Two unknown codes agree with each other, but a known code does not agree with an unknown
  // second one.
  EXPECT_TRUE(t.CheckCoordination("??", "zz"));
  EXPECT_FALSE(t.CheckCoordination(Cp("аб"), "zz"));
}

}  // namespace
}  // namespace dictionaries
