// The thesaurus tables written by the thes_tables tool (pxlib) as the
// table reader and the thesaurus graph read them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/memory_trees.h"
#include "core/pdx.h"
#include "core/stream.h"
#include "core/testing/run_program.h"
#include "core/testing/temp_dir.h"

#ifdef THES_TABLES_TOOL

namespace core {
namespace {

namespace fs = std::filesystem;

// Returns the tool's exit status, which the tests expect to be 0 for a good source and 1 for a
// refused one.
int RunTool(const std::string& source, const std::string& out) {
  return testing::RunProgram({THES_TABLES_TOOL, source, out});
}

void Write(const std::string& path, const std::string& text) {
  TMemoryStream(text).SaveToFile(path);
}

std::string ReadAll(const std::string& path) {
  TMemoryStream ms;
  ms.LoadFromFile(path);
  return ms.Data();
}

// The longest name the tool accepts: the faulty cases below show 256 bytes being refused. It is
// already in single-byte form, so Source() adds it without Cp.
const std::string kLong(255, '\xC0');

// Lines out of id order, sections mixed: the tool orders them.
std::string Source() {
  // Fields are tab-separated. C holds id, domain mask, abstract flag and name; R two concept ids,
  // relation code and an aspect that may be empty; E an entry id and its text; S a concept id and
  // an entry id. The comment line and the closing blank line must be skipped.
  return "# a small thesaurus\n" + Cp("C\t2\t1\t0\tАВТОМОБИЛЬ\n") + "E\t11\t" + Cp("МАШИНА") +
         "\n" + Cp("C\t0\t0\t0\tТЕЗАУРУС\n") + "R\t0\t1\t30\t\nR\t1\t0\t10\t\n" +
         Cp("C\t1\t3\t0\tТРАНСПОРТ\n") + "R\t1\t2\t30\t\nR\t2\t1\t10\t\nR\t2\t3\t50\t2\n" +
         "C\t3\t101\t1\t" + kLong + "\n" + Cp("E\t10\tАВТОМОБИЛЬ\n") +
         "S\t2\t11\nS\t2\t10\nS\t3\t10\n\n";
}

TEST(ThesTablesTest, TablesReadBackInIdOrderWithTheCyrillicDriver) {
  testing::TempDir d;
  Write(d.path() + "/src.txt", Source());
  ASSERT_EQ(0, RunTool(d.path() + "/src.txt", d.path() + "/DB"));
  const std::string db = d.path() + "/DB";

  TPdx c;
  c.SetTableName(db + "/Concepts.DB");
  c.Open();
  EXPECT_EQ("Pdox ANSI Cyrillic", c.Language());
  std::vector<std::pair<int64_t, std::string>> concepts;
  for (c.First(); !c.Eof(); c.Next()) {
    concepts.emplace_back(c.AsInteger("ConceptId"), c.AsString("ConceptStr"));
    // The pair is added before this check, so the size is 4 just on the last record, concept 3,
    // the one whose source line sets the flag.
    EXPECT_EQ(concepts.size() == 4, c.AsBoolean("IsAbstract"));
  }
  const std::vector<std::pair<int64_t, std::string>> want = {
      {0, Cp("ТЕЗАУРУС")}, {1, Cp("ТРАНСПОРТ")}, {2, Cp("АВТОМОБИЛЬ")}, {3, kLong}};
  EXPECT_EQ(want, concepts);
  // Record numbers count from 1, so 4 is concept 3 with its mask of 101.
  c.SetRecNo(4);
  EXPECT_EQ(101, c.AsInteger("DomainMask"));

  TPdx r;
  r.SetTableName(db + "/Relats.DB");
  r.Open();
  std::vector<std::string> rels;
  for (r.First(); !r.Eof(); r.Next())
    rels.push_back(std::to_string(r.AsInteger("Concept1Id")) + ">" +
                   std::to_string(r.AsInteger("Concept2Id")) + ":" +
                   std::to_string(r.AsInteger("RelationId")) + r.AsString("Aspect"));
  // The aspect is glued to the code: "2>3:502" is relation 50 with aspect "2", while "0>1:30" has
  // an empty aspect.
  EXPECT_EQ((std::vector<std::string>{"0>1:30", "1>0:10", "1>2:30", "2>1:10", "2>3:502"}), rels);

  // The graph over the tables: the root's level, names, synonyms.
  TMemoryTrees t(nullptr, db);
  t.CreateConceptNameIndex();
  // The query is in lower case and the stored name in upper case, so the lookup has to ignore
  // case.
  EXPECT_EQ(2, t.GetConceptId(Cp("автомобиль")));
  TConceptTree level;
  t.GetTreeLevel(0, level);
  ASSERT_EQ(1, level.GetCount());
  EXPECT_EQ(1, level.Get(0)->ChildId);
  EXPECT_EQ(30, level.Get(0)->RelationId);
  TConceptTree tree;
  ASSERT_TRUE(t.BuildStandardTree(0, tree, false));
  EXPECT_EQ(2, tree.GetCount());  // the association lies below the first level
  t.LoadSynonyms(db);
  // Indexed by concept id, with the number of synonyms in second: concept 2 has entries 10 and 11,
  // concept 3 has entry 10, and concept 0 has none, which reads as -1 and 0.
  ASSERT_EQ(4u, t.ConcSynonumsInfo.size());
  EXPECT_EQ(2, t.ConcSynonumsInfo[2].second);
  EXPECT_EQ(1, t.ConcSynonumsInfo[3].second);
  EXPECT_EQ(std::make_pair(-1, 0), t.ConcSynonumsInfo[0]);
  ASSERT_EQ(2u, t.TextEntryStr.size());
  // Entry 10 comes first although the source gives 11 before it.
  EXPECT_EQ(std::make_pair(Cp("АВТОМОБИЛЬ"), 10), t.TextEntryStr[0]);
}

// Whole files are compared, headers included, so bytes left unset by the writer could show up here
// as a difference.
TEST(ThesTablesTest, TheSameSourceGivesTheSameBytes) {
  testing::TempDir d;
  Write(d.path() + "/src.txt", Source());
  ASSERT_EQ(0, RunTool(d.path() + "/src.txt", d.path() + "/a"));
  ASSERT_EQ(0, RunTool(d.path() + "/src.txt", d.path() + "/b"));
  for (const char* t : {"Concepts", "Relats", "TextEntr", "synonyms"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(ReadAll(d.path() + "/a/" + t + ".DB"), ReadAll(d.path() + "/b/" + t + ".DB"));
  }
}

TEST(ThesTablesTest, AFaultySourceWritesNothing) {
  // Each source has one fault, named by its key. The limits are tested one step over: a name of
  // 256 bytes, and an aspect of two characters where Source() uses one.
  const std::map<std::string, std::string> cases = {
      {"relation of an unknown concept", "C\t1\t0\t0\tA\nR\t1\t9\t30\t\n"},
      {"synonym of an unknown entry", "C\t1\t0\t0\tA\nS\t1\t5\n"},
      {"synonym of an unknown concept", "E\t5\tX\nS\t1\t5\n"},
      {"concept given twice", "C\t1\t0\t0\tA\nC\t1\t0\t0\tB\n"},
      {"id not a number", "C\tx\t0\t0\tA\n"},
      {"missing field", "C\t1\t0\tA\n"},
      {"unknown kind", "X\t1\n"},
      {"empty name", "C\t1\t0\t0\t\n"},
      {"name too long", "C\t1\t0\t0\t" + std::string(256, 'A') + "\n"},
      {"aspect too long", "C\t1\t0\t0\tA\nR\t1\t1\t50\t22\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // A new folder for each case, so output left by one cannot make the next one fail.
    testing::TempDir d;
    Write(d.path() + "/src.txt", text);
    EXPECT_EQ(1, RunTool(d.path() + "/src.txt", d.path() + "/DB"));
    // Even the output folder must be absent, so the tool has to check the whole source before it
    // creates anything.
    EXPECT_FALSE(fs::exists(d.path() + "/DB"));
  }
  // A source file that does not exist ends with the same status as a faulty one.
  testing::TempDir d;
  EXPECT_EQ(1, RunTool(d.path() + "/none.txt", d.path() + "/DB"));
}

}  // namespace
}  // namespace core

#endif  // THES_TABLES_TOOL
