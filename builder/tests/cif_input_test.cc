/*
 * Feeds small Cif texts to the reader and compares the full set of occurrences it adds to the
 * index, along with what it prints. The fixture opens an index with one document, Read runs the
 * reader and returns the occurrences sorted, and the tests compare them with sorted lists, so the
 * order of insertion does not matter. Other tests cover term indexing switched off and a thematic
 * library that cannot be opened.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/cp1251.h"

namespace builder {
namespace {

using core::Cp;

// One of every line kind the reader knows, with the faults it must pass
// over: a repeated concept id, an ancestor link and a lemma-entry concept
// outside the concepts, a keyword of an unknown concept, a rubric of rank
// 0, a lemma entry at position 0.
const char* const kCif = R"(<?xml version="1.0" encoding="windows-1251"?>
<Cif>
  <Terms>
    <Concept Id="100" Rank="50" Freq="2" Name="Экономика" Domain="x"/>
    <Concept Id="101" Rank="30" Freq="1" Name="Банк"/>
    <Concept Id="101" Rank="70" Name="Банк"/>
    <Concept Id="-4" Rank="70" Name="Отриц"/>
  </Terms>
  <UpTrees>
    <Concept Id="200" Rank="40" Name="финансы">
      <FromConc Id="101"/>
      <FromConc Id="999"/>
    </Concept>
    <Concept Id="201" Rank="20" Name="Деньги">
      <FromConc Id="101"/>
    </Concept>
  </UpTrees>
  <KeyWords>
    <KeyWord Name="кредит" ConceptId="101" Rank="10"/>
    <KeyWord Name="чужое" ConceptId="555" Rank="10"/>
  </KeyWords>
  <Rubricators>
    <Rubricator Id="R" Name="Rub">
      <Rubric Id="7" Name="01 Finance" Rank="60">
        <ConjConc Id="101" ConjIds="12,34"/>
      </Rubric>
      <Rubric Id="8" Name="02 Other" Rank="50"/>
        <ConjConc Id="101" ConjIds="56"/>
      <Rubric Id="9" Name="03 NoLink" Rank="40">
      </Rubric>
      <Rubric Id="10" Name="04 Zero" Rank="0">
        <ConjConc Id="101" ConjIds="5"/>
      </Rubric>
    </Rubricator>
  </Rubricators>
  <LemEntries>
    <LemEntry BegPos="0" SentNum="1" PosInDoc="3">
      <TextEntry Id="5" Name="центральный банк"/>
        <Concept Id="101"/>
    </LemEntry>
    <LemEntry BegPos="20" SentNum="2" PosInDoc="9">
        <Concept Id="101"/>
        <Concept Id="777"/>
    </LemEntry>
    <LemEntry BegPos="30" SentNum="2" PosInDoc="0">
        <Concept Id="100"/>
    </LemEntry>
  </LemEntries>
</Cif>
)";

class CifReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    // Both types are bound to the rubricator named RUB: in the expected lists, 300 receives the
    // code at the front of a rubric's name and 301 the rest, so "01 Finance" gives "01" and
    // "FINANCE".
    Open({"FEAT_RUBR_INFO=300,RC,RUB,1", "FEAT_RUBR_INFO=301,RT,RUB,2", "SaveDocDateLoad=FALSE"});
    Begin();
    fi_->AddDoc(0, 1, 0);
    fi_->SetLastDocNamePath("a", "/d");
  }
  // The text goes in as cp1251 and the results come back as UTF-8, so expectations can be written
  // as plain literals. Sorting happens after that conversion, in the same encoding as the expected
  // lists.
  std::vector<std::string> Read(const std::string& utf8, std::string* out = nullptr) {
    core::TStringList sl;
    sl.SetText(Cp(utf8));
    testing::internal::CaptureStdout();
    EXPECT_EQ(fi_->ProcCifFile(1, sl, nullptr, 0), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = core::AnsiToUtf8(printed);
    std::vector<std::string> occ;
    for (const std::string& o : Occurrences()) occ.push_back(core::AnsiToUtf8(o));
    std::sort(occ.begin(), occ.end());
    return occ;
  }
};

TEST_F(CifReaderTest, EveryLineKind) {
  std::string printed;
  const std::vector<std::string> occ = Read(kCif, &printed);
  // An occurrence reads type:name:position:sentence:length:rank. Rubrics without a linked concept
  // fall back to 1:1:1. That includes "02 Other": its element closes on its own line, so the
  // ConjConc after it does not link it.
  std::vector<std::string> want = {
      "80:RUB/02 OTHER:1:1:1:50", "80:RUB/03 NOLINK:1:1:1:40",    "300:03:1:1:1:40",
      "301:NOLINK:1:1:1:40",      "60:центральный банк:3:1:2:99",
  };
  // Concept 101 stands in two lemma entries, and everything linked to it is repeated at both. The
  // length is 2 at position 3, from the two words of the TextEntry, and 1 at position 9, which has
  // none. Concept 100 occurs only at position 0 and so is absent.
  for (const auto& [pos, sent, len] : {std::tuple{3, 1, 2}, std::tuple{9, 2, 1}}) {
    const std::string at =
        ":" + std::to_string(pos) + ":" + std::to_string(sent) + ":" + std::to_string(len) + ":";
    // The concept keeps rank 30 from its first definition, not 70 from the repeat. Ancestors and
    // rubrics bring their own ranks, the conjunction entries R_12 and R_34 take the concept's 30
    // rather than the rubric's 60, and the keyword gets 99 although its line says 10.
    for (const std::string& s :
         {"20:Банк" + at + "30", "40:Банк" + at + "30", "40:ФИНАНСЫ" + at + "40",
          "40:ДЕНЬГИ" + at + "20", "80:RUB/01 FINANCE" + at + "60", "300:01" + at + "60",
          "301:FINANCE" + at + "60", "85:R_12" + at + "30", "85:R_34" + at + "30",
          "70:КРЕДИТ" + at + "99"})
      want.push_back(s);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(occ, want);
  // The text holds more faults than the three messages here, so some are passed over silently. The
  // first message is for the repeated id 101.
  EXPECT_EQ(printed, "Error Term Name or Id! Банк 101\nError ParentTermId!\nError TermId!\n");
}

TEST_F(CifReaderTest, EdgeCases) {
  struct Case {
    const char* name;
    std::string cif;
    std::vector<std::string> occ;
  };
  // In the first case a link to a missing concept leaves the rubric at 1:1:1 and adds no
  // conjunction entry. In the second, "up" is absent because its block comes before the concepts.
  // In the third, "12, 34" yields only Q_12, and the lemma entry without BegPos adds nothing at
  // position 2. Several closing tags are absent from these texts, and the expected entries still
  // come out.
  const std::vector<Case> cases = {
      {"no concepts: rubrics at position 1 only",
       "  <Rubricators>\n    <Rubricator Id=\"R\" Name=\"Rub\">\n"
       "      <Rubric Id=\"7\" Name=\"01 A\" Rank=\"60\">\n"
       "        <ConjConc Id=\"101\" ConjIds=\"1\"/>\n      </Rubric>\n"
       "  </Rubricators>\n",
       {"300:01:1:1:1:60", "301:A:1:1:1:60", "80:RUB/01 A:1:1:1:60"}},
      {"ancestors before concepts are not read",
       "  <UpTrees>\n    <Concept Id=\"200\" Rank=\"40\" Name=\"up\">\n"
       "      <FromConc Id=\"1\"/>\n  </UpTrees>\n"
       "  <Terms>\n    <Concept Id=\"1\" Rank=\"5\" Name=\"t\"/>\n  </Terms>\n"
       "  <LemEntries>\n    <LemEntry BegPos=\"0\" SentNum=\"1\" PosInDoc=\"2\">\n"
       "        <Concept Id=\"1\"/>\n  </LemEntries>\n",
       {"20:t:2:1:1:5", "40:t:2:1:1:5"}},
      {"conjunction ids with a space, lemma entry without BegPos",
       "  <Terms>\n    <Concept Id=\"1\" Rank=\"5\" Name=\"t\"/>\n  </Terms>\n"
       "  <Rubricators>\n    <Rubricator Id=\"Q\" Name=\"Z\">\n"
       "      <Rubric Id=\"7\" Name=\"a\" Rank=\"60\">\n"
       "        <ConjConc Id=\"1\" ConjIds=\"12, 34\"/>\n  </Rubricators>\n"
       "  <LemEntries>\n    <LemEntry SentNum=\"1\" PosInDoc=\"2\">\n"
       "        <Concept Id=\"1\"/>\n"
       "    <LemEntry BegPos=\"4\" SentNum=\"1\" PosInDoc=\"3\">\n"
       "      <TextEntry Id=\"9\" Name=\"one two three\"/>\n"
       "        <Concept Id=\"1\"/>\n  </LemEntries>\n",
       {"20:t:3:1:3:5", "40:t:3:1:3:5", "60:one two three:3:1:3:99", "80:Z/A:3:1:3:60",
        "85:Q_12:3:1:3:5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once for the test; calling it again gives each case a
    // newly opened index and document.
    SetUp();
    std::vector<std::string> want = c.occ;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Read(c.cif), want);
  }
}

TEST_F(CifReaderTest, TermsOff) {
  // With term indexing off, both readers return -1 and add no occurrence, though the same text
  // fills the index in EveryLineKind.
  fi_->CreateTermIndex = false;
  core::TStringList sl;
  sl.SetText(Cp(kCif));
  EXPECT_EQ(fi_->ProcCifFile(1, sl, nullptr, 0), -1);
  EXPECT_EQ(fi_->ProcCifFileFromPlm(1, sl, 0, nullptr), -1);
  EXPECT_TRUE(Occurrences().empty());
  EXPECT_EQ(fi_->ProcCifFile(1, (dir_ / "none.cif"), nullptr, 0), -1);
  // The code is the text before the first space, or the whole name when there is none.
  EXPECT_EQ(TFirstIndex::GetRubricsNumb("01.02 Name x"), "01.02");
  EXPECT_EQ(TFirstIndex::GetRubricsNumb("code"), "code");
}

// Without a thematic library the builder reports it and reads the PLM
// without concepts.
TEST_F(CifReaderTest, QuorvyWithoutLibrary) {
  core::TStringList log;
  fi_->ProtocolLog = &log;
  const std::string ini = (dir_ / "quorvy.ini");
  core::TStringList conf;
  conf.Add("QuorvyDLLPath=" + (dir_ / "nolib"));
  // Neither path is created by the test, so the settings file itself can be read but the library
  // it names cannot be opened.
  conf.Add("QuorvyDicPath=" + (dir_ / "nodic"));
  conf.SaveToFile(ini);
  testing::internal::CaptureStdout();
  fi_->AddQuorvy(ini);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fi_->Quorvy, nullptr);
  EXPECT_NE(log.Text().find("Quorvy not opened"), std::string::npos) << log.Text();
  core::TStringList plm;
  plm.Add("x");
  // The result is 0, unlike the -1 with terms switched off: a missing library means no concepts,
  // not a refused document.
  EXPECT_EQ(fi_->ProcCifFileFromPlm(1, plm, 0, nullptr), 0);
  EXPECT_TRUE(Occurrences().empty());
  // A settings file that does not exist also leaves the pointer null.
  fi_->AddQuorvy((dir_ / "missing.ini"));
  EXPECT_EQ(fi_->Quorvy, nullptr);
}

}  // namespace
}  // namespace builder
