// The editor of the external rubricators: files read, written and
// reloaded; names that leave the folder are refused.
#include "views/ext_rubricator_editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

class ExtRubricatorEditorTest : public testing::ViewsCollection {};

TEST_F(ExtRubricatorEditorTest, SaveReadReloadAndThePage) {
  WriteIndex(testing::SampleFiles("fortunes", 1), false);
  DataFile("RUBRICATORS/a.rbr",
           "<rubricator name=\"A\">\n<item name=\"x\">x</item>\n</rubricator>\n");
  // Open reads the folder, so a.rbr has to be written before it.
  auto ns = Open();
  ASSERT_EQ(1u, ns->ExtFtRubricators.size());
  const std::string b = "<rubricator name=\"B\">\n<item name=\"y\">y</item>\n</rubricator>\n";
  EXPECT_EQ("OK",
            EditExtRubricator(*ns, testing::Lines({"action=save", "name=b.rbr", "data=" + b})));
  // Saving also refreshes the loaded list, which grows to 2 without a reload action.
  EXPECT_EQ(2u, ns->ExtFtRubricators.size());
  EXPECT_EQ(b, EditExtRubricator(*ns, testing::Lines({"action=get_item", "name=b.rbr"})));
  EXPECT_EQ("", EditExtRubricator(*ns, testing::Lines({"action=get_item", "name=none.rbr"})));
  // Names outside the folder: nothing read or written.
  for (const char* bad : {"../x.rbr", "sub/x.rbr", "..", ""}) {
    SCOPED_TRACE(bad);
    // A refused save still answers OK, so the answer alone proves nothing; the empty read below
    // and the check for the file on disk show that nothing was written.
    EXPECT_EQ("OK",
              EditExtRubricator(
                  *ns, testing::Lines({"action=save", std::string("name=") + bad, "data=" + b})));
    EXPECT_EQ("", EditExtRubricator(
                      *ns, testing::Lines({"action=get_item", std::string("name=") + bad})));
  }
  // This is where ../x.rbr would have landed, one level above RUBRICATORS.
  EXPECT_FALSE(std::filesystem::exists(prog_ + "/BROMMEL/x.rbr"));
  // Deleted behind the editor's back: the reload action has to notice and leave b.rbr as the
  // single entry.
  std::filesystem::remove(prog_ + "/BROMMEL/RUBRICATORS/a.rbr");
  EXPECT_EQ("OK", EditExtRubricator(*ns, testing::Lines({"action=reload"})));
  EXPECT_EQ(1u, ns->ExtFtRubricators.size());
  // An unknown action gives an empty answer, while a request with no action at all gives the
  // editor page.
  EXPECT_EQ("", EditExtRubricator(*ns, testing::Lines({"action=other"})));
  const std::string page = EditExtRubricator(*ns, testing::Lines({}));
  EXPECT_NE(std::string::npos, page.find("<div class=\"ext-rubricator-item\">b.rbr</div>"));
  EXPECT_NE(std::string::npos, page.find("<input type=\"hidden\" name=\"action\" value=\"save\">"));
}

}  // namespace
}  // namespace views
