// Thesaurus tree views over a small thesaurus snapshot in the collection's
// data folder: the HTML tree and its balance, the XML list, one level in
// JSON and XML, names escaped, unknown concepts.
#include "views/term_tree.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/stream.h"
#include "core/trth_format.h"
#include "core/typed_list.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

class TermTreeTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex(testing::SampleFiles("fortunes", 1), false);
    // животное > кошка > котёнок; животное > собака; животное -part- хвост
    // -narrower- <пушистый>; собака -assoc- кошка.
    std::vector<core::TTrthConcept> c = {
        {1, 0, false, Cp("ЖИВОТНОЕ")}, {2, 0, false, Cp("КОШКА")},
        {3, 0, false, Cp("КОТЁНОК")},  {4, 0, false, Cp("СОБАКА")},
        {5, 0, false, Cp("ХВОСТ")},    {6, 0, false, Cp("<ПУШИСТЫЙ> & \"МЯГКИЙ\"")}};
    // Each link is stored in both directions: 30 leads down and 10 back up, 40 leads to a part and
    // 20 back to the whole. The last field is the aspect, which both directions of the link
    // between 2 and 3 carry.
    std::vector<core::TTrthRelation> r = {
        {1, 2, 30, 0}, {2, 1, 10, 0}, {2, 3, 30, 'a'}, {3, 2, 10, 'a'}, {1, 4, 30, 0},
        {4, 1, 10, 0}, {1, 5, 40, 0}, {5, 1, 20, 0},   {5, 6, 30, 0},   {6, 5, 10, 0}};
    std::string data = core::EncodeTrth(c, r);
    // Scrambles the encoded bytes in place, so it has to come after the encoding and before the
    // write. The file must exist before Open.
    core::ScrambleTrth(data);
    tmp_.Write("prog/BROMMEL/DB/_trth.dat", data);
    ns_ = Open();
  }
  // Collects the tree lines into one string. A name is looked up when id is -1; ext 1 follows
  // every kind of downward relation, ext 0 leaves out parts.
  std::string Tree(int32_t id, const std::string& name, const std::string& flag, int32_t ext,
                   bool check = false, const std::string& checked = "") {
    core::TStringList sl;
    GetTermTree(*ns_, id, name, flag, sl, nullptr, nullptr, check, nullptr, checked, ext, false);
    return sl.Text();
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(TermTreeTest, HtmlTreeIsBalancedAndEscaped) {
  for (int32_t ext : {1, 0}) {
    SCOPED_TRACE(ext);
    // Concepts 2 and 6 are passed as checked, so box 2 must be ticked and box 4 must not.
    const std::string html = Tree(1, "", "html", ext, true, "2,6");
    EXPECT_EQ(Count(html, "<table"), Count(html, "</table>"));
    EXPECT_EQ(Count(html, "<div"), Count(html, "</div>"));
    EXPECT_EQ(std::string::npos, html.find(Cp("<ПУШИСТЫЙ>")));
    EXPECT_NE(std::string::npos, html.find(Cp("КОТЁНОК")));
    EXPECT_NE(std::string::npos,
              html.find("<input type=\"checkbox\" term_id=\"2\" class=\"tree-check\" checked />"));
    EXPECT_NE(std::string::npos,
              html.find("<input type=\"checkbox\" term_id=\"4\" class=\"tree-check\" />"));
    // The part (relation 40, kept below it) shows only with every relation.
    EXPECT_EQ(ext == 1 ? 2u : 0u, Count(html, Cp("[часть]")));
    // Concept 6 hangs only from the part 5, so with ext 0 it disappears along with 5. Blanks in a
    // name become non-breaking ones, and its markup characters become entities.
    EXPECT_EQ(ext == 1 ? 1u : 0u,
              Count(html, Cp("&lt;ПУШИСТЫЙ&gt;&nbsp;&amp;&nbsp;&quot;МЯГКИЙ&quot;")));
    EXPECT_NE(std::string::npos, html.find(Cp("[ниже&nbsp;:&nbsp;a]")));
  }
}

TEST_F(TermTreeTest, LeafAndUnknownConcepts) {
  // A leaf gives the outer block and a single item. TermTreeItem leaves its child block and table
  // cell, row and table open, and the tree closes them after the children, here none.
  EXPECT_EQ("<div class=\"term-tree\">\n" +
                TermTreeItem(3, "", "", "", false, true, true, true, false, false) +
                "\n</div></td></tr></table>\n</div>\n",
            Tree(3, "", "html", 1));
  const std::string xml = Tree(-1, Cp("НЕТ ТАКОГО"), "xml", 1);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<term_tree parent_id=\"-1\" "
      "count=\"0\">\n</term_tree>\n",
      xml);
  // The name resolves to concept 2. Its link up to 1 is not followed, so the count is 1, for
  // concept 3 alone.
  const std::string by_name = Tree(-1, Cp("КОШКА"), "xml", 1);
  EXPECT_NE(std::string::npos, by_name.find("<term_tree parent_id=\"2\" count=\"1\">"));
  EXPECT_NE(
      std::string::npos,
      by_name.find(Cp("id=\"3\" level=\"1\" host=\"2\" rel=\"30\" asp=\"a\" name=\"КОТЁНОК\"/>")));
}

TEST_F(TermTreeTest, OneLevel) {
  const std::string json = GetTreeLevel(*ns_, testing::Lines({"term_id=1", "show=json"}));
  // Concept 1 links directly to 2, 4 and 5; deeper concepts are not counted.
  EXPECT_EQ(0u, json.rfind("{\"total\":3, \"rows\":[\n", 0));
  EXPECT_NE(std::string::npos, json.find(Cp("{\"id\":\"2\", \"rel\":\"30\", \"asp\":\"\", "
                                            "\"name\":\"КОШКА\"}")));
  EXPECT_EQ("{\"total\":0, \"rows\":[\n]}\n",
            GetTreeLevel(*ns_, testing::Lines({"term_id=99", "show=json"})));
  const std::string xml = GetTreeLevel(*ns_, testing::Lines({"term_name=" + Cp("КОШКА")}));
  // One level also lists the upward link, so the same concept 2 that has one entry in its tree has
  // two here. The cut ends after the 13 characters of the item's opening text, which leaves the
  // index value itself open.
  EXPECT_EQ(Cp("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tree_level parent_id=\"2\" "
               "count=\"2\">\n<item index=\""),
            xml.substr(0, xml.find("<item index=\"") + 13));
  // An id that is not a number counts as an unknown concept, with parent -1 and no items. XML is
  // the form used when show is absent.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tree_level parent_id=\"-1\" "
      "count=\"0\">\n</tree_level>\n",
      GetTreeLevel(*ns_, testing::Lines({"term_id=junk"})));
}

TEST(TermTreeItemTest, Pieces) {
  // The expected text ends inside the open child block, where a caller puts the children before
  // closing the block, cell, row and table.
  EXPECT_EQ(
      "<table class=\"tree-item\"><tr><td class=\"term-tree-item-td1-last\"><div "
      "class=\"term-tree-item-znak-last-close\" id=\"7\"></div></td><td><div "
      "class=\"term-tree-item-div\"><input type=\"checkbox\" term_id=\"7\" class=\"tree-check\" "
      "checked />&nbsp;<span class=\"term-tree-item-rel\">[r]</span>&nbsp;<span "
      "class=\"term-tree-item-name\">n</span>&nbsp;<span class=\"term-tree-item-id\">(7)</span>"
      "&nbsp;<a href=\"#\" class=\"term-tree-dopinfo-link\" id=\"7\">&or;</a><div "
      "class=\"term-tree-dopinfo term-tree-dopinfo-7\">i</div></div><div "
      "class=\"term-tree-child-block-7 term-tree-child-block-hide\">",
      TermTreeItem(7, "n", "r", "i", true, false, true, false, true, true));
}

}  // namespace
}  // namespace views

namespace views {
namespace {

class NoThesaurusTest : public testing::ViewsCollection {};

TEST_F(NoThesaurusTest, AMissingFolderIsAnEmptyThesaurus) {
  // A fresh data folder has no thesaurus folder: the trees are empty.
  WriteIndex(testing::SampleFiles("fortunes", 1), false);
  auto ns = Open();
  core::TStringList sl;
  GetTermTree(*ns, 5, "", "html", sl, nullptr, nullptr, false, nullptr, "", 1, false);
  // The four lines are the opening of the outer block, the root item, the item's closing tags and
  // the end of the outer block. The root item is written even though concept 5 does not exist.
  EXPECT_EQ(4, sl.Count());
  EXPECT_EQ("{\"total\":0, \"rows\":[\n]}\n",
            GetTreeLevel(*ns, testing::Lines({"term_name=x", "show=json"})));
  // Looking for a thesaurus must not create its folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(prog_ + "/BROMMEL/DB"));
}

}  // namespace
}  // namespace views
