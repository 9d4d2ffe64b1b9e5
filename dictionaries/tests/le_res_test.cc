#include "dictionaries/le_res.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"

namespace dictionaries {
namespace {

TLEFind Hit(int32_t beg, int32_t end, const std::string& tag = "") {
  TLEFind f;
  f.BegPos = beg;
  f.EndPos = end;
  f.Len = end - beg + 1;
  f.LEStr = tag;
  return f;
}

std::string Order(const TLERes& r) {
  std::string s;
  for (int32_t i = 0; i < r.Count(); ++i) s += (i ? "," : "") + r.GetLEItems(i).LEStr;
  return s;
}

TEST(LEResTest, SortedAddingKeepsArrivalAtEqualStarts) {
  TLERes r;
  r.AddLEFind(Hit(10, 12, "a"));
  r.AddLEFind(Hit(5, 6, "b"));
  r.AddLEFind(Hit(10, 20, "c"));
  r.AddLEFind(Hit(7, 8, "d"));
  EXPECT_EQ("b,d,a,c", Order(r));
  TLERes u;
  u.SetSorted(false);
  for (const TLEFind& f : {Hit(10, 12, "a"), Hit(5, 6, "b"), Hit(10, 20, "c"), Hit(7, 8, "d")})
    u.AddLEFind(f);
  EXPECT_EQ("a,b,c,d", Order(u));
  u.SetSorted(true);
  EXPECT_EQ("b,d,c,a", Order(u));  // the longer of the two at 10 first
  EXPECT_EQ(0, TLERes::LEResCompare(u, 0, 0));
}

// A list put out of order by hand still places a new hit before the first
// hit that begins later, as the scan from the start does.
TEST(LEResTest, PlaceInAListOutOfOrder) {
  TLERes r;
  r.AddLEFind(Hit(5, 6, "a"));
  r.AddLEFind(Hit(10, 11, "b"));
  r.InsertLEFind(0, Hit(20, 21, "c"));  // c, a, b
  r.AddLEFind(Hit(7, 8, "d"));
  EXPECT_EQ("d,c,a,b", Order(r));
  r.Delete(0);
  r.ExchangeItems(0, 2);  // b, a, c: still out of order
  r.AddLEFind(Hit(9, 9, "e"));
  EXPECT_EQ("e,b,a,c", Order(r));
  r.ExchangeItems(0, 2);  // a, b, e, c
  r.ExchangeItems(2, 3);  // a, b, c, e: out of order (e begins at 9)
  r.AddLEFind(Hit(9, 9, "f"));
  EXPECT_EQ("a,f,b,c,e", Order(r));
}

TEST(LEResTest, GrowthAndCopies) {
  TLERes r;
  EXPECT_EQ(0, r.Capacity());
  for (int i = 0; i < 257; ++i) r.AddLEFind(Hit(i, i));
  EXPECT_EQ(512, r.Capacity());
  for (int i = 257; i < 513; ++i) r.AddLEFind(Hit(i, i));
  EXPECT_EQ(1024, r.Capacity());
  TLEFind copy = r.GetLEItems(3);
  copy.BegPos = 999;
  EXPECT_EQ(3, r.GetLEItems(3).BegPos);
  TLERes other;
  r.Concatenate(other);
  EXPECT_EQ(513, r.Count());
  r.Delete(0);
  EXPECT_EQ(1, r.GetLEItems(0).BegPos);
  r.Clear();
  EXPECT_EQ(0, r.Count());
  EXPECT_EQ(0, r.Capacity());
}

TEST(LEResTest, BadIndexes) {
  TLERes r;
  r.AddLEFind(Hit(1, 2));
  struct Case {
    const char* what;
    int32_t index;
    std::function<void(TLERes&, int32_t)> call;
  } cases[] = {
      {"get", 1, [](TLERes& l, int32_t i) { l.GetLEItems(i); }},
      {"get", -1, [](TLERes& l, int32_t i) { l.GetLEItems(i); }},
      {"delete", 1, [](TLERes& l, int32_t i) { l.Delete(i); }},
      {"insert", 2, [](TLERes& l, int32_t i) { l.InsertLEFind(i, Hit(0, 0)); }},
      {"insert", -1, [](TLERes& l, int32_t i) { l.InsertLEFind(i, Hit(0, 0)); }},
      {"exchange", 5, [](TLERes& l, int32_t i) { l.ExchangeItems(0, i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.index));
    try {
      c.call(r, c.index);
      FAIL();
    } catch (const core::ListError& e) {
      EXPECT_EQ("List index (" + std::to_string(c.index) + ") out of bounds",
                std::string(e.what()));
    }
    EXPECT_EQ(1, r.Count());
  }
  EXPECT_EQ(1, r.InsertLEFind(1, Hit(3, 4)));
}

}  // namespace
}  // namespace dictionaries
