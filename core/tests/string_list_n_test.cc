/*
 * Checks two lists: TStringListN, with its byte-order comparison, lookup of names in name=value
 * lines and numbers kept beside the strings, and TPCharList, a growing array of pointers. The
 * numbers live in the object slots of the string list. The expected indexes follow from the order
 * of the Add calls or from a sort, so a line added in between shifts them.
 */
#include "core/string_list_n.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/pchar_list.h"

namespace core {
namespace {

TEST(StringListNTest, CompareIsByteOrderWhateverTheCaseFlag) {
  TStringListN sl;
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"a", "b", -1},
      {"B", "a", -1},
      {"ab", "a", 1},
      {"", "", 0},
      {Cp("я"), "z", 1},         // 0xFF above every ASCII byte
      {Cp("Ёж"), Cp("ёж"), -1},  // 0xA8 < 0xB8: case counts
      {Cp("Яблоко"), Cp("яблоко"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.a) + " vs " + AnsiToUtf8(c.b));
    int r = sl.DoCompareText(c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
  // The result is the difference of the first unequal bytes, here -32, or the difference of
  // lengths when one text begins the other, as with 2 - 4 below.
  EXPECT_EQ(0x41 - 0x61, sl.DoCompareText("A", "a"));
  EXPECT_EQ(-2, sl.DoCompareText("ab", "abcd"));
  // Sorting and finding go through the same hook: case-distinct lines stay.
  sl.SetSorted(true);
  sl.Add(Cp("яблоко"));
  sl.Add(Cp("Яблоко"));
  sl.Add("apple");
  // First bytes decide the order: 0x61 for "apple", 0xDF for "Я" and 0xFF for "я".
  ASSERT_EQ(3, sl.Count());
  EXPECT_EQ("apple", sl[0]);
  EXPECT_EQ(Cp("Яблоко"), sl[1]);
  EXPECT_EQ(2, sl.IndexOf(Cp("яблоко")));
}

TEST(StringListNTest, NameLookupWithoutSpaces) {
  TStringListN sl;
  sl.Add("  Port = 80");
  sl.Add("PORT=81");
  sl.Add(Cp(" Имя\t=  Ёлка "));
  sl.Add("NoEquals");
  struct Case {
    bool case_sensitive;
    std::string name;
    int index;
    std::string value;
  } cases[] = {
      {false, "Port", 0, "80"},          {false, "port", 0, "80"},
      {true, "PORT", 1, "81"},           {true, "port", -1, ""},
      {false, " Port", -1, ""},  // the name given is not trimmed
      {false, Cp("ИМЯ"), 2, Cp("Ёлка")}, {true, Cp("Имя"), 2, Cp("Ёлка")},
      {false, "NoEquals", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.name));
    sl.SetCaseSensitive(c.case_sensitive);
    EXPECT_EQ(c.index, sl.IndexOfNameWOSpace(c.name));
    EXPECT_EQ(c.value, sl.GetValueWOSpaceName(c.name));
  }
}

TEST(StringListNTest, ObjectNumbersAndSortByThem) {
  TStringListN sl;
  EXPECT_EQ(0, sl.AddDbl(Cp("три"), 3));
  sl.AddDbl(Cp("минус один"), -1);
  sl.AddDbl(Cp("большое"), 2000000000);
  sl.AddDbl(Cp("ноль"), 0);
  EXPECT_EQ(-1, sl.GetObjectAsInt(1));
  EXPECT_EQ(-1, sl.Objects(1));  // stored sign-extended
  sl.PutObjectAsInt(3, -7);
  EXPECT_EQ(-7, sl.GetObjectAsInt(3));
  // Four items make 3 the last valid index.
  EXPECT_THROW(sl.PutObjectAsInt(4, 1), ListError);
  EXPECT_THROW(sl.GetObjectAsInt(-1), ListError);

  EXPECT_EQ(0, sl.SortByObjInt(false));
  EXPECT_EQ("-7 -1 3 2000000000 ", [&] {
    std::string r;
    for (int i = 0; i < sl.Count(); ++i) r += std::to_string(sl.GetObjectAsInt(i)) + " ";
    return r;
  }());
  EXPECT_EQ(Cp("ноль"), sl[0]);  // the string moves with its number
  EXPECT_EQ(0, sl.SortByObjInt(true));
  EXPECT_EQ(Cp("большое"), sl[0]);
  EXPECT_EQ(Cp("ноль"), sl[3]);
  // Order by number is not text order, so the list must not report itself as sorted.
  EXPECT_FALSE(sl.Sorted());

  TStringListN one;
  one.AddDbl("x", 5);
  EXPECT_EQ(0, one.SortByObjInt(true));
}

TEST(PCharListTest, GrowsByDoublingAndStoresPointersOnly) {
  const std::string words[] = {Cp("один"), Cp("два"), Cp("три"), Cp("четыре"), Cp("пять")};
  TPCharList list(2);
  EXPECT_EQ(0, list.Add(words[0].c_str()));
  EXPECT_EQ(1, list.Add(words[1].c_str()));
  EXPECT_EQ(2, list.Capacity());
  EXPECT_EQ(2, list.Add(words[2].c_str()));
  EXPECT_EQ(4, list.Capacity());
  EXPECT_EQ(3, list.Count());
  // Pointers are compared here, not characters, so words has to outlive the list.
  EXPECT_EQ(words[0].c_str(), list.GetItem(0));
  EXPECT_EQ(words[2].c_str(), list[2]);
  list.Clear();
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(4, list.Capacity());
  EXPECT_EQ(0, list.Add(words[4].c_str()));

  TPCharList empty(0);  // taken as length 1 so that doubling can grow it
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i, empty.Add(words[i].c_str()));
  // Capacity goes 1, 2, 4, 8 for five items.
  EXPECT_EQ(8, empty.Capacity());
  EXPECT_EQ(words[3].c_str(), empty.GetItem(3));
}

}  // namespace
}  // namespace core
