// The thematic result read into the entry list, the facts found by
// patterns over it, and the XML document written from an entry list.
// Hand-made PLM text (facts/tests/plm_text.h) and CIF lines exactly as the
// thematic library writes them; the XML is checked with xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/cif_input.h"
#include "facts/fact_patterns.h"
#include "facts/tests/plm_text.h"
#include "facts/tests/xml_lint.h"
#include "facts/xml_document.h"

namespace {

using core::Cp;
using dictionaries::TTextEntryList;

// Tokens: 1 "Банк" (word 1, characters 0-3), 3 "и" (word 2), 5
// "транспорт" (word 3, 7-15), 6 ".", 8 "Новый" (word 4, 18-22), 10 "банк"
// (word 5, 24-27); sentences 1 and 2.
core::TPLMFile Text() {
  core::TStringList lines;
  lines.SetText(facts::testing::PlmText({"Банк", "и", "транспорт", ".", "|", "Новый", "банк"}));
  return core::TPLMFile(lines, 5);
}

std::string Dump(const TTextEntryList& L) {
  std::string out;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const auto e = L.GetItems(i);
    out += std::to_string(e.GroupId) + ":" + core::AnsiToUtf8(e.TEStr) + ":" + e.LEStr + ":" +
           std::to_string(e.ConcId) + ":" + std::to_string(e.BegPos) + "-" +
           std::to_string(e.EndPos) + ":" + std::to_string(e.BegPLMIndex) + "-" +
           std::to_string(e.EndPLMIndex) + "\n";
  }
  return out;
}

std::string Lines(std::initializer_list<const char*> L) {
  std::string out;
  for (const char* s : L) out += std::string(s) + "\n";
  return Cp(out);
}

const std::string kLemEntries = Lines({
    "  <LemEntries>",
    "    <LemEntry BegPos=\"0\" EndPos=\"3\" SentNum=\"1\" PosInSent=\"1\" PosInDoc=\"1\">",
    "      <TextEntry Id=\"5\" Name=\"банк\">",
    "        <Concept Id=\"17\" Name=\"БАНК\" Prefix=\"T\" />",
    "      </TextEntry>",
    "    </LemEntry>",
    // Other indentation: not read.
    "   <LemEntry BegPos=\"4\" EndPos=\"5\" SentNum=\"1\" PosInSent=\"2\" PosInDoc=\"2\">",
    "       <Concept Id=\"40\" Name=\"ЛИШНИЙ\" Prefix=\"T\" />",
    "    <LemEntry BegPos=\"7\" EndPos=\"15\" SentNum=\"1\" PosInSent=\"3\" PosInDoc=\"3\">",
    "      <TextEntry Id=\"6\" Name=\"транспорт\">",
    "        <Concept Id=\"1\" Name=\" ТРАНСПОРТ \" Prefix=\"T\" />",
    "      </TextEntry>",
    "    </LemEntry>",
    "    <LemEntry BegPos=\"18\" EndPos=\"27\" SentNum=\"2\" PosInSent=\"1\" PosInDoc=\"4\">",
    "      <TextEntry Id=\"7\" Name=\"новый банк\">",
    "        <Concept Id=\"17\" Name=\"БАНК\" Prefix=\"  M\" />",
    "        <Concept Id=\"12x\" Name=\"ИКС\" Prefix=\"T_M\" />",
    "      </TextEntry>",
    "    </LemEntry>",
    "  </LemEntries>",
    "  <Terms>",
    "    <Concept Id=\"17\" Domain=\"1\" Freq=\"2\" Rank=\"5\" Name=\"БАНК\" EngName=\"\"/>",
    "  </Terms>",
});

const std::string kRubricators = Lines({
    "  <Rubricators>",
    "    <Rubricator Id=\"1\" Name=\"Темы\">",
    "      <Rubric Id=\"3\" Name=\"Финансы\" Rank=\"10\" >",
    "        <ConjConc Id=\"17\" ConjIds=\"3\" />",
    "      </Rubric>",
    "      <Rubric Id=\"-2\" Name=\"Плохая\" Rank=\"1\" >",
    "        <ConjConc Id=\"1\" ConjIds=\"3\" />",
    "      </Rubric>",
    "      <Rubric Id=\"4\" Name=\"\" Rank=\"1\" >",
    "        <ConjConc Id=\"1\" ConjIds=\"4\" />",
    "      </Rubric>",
    "      <Rubric Id=\"5\" Name=\"Экономика\" Rank=\"7\" >",
    "        <ConjConc Id=\"17\" ConjIds=\"5\" />",
    "        <ConjConc Id=\"1\" ConjIds=\"5\" />",
    "      </Rubric>",
    "    </Rubricator>",
    "  </Rubricators>",
});

std::string Cif(const std::string& Body) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Quorvy>\r\n" + Body +
         "</Quorvy>\r\n";
}

TEST(CifInputTest, TermsAndRubricsOfTheLemmaEntries) {
  const core::TPLMFile p = Text();
  const std::string cif = Cif(kLemEntries + kRubricators);
  TTextEntryList plain;
  facts::CIF2TextEntries(p, cif, plain, false);
  EXPECT_EQ(Dump(plain),
            "500:БАНК:17:17:0-3:1-1\n"
            "500:ТРАНСПОРТ:1:1:7-15:5-5\n"
            "500:БАНК:17:17:18-27:8-10\n"
            "500:ИКС:12:12:18-27:8-10\n");
  // Rubrics by their ordinal, the one listed last first; the rubrics with
  // a negative id or no name are skipped with their member lines.
  TTextEntryList rubrics;
  facts::CIF2TextEntries(p, cif, rubrics, true);
  EXPECT_EQ(Dump(rubrics),
            "500:БАНК:17:17:0-3:1-1\n"
            "600:Экономика:1:1:0-3:1-1\n"
            "600:Финансы:0:0:0-3:1-1\n"
            "500:ТРАНСПОРТ:1:1:7-15:5-5\n"
            "600:Экономика:1:1:7-15:5-5\n"
            "500:БАНК:17:17:18-27:8-10\n"
            "600:Экономика:1:1:18-27:8-10\n"
            "600:Финансы:0:0:18-27:8-10\n"
            "500:ИКС:12:12:18-27:8-10\n");
}

TEST(CifInputTest, EdgeCases) {
  const core::TPLMFile p = Text();
  auto entry = [](const char* beg, const char* end, const char* pos, int conc) {
    return "    <LemEntry BegPos=\"" + std::string(beg) + "\" EndPos=\"" + end +
           "\" SentNum=\"1\" PosInSent=\"1\" PosInDoc=\"" + pos + "\">\n        <Concept Id=\"" +
           std::to_string(conc) + "\" Name=\"C\" Prefix=\"T\" />\n";
  };
  struct Case {
    const char* name;
    std::string cif;
    const char* want;
  } cases[] = {
      {"empty", "", ""},
      {"no entry section", Cif(kRubricators), ""},
      {"no rubric section", Cif(kLemEntries).substr(0, 400), "500:БАНК:17:17:0-3:1-1\n"},
      // Word 9 is not in the text: nothing of it or of any later entry.
      {"word not found",
       Cif("  <LemEntries>\n" + entry("0", "3", "1", 1) + entry("4", "5", "9", 2) +
           entry("18", "22", "4", 3) + "  </LemEntries>\n"),
       "500:C:1:1:0-3:1-1\n"},
      {"word position 0", Cif("  <LemEntries>\n" + entry("0", "3", "0", 1) + "  </LemEntries>\n"),
       ""},
      // The end inside a token, and before the first token's end.
      {"end inside a token",
       Cif("  <LemEntries>\n" + entry("0", "9", "1", 1) + entry("7", "8", "3", 2) +
           "  </LemEntries>\n"),
       "500:C:1:1:0-9:1-5\n500:C:2:2:7-8:5-5\n"},
      {"negative begin", Cif("  <LemEntries>\n" + entry("-1", "3", "1", 1) + "  </LemEntries>\n"),
       ""},
      {"after the end line", Cif("  <LemEntries>\n  </LemEntries>\n" + entry("0", "3", "1", 1)),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextEntryList l;
    facts::CIF2TextEntries(p, c.cif, l, true);
    EXPECT_EQ(Dump(l), c.want);
  }
}

int XmlLint(const std::string& Xml) {
  core::testing::TempDir dir;
  return facts::testing::XmlLint(dir.Write("doc.xml", Xml));
}

std::string Joined(const core::TStringList& SL) {
  std::string out;
  for (int i = 0; i < SL.Count(); ++i) out += SL[i] + "\n";
  return out;
}

TEST(XmlDocumentTest, EveryScanInOrder) {
  const core::TPLMFile p = Text();
  TTextEntryList l;
  auto add = [&](int group, const char* name, int id, int first, int last, int conc = -1,
                 const char* dop = "", double weight = 1, const char* conc_str = "") {
    l.Add(first * 10, last * 10, "", Cp(name), group, id, first, last, Cp(conc_str), conc, Cp(dop),
          weight, 1);
  };
  add(20, "Иван & <Ко>", 1, 1, 1);
  add(20, "ИВАН & <КО>", 2, 8, 10, -1, "", 0.5);
  // Speech spans trim their separators and full stop; a speaker id that
  // names no entry adds no speaker.
  add(60, "речь", 3, 2, 7, 1);
  add(60, "речь", 4, 8, 10, 999);
  add(188, "", 5, 1, 1, -1, "+=2,+cnt=1,-=0.5", 2.5, "Тон");
  add(185, "позитив", 6, 1, 1, -1, "", 3.7);
  add(185, "второй", 7, 3, 3);
  add(191, "Здравствуйте", 8, 1, 1, -1, "", 2);
  add(301, "цена", 9, 3, 3);
  add(2000, "Покупка", 10, 1, 5, -1, "$[ФИО(1)]=1\n$[ОРГ]=abc\nX=1\n$[ТРМ]=77\n");
  add(500, "ТРАНСПОРТ", 11, 5, 5, 1);
  add(306, "", 12, 10, 10, -1, "Freq=4,FreqPlus=1,FreqMinus=2,Freq0=1", -0.25);
  add(304, "@", 13, 10, 10, -1, "", 0);
  add(304, "Цена", 14, 10, 10, -1, "", 0);
  add(304, "Сервис & цена", 15, 10, 10, -1, "Freq=3", -1);
  add(305, "Группа", 16, 10, 10, -1, "", 0.5);
  core::TStringList sl;
  sl.Add("kept");
  facts::WriteXmlDocument(p, l, {"SGN_1=x"}, sl);
  const std::string doc = Joined(sl);
  EXPECT_EQ(core::AnsiToUtf8(doc),
            "kept\n"
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<qav>\n<fields>\n"
            "ANL_DOC_SUM=позитив\nANL_DOC_SUM_RANK=100\n"
            "MRK_ТОН_SUM=2.5\nMRK_ТОН_POS=2\nMRK_ТОН_POS_CNT=1\nMRK_ТОН_NEG=0.5\n"
            "MRK_ТОН_NEG_CNT=\n"
            "SMTA_DOC=-\nSMTA_DOC_RANK=25\nSMTA_DOC_FREQ=4\nSMTA_DOC_FREQ_PLUS=1\n"
            "SMTA_DOC_FREQ_MINUS=2\nSMTA_DOC_FREQ_ZERO=1\n"
            "SMTA_GROUP_ANY=0\nSMTA_GROUP_ANY_RANK=0\nSMTA_GROUP_ANY_FREQ=\n"
            "SMTA_GROUP_ANY_FREQ_PLUS=\nSMTA_GROUP_ANY_FREQ_MINUS=\nSMTA_GROUP_ANY_FREQ_ZERO=\n"
            "SMTA_GROUP_NAME_1=Цена\nSMTA_GROUP_RANK_1=50\nSMTA_GROUP_POS_1=Цена\n"
            "SMTA_GROUP_POS_RANK_1=0\nSMTA_GROUP_FREQ_1=\nSMTA_GROUP_FREQ_PLUS_1=\n"
            "SMTA_GROUP_FREQ_MINUS_1=\nSMTA_GROUP_FREQ_ZERO_1=\n"
            "SMTA_GROUP_NAME_2=Сервис &amp; цена\nSMTA_GROUP_RANK_2=0\n"
            "SMTA_GROUP_NEG_1=Сервис &amp; цена\nSMTA_GROUP_NEG_RANK_1=100\n"
            "SMTA_GROUP_FREQ_2=3\nSMTA_GROUP_FREQ_PLUS_2=\nSMTA_GROUP_FREQ_MINUS_2=\n"
            "SMTA_GROUP_FREQ_ZERO_2=\n"
            "SMTA_RUBR_NAME_1=Группа\nSMTA_RUBR_RANK_1=100\nSMTA_RUBR_POS_1=Группа\n"
            "SMTA_RUBR_POS_RANK_1=50\nSMTA_RUBR_FREQ_1=\nSMTA_RUBR_FREQ_PLUS_1=\n"
            "SMTA_RUBR_FREQ_MINUS_1=\nSMTA_RUBR_FREQ_ZERO_1=\n"
            "SGN_1=x\n"
            "</fields>\n<entity>\n"
            "  <fio name=\"Иван &amp; &lt;Ко&gt;\" rank=\"100\"><doc_pos_sent>1|1|1,4|2|2"
            "</doc_pos_sent></fio>\n"
            "  <dsp name=\"речь\" rank=\"100\"><doc_pos_sent>2|1|2,4|2|2</doc_pos_sent></dsp>\n"
            "  <dspfio name=\"Иван &amp; &lt;Ко&gt;\" rank=\"100\"><doc_pos_sent>1|1|1"
            "</doc_pos_sent></dspfio>\n"
            "  <anl_doc name=\"позитив\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</anl_doc>\n"
            "  <obr_first name=\"Здравствуйте\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</obr_first>\n"
            "  <smta_group name=\"@\" rank=\"0\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\n"
            "  <smta_group name=\"Цена\" rank=\"0\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</smta_group>\n"
            "  <smta_group name=\"Сервис &amp; цена\" rank=\"-100\"><doc_pos_sent>1|1|1"
            "</doc_pos_sent></smta_group>\n"
            "  <smta_rubr name=\"Группа\" rank=\"50\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</smta_rubr>\n"
            "  <smta name=\"цена\" rank=\"100\"><doc_pos_sent>2|1|1</doc_pos_sent></smta>\n"
            "  <fct name=\"Покупка\" rank=\"100\"><doc_pos_sent>1|1|3</doc_pos_sent></fct>\n"
            "  <fct_fio_1 name=\"Иван &amp; &lt;Ко&gt;\" rank=\"100\"><doc_pos_sent>1|1|1"
            "</doc_pos_sent></fct_fio_1>\n"
            "</entity>\n</qav>\n");
  EXPECT_EQ(XmlLint(doc.substr(5)), 0);
}

TEST(XmlDocumentTest, NoEntriesGiveTheSevenSectionLines) {
  const core::TPLMFile p = Text();
  TTextEntryList l;
  l.Add(0, 3, "", "", 500, -1, 1, 1, "", 17, "", 1, 1);
  core::TStringList sl;
  facts::WriteXmlDocument(p, l, {}, sl);
  EXPECT_EQ(Joined(sl),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<qav>\n<fields>\n</fields>\n"
            "<entity>\n</entity>\n</qav>\n");
  EXPECT_EQ(XmlLint(Joined(sl)), 0);
}

class FactsTest : public ::testing::Test {
 protected:
  // Tokens: 1 "Иван", 3 "купил", 5 "Газпром", 7 "вчера".
  static core::TPLMFile Sentence() {
    core::TStringList lines;
    lines.SetText(facts::testing::PlmText(
        {"Иван", "купил/КУПИТЬ", "Газпром", "вчера", "|", "продал/ПРОДАТЬ"}));
    return core::TPLMFile(lines, 5);
  }
};

TEST_F(FactsTest, PatternsOfTheFactFile) {
  core::testing::TempDir dir;
  const std::string fct = dir.Write("Facts/facts.fct", Lines({
                                                           "*0*$[ФИО] купить",
                                                           "FACT=Покупка@buy@more",
                                                           "*1*$[ФИО(1)] купить $[ОРГ]",
                                                           "*no second star",
                                                           "*2*$[ТРМ#L=транспорт] купить",
                                                           "*3* купить $[ОРГ] $[XYZ]",
                                                           "FACT=Продажа",
                                                           "*4*продать",
                                                           "FACT=",
                                                           "*5*вчера",
                                                       }));
  ::testing::internal::CaptureStdout();
  facts::TFacts f(dir / "Facts");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.PatternCount(), 2);
  EXPECT_NE(out.find("FACT ERROR: " + fct + ", line 5: the role " + Cp("$[ТРМ#L=транспорт]") +
                     " gives no element name"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("FACT ERROR: " + fct + ", line 6: the role $[XYZ]"), std::string::npos) << out;

  const core::TPLMFile p = Sentence();
  TTextEntryList l;
  l.Add(0, 3, "", Cp("Иван"), 20, 7, 1, 1, "", -1, "", 1, 1);
  l.Add(11, 17, "", Cp("Газпром"), 10, 9, 5, 5, "", -1, "", 1, 1);
  core::TStringList listing;
  f.ProcPLM(p, l, &listing);
  ASSERT_EQ(l.Count(), 4);
  const auto buy = l.GetItems(1);
  EXPECT_EQ(buy.GroupId, 2000);
  EXPECT_EQ(core::AnsiToUtf8(buy.TEStr), "Покупка");
  EXPECT_EQ(buy.DopInfo, Cp("$[ФИО(1)]=7\n$[ОРГ]=9\n"));
  EXPECT_EQ(buy.BegPLMIndex, 1);
  EXPECT_EQ(buy.EndPLMIndex, 5);
  EXPECT_EQ(buy.BegPos, 0);
  EXPECT_EQ(buy.EndPos, 17);
  EXPECT_EQ(buy.TEId, 10);
  const auto sell = l.GetItems(3);
  EXPECT_EQ(core::AnsiToUtf8(sell.TEStr), "Продажа");
  EXPECT_EQ(sell.DopInfo, "");
  // The listing names the entries of the roles.
  EXPECT_EQ(core::AnsiToUtf8(Joined(listing)),
            "  <fact quality=\"1\" cnt=\"1\">\n    <name>Покупка</name>\n"
            "    <lem_name>ИВАН КУПИТЬ ГАЗПРОМ</lem_name>\n"
            "    <source>Иван купил Газпром вчера</source>\n    <info>\n"
            "$[ФИО(1)]=Иван\n$[ОРГ]=Газпром\n    </info>\n  </fact>\n"
            "  <fact quality=\"1\" cnt=\"1\">\n    <name>Продажа</name>\n"
            "    <lem_name>ПРОДАТЬ</lem_name>\n    <source>продал</source>\n    <info>\n"
            "    </info>\n  </fact>\n");
}

TEST_F(FactsTest, CommittedPatternsAllLoad) {
  ::testing::internal::CaptureStdout();
  facts::TFacts f(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Facts");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(f.PatternCount(), 14);
}

TEST_F(FactsTest, MissingFileGivesNoPatterns) {
  core::testing::TempDir dir;
  ::testing::internal::CaptureStdout();
  facts::TFacts f(dir.path());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.PatternCount(), 0);
  EXPECT_NE(out.find("File not found: " + dir / "facts.fct"), std::string::npos) << out;
  TTextEntryList l;
  f.ProcPLM(Sentence(), l, nullptr);
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
