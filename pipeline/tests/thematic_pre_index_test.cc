// The thematic pre-index lines from CIF texts laid out as the thematic
// library writes them (testdata/thematic/doc.cif holds every section and
// element kind, with the cases that must be skipped).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

std::string Lines(const core::TStringList& sl) {
  std::string s;
  for (int i = 0; i < sl.Count(); ++i) s += sl[i] + "\n";
  return s;
}

class ThematicLines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(h_.Start({testing::kNoMorph}), ""); }
  // The lines and the annotation of a CIF text.
  std::string Read(const std::string& cif, std::string* anno = nullptr) {
    core::TStringList res;
    std::string a = "stale";
    EXPECT_EQ(0, h_.g->CIF2PreIndex("", cif, res, a, "d1htm.zip/a.htm"));
    if (anno != nullptr) *anno = a;
    return Lines(res);
  }
  testing::GostrinHarness h_;
};

TEST_F(ThematicLines, EveryLineKindFromALibraryList) {
  std::string anno;
  const std::string got =
      Read(core::testing::ReadFile(std::string(TESTDATA_DIR) + "/thematic/doc.cif"), &anno);
  // Document-level rubrics as the list is read, then the occurrences in
  // order: text entry, term, its trees ascending (weight 10 also as
  // TERMTREELOW), rubric conjunctions, rubric lines, key words, topics.
  const char* want =
      "\tRUBR\tTopics/Plain\t12\t60\t1|1|1\n"
      "\tRUBR\tCountries/Self\t21\t5\t1|1|1\n"
      "\tTEXTENTRY\tCENTRAL BANK\t501\t99\t1|2|1\n"
      "\tTERM\tBANK\t10\t50\t1|2|1\n"
      "\tTERMTREE\tBANK\t10\t50\t1|2|1\n"
      "\tTERMTREELOW\tBANK\t10\t50\t1|2|1\n"
      "\tTERMTREE\tFINANCE\t100\t40\t1|2|1\n"
      "\tTERMTREELOW\tFINANCE\t100\t40\t1|2|1\n"
      "\tTERMTREE\t200\t200\t35\t1|2|1\n"
      "\tRUBRCONJ\t1_11\t-1\t50\t1|2|1\n"
      "\tRUBRCONJ\t1_13\t-1\t50\t1|2|1\n"
      "\tRUBR\tTopics/Money\t11\t80\t1|2|1\n"
      "\tKEYWORD\tbanking\t-1\t99\t1|2|1\n"
      "\tTHEME_MAIN\tBANK\t10\t65\t1|2|1\n"
      "\tTHEME_LOCAL\tBANK\t10\t65\t1|2|1\n"
      "\tTEXTENTRY\tRATE OF  INTEREST\t502\t99\t5|3|2\n"
      "\tTERM\tRATE X\t20\t30\t5|3|2\n"
      "\tTERMTREE\tRATE X\t20\t30\t5|3|2\n"
      "\tTERMTREELOW\tRATE X\t20\t30\t5|3|2\n"
      "\tTERMTREE\tFINANCE\t100\t40\t5|3|2\n"
      "\tRUBRCONJ\t1_11\t-1\t30\t5|3|2\n"
      "\tRUBR\tTopics/Money\t11\t80\t5|3|2\n"
      "\tTHEME_LOCAL\tRATE X\t20\t20\t5|3|2\n";
  EXPECT_EQ(want, got);
  EXPECT_EQ("First \\\"sentence\\\" a\\/b\\\\c\\n<BR\\/>\\nSecond\\tone", anno);
  EXPECT_NE(h_.out.str().find("Error ParentTermId! : 55\n"), std::string::npos) << h_.out.str();
}

TEST_F(ThematicLines, SmallLists) {
  const std::string head =
      "<Quorvy>\n  <Terms>\n"
      "    <Concept Id=\"7\" Domain=\"1\" Freq=\"1\" Rank=\"12\" "
      "Name=\"T\" EngName=\"\"/>\n  </Terms>\n";
  const std::string entry =
      "  <LemEntries>\n"
      "    <LemEntry BegPos=\"3\" EndPos=\"9\" SentNum=\"\" PosInSent=\"1\" "
      "PosInDoc=\"4\">\n"
      "      <TextEntry Id=\"8\" Name=\"A B C\">\n"
      "        <Concept Id=\"7\" Name=\"T\" Prefix=\"T\" />\n"
      "      </TextEntry>\n    </LemEntry>\n  </LemEntries>\n";
  const struct {
    const char* name;
    std::string cif, want;
  } cases[] = {
      {"no sections", "<Quorvy>\n</Quorvy>\n", ""},
      // Three words; an empty SentNum reads as sentence 0; a term alone is
      // its own tree.
      {"three words", head + entry,
       "\tTEXTENTRY\tA B C\t8\t99\t4|3|0\n\tTERM\tT\t7\t12\t4|3|0\n"
       "\tTERMTREE\tT\t7\t12\t4|3|0\n\tTERMTREELOW\tT\t7\t12\t4|3|0\n"},
      // Without LemEntries only document-level rubrics are written: a rubric
      // with concepts stands only where its terms occur.
      {"no occurrences",
       head + "  <Rubricators>\n    <Rubricator Id=\"3\">\n"
              "      <Rubric Id=\"1\" Name=\"R\" Rank=\"2\" >\n"
              "        <ConjConc Id=\"7\" ConjIds=\"1\" />\n      </Rubric>\n"
              "      <Rubric Id=\"2\" Name=\"S\" Rank=\"4\" />\n"
              "      <Rubric Id=\"5\" Name=\"U\" Rank=\"4\" >\n      </Rubric>\n"
              "    </Rubricator>\n  </Rubricators>\n",
       "\tRUBR\tS\t2\t4\t1|1|1\n\tRUBR\tU\t5\t4\t1|1|1\n"},
      // A rubric section that ends the list without its closing lines.
      {"cut rubric",
       head + "  <Rubricators>\n    <Rubricator Name=\"N\">\n"
              "      <Rubric Id=\"1\" Name=\"R\" Rank=\"2\" >",
       ""},
      // Ids of ConjIds separated by any single character; reading stops at
      // the first character that is not a digit after a separator.
      {"conj ids",
       head +
           "  <Rubricators>\n    <Rubricator Id=\"9\" Name=\"N\">\n"
           "      <Rubric Id=\"1\" Name=\"R\" Rank=\"2\" >\n"
           "        <ConjConc Id=\"7\" ConjIds=\"4;5,x6\" />\n      </Rubric>\n"
           "    </Rubricator>\n  </Rubricators>\n" +
           entry,
       "\tTEXTENTRY\tA B C\t8\t99\t4|3|0\n\tTERM\tT\t7\t12\t4|3|0\n"
       "\tTERMTREE\tT\t7\t12\t4|3|0\n\tTERMTREELOW\tT\t7\t12\t4|3|0\n"
       "\tRUBRCONJ\t9_4\t-1\t12\t4|3|0\n\tRUBRCONJ\t9_5\t-1\t12\t4|3|0\n"
       "\tRUBR\tN/R\t1\t2\t4|3|0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Read(c.cif));
  }
}

TEST_F(ThematicLines, ABrokenListKeepsTheLinesWrittenSoFar) {
  // A number past 32 bits in the second occurrence: the first one's lines
  // stay, the error is printed with the document's name.
  std::string cif = core::testing::ReadFile(std::string(TESTDATA_DIR) + "/thematic/doc.cif");
  const std::string from = "PosInDoc=\"5\"";
  cif.replace(cif.find(from), from.size(), "PosInDoc=\"99999999999\"");
  std::string anno;
  const std::string got = Read(cif, &anno);
  EXPECT_NE(got.find("\tTHEME_LOCAL\tBANK\t10\t65\t1|2|1\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("5|3|2"), std::string::npos) << got;
  EXPECT_EQ("", anno);
  EXPECT_NE(h_.out.str().find("Quorvy Error: d1htm.zip/a.htm: "), std::string::npos)
      << h_.out.str();
}

}  // namespace
}  // namespace pipeline
