/*
 * Checks how manual thesaurus items are read from a document's header text and marked when they
 * are found. The settings name the header tags, LoadHdr turns lines such as "MT_1=15" with a tab
 * and a name into items, and the Check calls then mark them. Each load replaces the items of the
 * one before, so the checks must follow the load of their own document.
 */
#include "builder/manual_thes_items.h"

#include <gtest/gtest.h>

namespace builder {
namespace {

core::TStringList Ini(std::initializer_list<const char*> lines) {
  core::TStringList sl;
  for (const char* l : lines) sl.Add(l);
  return sl;
}

// Gives each item as type:id:name:rank, with "+" once a check has found it, so 20:15:A:99+ is a
// found term 15 with the default rank.
std::string Describe(const TManualThesItems& m) {
  std::string s;
  for (int i = 0; i < m.ItemCount(); ++i) {
    const TManualItemInfo& it = m.GetItems(i);
    s += std::to_string(it.FeatType) + ":" + std::to_string(it.Id) + ":" + it.Name + ":" +
         std::to_string(it.Rank) + (it.Finded ? "+" : "") + ";";
  }
  return s;
}

TEST(ManualThesItems, NoSettings) {
  TManualThesItems m(Ini({"OTHER=1"}));
  EXPECT_FALSE(m.HasSettings());
}

TEST(ManualThesItems, HeaderTable) {
  // The number in a setting ties a tag to its rubricator: _4 joins RG to geo, hence GEO/MOSCOW. RB
  // has no rubricator name, so its items keep bare names.
  TManualThesItems m(
      Ini({"HDRManualTermName=MT", "HDRManualTreeName=MTR", "HDRManualKeyWordName=KW",
           "HDRManualRubrName=RB", "HDRManualRubrName_3=RB", "HDRManualRubrName_4=RG",
           "HDRManualRubricatorName_4=geo"}));
  ASSERT_TRUE(m.HasSettings());
  struct Case {
    const char* name;
    const char* hdr;
    const char* items;
  } cases[] = {
      {"rank after the item", "MT_1=15\tnalog\nMT_RANK_1=40", "20:15:NALOG:40;"},
      {"rank before the item", "MT_RANK_1=40\nMT_1=15\tnalog", "20:15:NALOG:40;"},
      {"rank 0 and 101 ignored", "MT_RANK_1=0\nMT_1=15\ta\nMT_RANK_2=101\nMT_2=16\tb",
       "20:15:A:99;20:16:B:99;"},
      {"01 is not 1", "MT_RANK_01=40\nMT_1=15\ta", "20:15:A:99;"},
      {"no tab adds nothing", "MT_1=15", ""},
      {"id not a number", "MT_1=x\ta", ""},
      {"same id twice: first wins", "MT_1=15\ta\nMT_2=15\tb", "20:15:A:99;"},
      {"tree node", "MTR_7=3\tnode", "40:3:NODE:99;"},
      {"keyword trimmed and upper-cased", "KW_1=  abc  ", "70:-1:ABC:99;"},
      {"unnamed rubricator tag", "RB_1=5\tr", "80:5:R:99;"},
      {"named rubricator prefix", "RG_1=6\tmoscow\nRG_RANK_1=77", "80:6:GEO/MOSCOW:77;"},
      {"missing digit", "MT_x=15\ta", ""},
      {"too short", "MT_1=", ""},
      {"blanks before equals", "MT_1  =15\ta", "20:15:A:99;"},
      {"CR LF lines", "MT_1=15\ta\r\nMT_RANK_1=30\r\n", "20:15:A:30;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One object serves all the cases, so an item left over from the previous header would show up
    // in the next comparison.
    m.LoadHdr(std::string_view(c.hdr));
    EXPECT_EQ(Describe(m), c.items);
  }
}

TEST(ManualThesItems, ChecksMarkItems) {
  TManualThesItems m(
      Ini({"HDRManualTermName=MT", "HDRManualKeyWordName=KW", "HDRManualRubrName=RB"}));
  m.LoadHdr(std::string_view("MT_1=15\ta\nKW_1=abc\nRB_1=9\tr"));
  // Names are stored in capitals and compared as given, so the caller has to pass the keyword in
  // upper case.
  EXPECT_FALSE(m.CheckKw("abc"));
  EXPECT_TRUE(m.CheckKw("ABC"));
  EXPECT_TRUE(m.CheckTerm(15));
  EXPECT_FALSE(m.CheckTerm(16));
  // Id 15 was loaded as a term, and ids are looked up within their own type.
  EXPECT_FALSE(m.CheckTree(15));
  EXPECT_TRUE(m.CheckRubr(9));
  EXPECT_EQ(Describe(m), "20:15:A:99+;70:-1:ABC:99+;80:9:R:99+;");
  // The next document starts clean.
  m.LoadHdr(std::string_view("MT_1=16\tb"));
  EXPECT_EQ(Describe(m), "20:16:B:99;");
  EXPECT_FALSE(m.CheckTerm(15));
}

}  // namespace
}  // namespace builder
