/*
 * Checks how WriteNdxLists turns recognised text entries and a morphology text into index
 * fragments. The fixture builds one small two-sentence text; a test adds entries by token number,
 * calls Write and compares the fragments byte for byte, CRLF included. In the expected output a
 * position reads word|sentence|word count, so tokens 12 to 14 become 6|2|2. A rank is the entry's
 * weight times 100.
 */
#include "facts/ndx_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/plm_text.h"

namespace facts {
namespace {

using core::Cp;

std::unique_ptr<core::TPLMFile> Plm(const std::vector<std::string>& words) {
  core::TStringList sl;
  sl.SetText(testing::PlmText(words));
  return std::make_unique<core::TPLMFile>(sl, 5);
}

// Tokens: 1 Иван, 3 Петров, 5 пришел, 6 ".", 8 Петров, 10 и, 12 ИВАН,
// 14 ПЕТРОВ; word positions 1..7; sentences 1 and 2 (0 is the header line).
class NdxListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plm_ = Plm({"Иван", "Петров", "пришел", ".", "|", "Петров", "и", "ИВАН", "ПЕТРОВ"});
  }
  // Returns the entry's TEId, not its index in the list, because other entries point to it by that
  // id: a speech through conc, a fact through its dop lines. The token range is passed for both
  // pairs of bounds.
  int32_t Add(int32_t group, const std::string& name, int32_t beg, int32_t end, double weight = 1,
              int32_t conc = -1, const std::string& dop = "", const std::string& conc_str = "") {
    const int32_t i =
        entries_.Add(beg, end, "", name, group, -1, beg, end, conc_str, conc, dop, weight, 1);
    return entries_.GetItems(i).TEId;
  }
  // Fills a fresh result on each call, so a test that changes entries_ and writes again sees no
  // text from the earlier call.
  TNdxTexts Write() {
    TNdxTexts res;
    WriteNdxLists(*plm_, entries_, res);
    return res;
  }
  std::unique_ptr<core::TPLMFile> plm_;
  dictionaries::TTextEntryList entries_;
};

// The marker list is plain KEY=value lines without a frame, so with no entries it is empty text.
TEST_F(NdxListsTest, EmptyEntryListGivesFramesOnly) {
  const TNdxTexts res = Write();
  for (int k = 0; k < kNdxListCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(res[k], k == kResMRK ? "" : "<ndx>\r\n</ndx>\r\n");
  }
}

// The upper-case mention is added first, yet the line shows the spelling and rank of the mention
// at token 1, and the positions follow the text: 1|1|2, then 6|2|2.
TEST_F(NdxListsTest, MentionsOfOneNameShareALineWhateverTheCase) {
  Add(20, Cp("ИВАН ПЕТРОВ"), 12, 14, 0.5);
  Add(20, Cp("Иван Петров"), 1, 3, 1);
  Add(20, Cp("Петров"), 8, 8, 0.625);  // 62.5: a half goes to the even 62
  Add(20, "A & \"B\" <c> 'd'", 5, 5);
  EXPECT_EQ(
      Write()[kResFIO],
      "<ndx>\r\n"
      "  <fio name=\"A &amp; &quot;B&quot; &lt;c&gt; &apos;d&apos;\" rank=\"100\">"
      "<doc_pos_sent>3|1|1</doc_pos_sent></fio>\r\n" +
          Cp("  <fio name=\"Иван Петров\" rank=\"100\"><doc_pos_sent>1|1|2,6|2|2"
             "</doc_pos_sent></fio>\r\n"
             "  <fio name=\"Петров\" rank=\"62\"><doc_pos_sent>4|2|1</doc_pos_sent></fio>\r\n") +
          "</ndx>\r\n");
}

TEST_F(NdxListsTest, EachListTakesItsGroup) {
  struct Case {
    int32_t group;
    int list;
    const char* element;
  } cases[] = {{10, kResORG, "org"},   {25, kResPSS, "pss"},  {35, kResSGEO, "subgeo"},
               {72, kResDate, "date"}, {140, kResRFR, "rfr"}, {130, kResCNT, "cnt"},
               {2000, kResFCT, "fct"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // Leaves one entry for each round, since entries_ lives through the whole loop.
    entries_.Clear();
    Add(c.group, "x", 1, 1);
    const TNdxTexts res = Write();
    EXPECT_EQ(res[c.list], std::string("<ndx>\r\n  <") + c.element + " name=\"x\" rank=\"100\">" +
                               "<doc_pos_sent>1|1|1</doc_pos_sent></" + c.element +
                               ">\r\n</ndx>\r\n");
    EXPECT_EQ(res[kResFIO], "<ndx>\r\n</ndx>\r\n");
  }
}

// The name comes from the dop argument, and the entry's own name does not reach the output.
TEST_F(NdxListsTest, RegionsAreNamedByTheirExtraInfo) {
  Add(30, "ignored", 1, 1, 1, -1, Cp("Москва"));
  EXPECT_EQ(Write()[kResREG], Cp("<ndx>\r\n  <reg name=\"Москва\" rank=\"100\"><doc_pos_sent>1|1|1"
                                 "</doc_pos_sent></reg>\r\n</ndx>\r\n"));
}

TEST_F(NdxListsTest, SpeechIsTrimmedAndLinksItsAuthor) {
  const int32_t author = Add(20, Cp("Иван Петров"), 1, 3);
  // Separator 7 to separator 9 around "Петров" (token 8).
  Add(60, "speech", 7, 9, 1, author);
  // Trimming the separators leaves tokens 8 to 10, two words, hence 4|2|2. The equal name puts
  // both speeches on one line.
  Add(60, "speech", 7, 11, 1, 999);  // no such entry: no author line
  const TNdxTexts res = Write();
  EXPECT_EQ(res[kResDSP],
            "<ndx>\r\n  <dsp name=\"speech\" rank=\"100\"><doc_pos_sent>4|2|1,4|2|2"
            "</doc_pos_sent></dsp>\r\n</ndx>\r\n");
  EXPECT_EQ(res[kResDSPFIO], Cp("<ndx>\r\n  <dspfio name=\"Иван Петров\" rank=\"100\">"
                                "<doc_pos_sent>1|1|2</doc_pos_sent></dspfio>\r\n</ndx>\r\n"));
}

// Weight 3.7 gives the document line rank 100 but the item rank 370, so the cap is for the
// document line. That line shows 1|1|1 wherever its entry lies, and a second document entry is not
// written.
TEST_F(NdxListsTest, DocumentSentimentGoesFirstAndIsCapped) {
  Add(95, "item", 3, 3, 3.7);
  Add(195, "doc", 5, 5, 3.7);
  Add(195, "second doc", 8, 8, 0.5);
  Add(185, "anl doc", 5, 5, 0.5);
  Add(85, "anl item", 1, 1, 0.125);
  const TNdxTexts res = Write();
  EXPECT_EQ(res[kResSMT],
            "<ndx>\r\n"
            "  <smt_doc name=\"doc\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></smt_doc>\r\n"
            "  <smt name=\"item\" rank=\"370\"><doc_pos_sent>2|1|1</doc_pos_sent></smt>\r\n"
            "</ndx>\r\n");
  // 12.5 rounds to the even 12.
  EXPECT_EQ(
      res[kResANL],
      "<ndx>\r\n"
      "  <anl_doc name=\"anl doc\" rank=\"50\"><doc_pos_sent>1|1|1</doc_pos_sent></anl_doc>\r\n"
      "  <anl name=\"anl item\" rank=\"12\"><doc_pos_sent>1|1|1</doc_pos_sent></anl>\r\n"
      "</ndx>\r\n");
}

// The last argument, upper-cased, becomes part of the keys, and the weight becomes the sum. The
// quotes keep "1 x" together as one value; the count that is not given leaves its key with an
// empty value.
TEST_F(NdxListsTest, MarkerSums) {
  Add(188, "", 1, 1, 2.5, -1, "+=3, +cnt=2,\"-=1 x\"", "tone");
  EXPECT_EQ(Write()[kResMRK],
            "MRK_TONE_SUM=2.5\r\nMRK_TONE_POS=3\r\nMRK_TONE_POS_CNT=2\r\nMRK_TONE_NEG=1 x\r\n"
            "MRK_TONE_NEG_CNT=\r\n");
}

// A participant line needs a $[...] key whose value is the id of an existing entry. Here "plain"
// has no brackets, 999 matches no entry and "x" is no number, so one line remains, with the
// person's own rank and position.
TEST_F(NdxListsTest, FactParticipants) {
  const int32_t person = Add(20, Cp("Иван Петров"), 1, 3, 0.75);
  const std::string dop = Cp("$[ФИО(1)]=") + std::to_string(person) +
                          "\r\nplain=" + std::to_string(person) + Cp("\r\n$[ОРГ]=999\r\n$[ДЛЖ]=x");
  Add(2000, "fact", 1, 5, 1, -1, dop);
  EXPECT_EQ(
      Write()[kResFCT],
      "<ndx>\r\n  <fct name=\"fact\" rank=\"100\"><doc_pos_sent>1|1|3</doc_pos_sent></fct>\r\n" +
          Cp("  <fct_fio_1 name=\"Иван Петров\" rank=\"75\"><doc_pos_sent>1|1|2"
             "</doc_pos_sent></fct_fio_1>\r\n") +
          "</ndx>\r\n");
}

// The group picks the element, 191 for obr_first and 193 for obr_last. Weight 2 is capped at rank
// 100.
TEST_F(NdxListsTest, SalutationsOneLinePerEntry) {
  Add(193, "last", 8, 8, 2);
  Add(191, "first", 1, 1, 0.5);
  EXPECT_EQ(
      Write()[kResSGN],
      "<ndx>\r\n"
      "  <obr_first name=\"first\" rank=\"50\"><doc_pos_sent>1|1|1</doc_pos_sent></obr_first>\r\n"
      "  <obr_last name=\"last\" rank=\"100\"><doc_pos_sent>4|2|1</doc_pos_sent></obr_last>\r\n"
      "</ndx>\r\n");
}

// The last token is 14. An entry that reaches past either end is dropped whole, not cut to fit.
TEST_F(NdxListsTest, EntriesOutsideTheTextAreLeftOut) {
  Add(20, "outside", 1, 99);
  Add(20, "negative", -3, 1);
  EXPECT_EQ(Write()[kResFIO], "<ndx>\r\n</ndx>\r\n");
}

// 1e9 times 100 is 1e11, beyond the 32-bit maximum of 2147483647.
TEST_F(NdxListsTest, RankBeyondIntegerRangeFails) {
  Add(20, "huge", 1, 1, 1e9);
  EXPECT_THROW(Write(), core::Exception);
}

// The ampersand has to be replaced first, or the entities written for the other four characters
// would be escaped again. Input that is already escaped gets escaped once more.
TEST(ReplaceXMLStrTest, AllFiveInOrder) {
  EXPECT_EQ(ReplaceXMLStr("&lt;'\"<>"), "&amp;lt;&apos;&quot;&lt;&gt;");
  EXPECT_EQ(FloatToStrDot(0.5), "0.5");
}

}  // namespace
}  // namespace facts
