// External rubricators read from the ".rbr" files of a real collection's data
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"

namespace collection {
namespace {

namespace fs = std::filesystem;
using core::Cp;

// Gives each test its own program folder for ".rbr" files and one small index. The files must be
// written before Open, because the object loads its rubricators while it is built.
class ExtRubricatorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    fs::create_directories(tmp_ / "main");
    fs::create_directories(tmp_ / "prog/BROMMEL/RUBRICATORS/sub");
    ASSERT_TRUE(testing::WriteIndex(tmp_ / "main/IDX_0", testing::SampleFiles("fortunes", 2)));
  }
  // name may lead into "sub", which SetUp has created.
  void Rbr(const std::string& name, const std::string& text) {
    tmp_.Write("prog/BROMMEL/RUBRICATORS/" + name, text);
  }
  std::unique_ptr<TManyNearSearcher> Open() {
    return std::make_unique<TManyNearSearcher>(tmp_ / "prog/Vostrel.ini", testing::Lines({}),
                                               testing::Lines({"KEX=localhost:1414", "PID=42"}),
                                               100, tmp_ / "main", tmp_ / "prog");
  }
  std::vector<std::string> Names(const TManyNearSearcher& ns) {
    std::vector<std::string> out;
    for (const auto& r : ns.ExtFtRubricators) out.push_back(r.Name);
    return out;
  }
  core::testing::TempDir tmp_;
};

// One collection reads blocks from two files and skips those that clash, are unfinished or lie in
// the wrong place.
TEST_F(ExtRubricatorsTest, BlocksOfTheFilesLoadFirstNameWins) {
  // Of the four blocks two survive: "slf" equals the index's feature type SLF without regard to
  // case, and "Lost" has no closing tag. The tags themselves may be indented and in any letter
  // case.
  Rbr("a.rbr",
      Cp("free text\n"
         "<rubricator name=\"Sport\">\n"
         "<item name=\"Ski\">лыжи</item>\n"
         "<item name=\"Run\">бег</item>\n"
         "</rubricator>\n"
         "  <RUBRICATOR name=\"slf\">\n"  // the name of a feature type
         "<item name=\"X\">x</item>\n"
         "</rubricator>\n"
         "<Rubricator name=\"Погода\">\n"
         "<item name=\"1\">a</item>\n<item name=\"2\">b</item>\n"
         "<item name=\"3\">c</item>\n<item name=\"4\">d</item>\n<item name=\"5\">e</item>\n"
         "  </RUBRICATOR>  \n"
         "<rubricator name=\"Lost\">\n"
         "<item name=\"Y\">y</item>\n"));
  Rbr("b.rbr",
      "<rubricator name=\"SPORT\">\n<item name=\"Other\">o</item>\n</rubricator>\n"
      "<rubricator name=\"Music\">\n<item name=\"Jazz\">джаз</item>\n</rubricator>\n");
  // Neither a file with another extension nor one in a subfolder is read, so Txt and Deep must be
  // missing below.
  Rbr("c.txt", "<rubricator name=\"Txt\">\n</rubricator>\n");
  Rbr("sub/d.rbr", "<rubricator name=\"Deep\">\n</rubricator>\n");
  auto ns = Open();
  // Names are kept upper-cased and sorted, not in file order: MUSIC of b.rbr stands before SPORT
  // of a.rbr.
  EXPECT_EQ((std::vector<std::string>{"MUSIC", "SPORT", Cp("ПОГОДА")}), Names(*ns));
  const auto& sport = ns->ExtFtRubricators[ns->ExtFtRubricatorIndex("SPORT")];
  // Two items prove that the block of a.rbr won; the SPORT block of b.rbr has one item, "Other".
  ASSERT_EQ(2, sport.Rubr->GetCount());
  EXPECT_EQ("Ski", sport.Rubr->GetItem(0).Name);
  EXPECT_EQ(Cp("лыжи"), core::Trim(sport.Rubr->GetItem(0).Req));
  const auto& weather = ns->ExtFtRubricators[ns->ExtFtRubricatorIndex(Cp("ПОГОДА"))];
  EXPECT_EQ(5, weather.Rubr->GetCount());
  // SQ runs parallel to the items, one entry for each of the five.
  EXPECT_EQ(5u, weather.SQ.size());
  // The lookup compares with the stored upper-case name, so callers must upper-case first.
  EXPECT_EQ(-1, ns->ExtFtRubricatorIndex("sport"));
  EXPECT_EQ(-1, ns->ExtFtRubricatorIndex("LOST"));
  // Reloading after a file changed.
  fs::remove(tmp_ / "prog/BROMMEL/RUBRICATORS/b.rbr");
  // Loading again replaces the list: MUSIC goes with its file and SPORT is not doubled.
  ns->LoadExtFtRubricator();
  EXPECT_EQ((std::vector<std::string>{"SPORT", Cp("ПОГОДА")}), Names(*ns));
}

TEST_F(ExtRubricatorsTest, NoFolderNoRubricators) {
  // SetUp made the folder, so it has to go before Open; a missing folder means an empty list, not
  // an error.
  fs::remove_all(tmp_ / "prog/BROMMEL/RUBRICATORS");
  EXPECT_TRUE(Open()->ExtFtRubricators.empty());
}

}  // namespace
}  // namespace collection
