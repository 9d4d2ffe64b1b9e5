// Hash mode and list mode over real lists: person and place names of the
// Russian lexicon (testdata/, made by tools/make_real_lists.py) and every
// headword and synonym of the Russian thesaurus of mythes-ru (read where
// Debian installs it; that part is skipped without it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/testing/real_lists.h"

namespace dictionaries {
namespace {

// Entry texts and their info strings: the test lists, then the thesaurus.
std::vector<std::pair<std::string, std::string>> RealEntries() {
  auto out = testing::ListEntries(TESTDATA_DIR);
  for (const std::string& item : testing::ThesaurusItems()) out.emplace_back(item, item);
  return out;
}

TEST(RealListTest, HashAndListModesAgree) {
  const auto entries = RealEntries();
  ASSERT_GE(entries.size(), 1200u);
  if (!std::filesystem::exists(testing::kMythesRu))
    std::cout << "mythes-ru is not installed: names only\n";
  for (bool ignore : {true, false}) {
    SCOPED_TRACE(ignore);
    TLEDic hash(131072), list(0);
    hash.SetIgnoreDuplicates(ignore);
    list.SetIgnoreDuplicates(ignore);
    for (size_t i = 0; i < entries.size(); ++i) {
      const int32_t type = static_cast<int32_t>(i % 5);
      const int32_t a = hash.AddLemEntry(entries[i].first, entries[i].second, type, false, 0);
      const int32_t b = list.AddLemEntry(entries[i].first, entries[i].second, type, false, 0);
      ASSERT_EQ(a, b) << core::AnsiToUtf8(entries[i].first);
    }
    ASSERT_EQ(hash.RowCount(), list.RowCount());
    ASSERT_EQ(hash.LemStr().Count(), list.LemStr().Count());
    int32_t multi = 0;
    for (int32_t r = 0; r < hash.RowCount(); ++r) {
      ASSERT_EQ(hash.GetLELen(r), list.GetLELen(r)) << r;
      if (hash.GetLELen(r) < 0) continue;
      multi += hash.GetLELen(r) > 1;
      ASSERT_EQ(hash.GetEntryLemIds(r), list.GetEntryLemIds(r)) << r;
      core::TIntegerList ta, tb;
      core::TStringList sa, sb;
      hash.GetLEInfo(r, ta, sa);
      list.GetLEInfo(r, tb, sb);
      ASSERT_TRUE(ta.Equals(tb)) << r;
      ASSERT_EQ(sa.Text(), sb.Text()) << r;
    }
    EXPECT_GE(multi, 800);
    // Every stored entry is found again by its own lemmas in both modes.
    for (int32_t r = 0; r < hash.RowCount(); ++r) {
      if (hash.GetLELen(r) <= 0) continue;
      int32_t fa = -1, fb = -1;
      ASSERT_TRUE(hash.CheckLemEntryHash(hash.GetEntryLemIds(r), fa));
      ASSERT_TRUE(list.CheckLemEntry(list.GetEntryLemIds(r), fb));
      ASSERT_EQ(r, fa);
      ASSERT_EQ(r, fb);
    }
  }
}

}  // namespace
}  // namespace dictionaries
