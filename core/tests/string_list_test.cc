#include "core/string_list.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/errors.h"

namespace core {
namespace {

TEST(StringListTest, NameValueLookupIgnoresCase) {
  TStringList sl;
  sl.SetText(Cp("Порт=80\r\nport=81\nИмя=Ёлка\n"));
  EXPECT_EQ(3, sl.Count());
  EXPECT_EQ("80", sl.Values(Cp("ПОРТ")));
  EXPECT_EQ(Cp("Ёлка"), sl.Values(Cp("имя")));
  sl.SetValue(Cp("Порт"), "");
  EXPECT_EQ(2, sl.Count());
  EXPECT_EQ("81", sl.Values("PORT"));
}

TEST(StringListTest, TextSplitsAtEveryLineEnd) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\r\nb\rc\nd", 4}, {"a\n\nb\n", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList sl;
    sl.SetText(c.text);
    EXPECT_EQ(c.count, sl.Count());
  }
}

TEST(StringListTest, CommaTextQuotesAndSplits) {
  TStringList sl;
  sl.SetCommaText(R"(a, "b c",,"d""e")");
  ASSERT_EQ(4, sl.Count());
  EXPECT_EQ("a", sl[0]);
  EXPECT_EQ("b c", sl[1]);
  EXPECT_EQ("", sl[2]);
  EXPECT_EQ("d\"e", sl[3]);
  EXPECT_EQ(R"(a,"b c",,"d""e")", sl.CommaText());
}

TEST(StringListTest, SortedListPoliciesAndSortedInsertRefused) {
  TStringList sl;
  sl.SetSorted(true);
  sl.Add(Cp("яблоко"));
  sl.Add("apple");
  EXPECT_EQ(1, sl.Add(Cp("ЯБЛОКО")));  // duplicate ignored, case-insensitive
  EXPECT_EQ(2, sl.Count());
  EXPECT_EQ("apple", sl[0]);
  EXPECT_THROW(sl.Insert(0, "x"), ListError);
  sl.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(sl.Add("APPLE"), ListError);
  EXPECT_THROW(sl.Strings(5), ListError);
}

// Names added in order, out of order, equal to the last one in another
// case, and after it: each lands where the binary search puts it (an equal
// name before the equal ones when duplicates are kept), under every policy.
TEST(StringListTest, SortedAddsInAndOutOfOrder) {
  const struct {
    TDuplicates dup;
    const char* expected;  // the items with their objects
  } cases[] = {
      {TDuplicates::dupAccept, "a:1 B:4 b:3 b:2 c:6 d:5 E:7"},
      {TDuplicates::dupIgnore, "a:1 b:2 c:6 d:5 E:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TStringList sl;
    sl.SetSorted(true);
    sl.SetDuplicates(c.dup);
    int obj = 0;
    for (const char* name : {"a", "b", "b", "B", "d", "c", "E"}) sl.AddObject(name, ++obj);
    std::string got;
    for (int i = 0; i < sl.Count(); ++i)
      got += (i ? " " : "") + sl[i] + ":" + std::to_string(sl.Objects(i));
    EXPECT_EQ(c.expected, got);
  }
}

}  // namespace
}  // namespace core
