#include "dictionaries/hash_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"

namespace dictionaries::hash_unit {
namespace {

TEST(HashUnitTest, EmptyTableFindsNothing) {
  THashTable t(64, 4, "");
  EXPECT_EQ(-1, t.FindItem("a"));
  EXPECT_EQ(-1, t.FindItem(""));
  EXPECT_EQ(0, t.GetAddedLemCountAndClear());
}

TEST(HashUnitTest, KeyRangeAndEmptyString) {
  THashTable t(17, 4, "");
  EXPECT_EQ(0u, t.GetKey(""));
  for (const char* s : {"a", "ab", "abc", "abcd", "abcdefgh", "\xC0\xC1"}) {
    SCOPED_TRACE(s);
    const uint32_t k = t.GetKey(s);
    EXPECT_GE(k, 1u);
    EXPECT_LE(k, 16u);
  }
  // A zero byte ends the key's walk over the string.
  EXPECT_EQ(t.GetKey(std::string("ab\0cdef", 7)), t.GetKey(std::string("ab\0cxyz", 7)));
}

TEST(HashUnitTest, DuplicatesAndGrowth) {
  THashTable t(8, 4, "");
  EXPECT_EQ(0, t.AddItem("x", 10, -1));
  EXPECT_EQ(1, t.AddItem("x", 11, -1));
  EXPECT_EQ(1, t.FindItem("x"));  // the newer node heads the chain
  EXPECT_EQ(2, t.AddItem("y", 12, -1));
  EXPECT_EQ(3, t.AddItem("z", 13, -1));
  EXPECT_EQ(4, t.AddItem("w", 14, -1));  // the fourth add grew the array by half
  EXPECT_EQ(6, t.InMemoryNodeCount());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(10 + i, t.GetFeatId(i));
  EXPECT_EQ("w", t.GetString(4));
}

TEST(HashUnitTest, CountingSeenItems) {
  THashTable t(32, 4, "");
  const int32_t a = t.AddItem("a", 1, -1);
  const int32_t b = t.AddItem("b", 2, -1);
  t.FindItem("a");
  t.FindItem("a");
  EXPECT_EQ(2, t.GetAddedLemCountAndClear());
  EXPECT_EQ(1, t.GetNode(a).DocCnt);
  EXPECT_EQ(1, t.GetNode(b).DocCnt);
  EXPECT_EQ(0, t.GetAddedLemCountAndClear());
  t.FindItem("a");
  EXPECT_EQ(1, t.GetAddedLemCountAndClear());
  EXPECT_EQ(2, t.GetNode(a).DocCnt);
  // Brought in with a known count: not counted unless found.
  const int32_t c = t.AddItem("c", 3, 5);
  EXPECT_EQ(5, t.GetNode(c).DocCnt);
  EXPECT_FALSE(t.GetNode(c).IsIs);
  EXPECT_EQ(0, t.GetAddedLemCountAndClear());
  t.FindItem("c");
  EXPECT_EQ(1, t.GetAddedLemCountAndClear());
  EXPECT_EQ(6, t.GetNode(c).DocCnt);
}

TEST(HashUnitTest, LengthLimit) {
  THashTable t(32, 4, "");
  const std::string s255(255, 'q');
  const int32_t n = t.AddItem(s255, 7, -1);
  EXPECT_EQ(n, t.FindItem(s255));
  EXPECT_EQ(s255, t.GetString(n));
  // A longer string is refused and nothing is added (its length byte would
  // have been cut to the low 8 bits).
  EXPECT_THROW(t.AddItem(std::string(256, 'q'), 8, -1), core::Exception);
  EXPECT_EQ(1, t.Count());
  EXPECT_EQ(-1, t.FindItem(std::string(256, 'q')));
  EXPECT_EQ(-1, t.FindItem(std::string(1, 'q')));
}

TEST(HashUnitTest, BadSizesAreRefused) {
  struct Case {
    int32_t buckets, nodes;
  } cases[] = {{0, 4}, {1, 4}, {-5, 4}, {8, 1}, {8, 0}, {8, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.buckets) + " " + std::to_string(c.nodes));
    EXPECT_THROW(THashTable(c.buckets, c.nodes, ""), core::Exception);
  }
  THashTable smallest(2, 2, "");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(i, smallest.AddItem("s" + std::to_string(i), i, -1));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(i, smallest.FindItem("s" + std::to_string(i)));
}

TEST(HashUnitTest, BadIndexesRaiseListError) {
  THashTable t(8, 4, "");
  t.AddItem("a", 1, -1);
  for (int32_t bad : {-1, 1, 3, 100}) {
    SCOPED_TRACE(bad);
    try {
      t.GetString(bad);
      FAIL();
    } catch (const core::ListError& e) {
      EXPECT_EQ("List index (" + std::to_string(bad) + ") out of bounds", std::string(e.what()));
    }
    EXPECT_THROW(t.GetNode(bad), core::ListError);
    EXPECT_THROW(t.AddDocCount(bad, 1), core::ListError);
  }
  EXPECT_THROW(t.GetPNode(8), core::ListError);
  EXPECT_THROW(t.GetPNode(-1), core::ListError);
}

TEST(HashUnitTest, TemporaryFile) {
  core::testing::TempDir dir;
  const std::string name = dir / "nodes.tmp";
  {
    THashTable t(16, 2, name);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(0, t.AddItem("mem0", 0, -1));
    EXPECT_EQ(1, t.AddItem("mem1", 1, -1));
    EXPECT_EQ(2, t.AddItem("third", 2, -1));            // offset 0 in the file
    EXPECT_EQ(2 + 18 + 5, t.AddItem("fourth", 3, -1));  // after the third's record
    const int32_t fifth = t.AddItem("mem0", 4, 3);
    EXPECT_EQ(2 + 18 + 5 + 18 + 6, fifth);
    EXPECT_EQ("third", t.GetString(2));
    EXPECT_EQ("fourth", t.GetString(25));
    EXPECT_EQ(0, t.FindItem("mem0"));  // in-memory nodes come first in a chain
    EXPECT_EQ(25, t.FindItem("fourth"));
    EXPECT_EQ(4, t.GetFeatId(fifth));
    EXPECT_EQ(3, t.GetNode(fifth).DocCnt);
    t.AddDocCount(25, 10);
    EXPECT_EQ(10, t.GetNode(25).DocCnt);
    // Four items seen: mem0, mem1, third, fourth (the fifth came with a count).
    EXPECT_EQ(4, t.GetAddedLemCountAndClear());
    EXPECT_EQ(11, t.GetNode(25).DocCnt);
    EXPECT_EQ(1, t.GetNode(2).DocCnt);
    EXPECT_THROW(t.GetString(2 + 18 + 5 + 18 + 6 + 18 + 4 + 1), core::ListError);
  }
  EXPECT_FALSE(std::filesystem::exists(name));
}

// Node indexes of file nodes are IntHashTableSize2 + the record's offset and
// string positions the offset + 18, both 32-bit: an item that would pass
// that is refused before anything is written.
TEST(HashUnitTest, TemporaryFileLimits) {
  core::testing::TempDir dir;
  THashTable t(16, 2, dir / "n.tmp");
  t.AddItem("a", 0, -1);
  t.AddItem("b", 1, -1);
  const int32_t last_fit = std::numeric_limits<int32_t>::max() - 2 - 18 - 3;
  t.TEST_SetTmpFileEnd(last_fit + 1);
  EXPECT_THROW(t.AddItem("abc", 2, -1), core::Exception);
  EXPECT_EQ(2, t.Count());
  EXPECT_EQ(-1, t.FindItem("abc"));
  t.TEST_SetTmpFileEnd(0);
  EXPECT_EQ(2, t.AddItem("abc", 2, -1));
}

// A file node added with a known count must not hide the seen file nodes
// of its bucket from the next count. Two buckets put every string in
// bucket 1.
TEST(HashUnitTest, KnownCountKeepsSeenFileNodesCounted) {
  core::testing::TempDir dir;
  THashTable t(2, 2, dir / "n.tmp");
  t.AddItem("m0", 0, 0);
  t.AddItem("m1", 1, 0);
  const int32_t seen = t.AddItem("seen", 2, -1);
  t.AddItem("known", 3, 4);
  EXPECT_EQ(1, t.GetAddedLemCountAndClear());
  EXPECT_EQ(1, t.GetNode(seen).DocCnt);
}

TEST(HashUnitTest, TemporaryFileIsCreatedExclusively) {
  core::testing::TempDir dir;
  const std::string existing = dir.Write("there.tmp", "keep me");
  EXPECT_THROW(THashTable(16, 2, existing), core::FileError);
  EXPECT_EQ("keep me", core::testing::ReadFile(existing));
  // A link planted under the name is not followed.
  const std::string target = dir.Write("target.txt", "precious");
  std::filesystem::create_symlink(target, dir / "link.tmp");
  EXPECT_THROW(THashTable(16, 2, dir / "link.tmp"), core::FileError);
  EXPECT_EQ("precious", core::testing::ReadFile(target));
  // A file put in its place while the table lives is not deleted.
  const std::string name = dir / "moved.tmp";
  {
    THashTable t(16, 2, name);
    std::filesystem::remove(name);
    dir.Write("moved.tmp", "someone else's");
  }
  EXPECT_EQ("someone else's", core::testing::ReadFile(name));
}

TEST(HashUnitTest, FindItemsByMask) {
  THashTable t(64, 4, "");
  const char* names[] = {"\xEA\xE0", "\xF0\xF3\xEA\xE0", "\xEA\xE0\xF8\xE0",
                         "\xE4\xEE\xEC"};  // ка рука каша дом
  for (int i = 0; i < 4; ++i) t.AddItem(names[i], 100 + i, i == 3 ? 0 : 2);
  struct Case {
    const char* mask;
    int32_t min_freq;
    const char* want;
  } cases[] = {
      {"*\xEA\xE0", 0, "100,101"},  // *ка
      {"\xEA\xE0*", 0, "100,102"},  // ка*
      {"\xEA\xE0", 0, "100"},       // ка
      {"*", 1, "100,101,102"},      // every name with DocCnt >= 1
      {"*", 0, "100,101,102,103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    core::TIntegerList ids, cnt;
    core::TStringList res;
    res.SetSorted(true);
    t.FindItemsByMask(c.mask, c.min_freq, &ids, &cnt, &res);
    ASSERT_EQ(ids.Count(), res.Count());
    std::vector<int32_t> got;
    for (int i = 0; i < ids.Count(); ++i) got.push_back(ids.Get(i));
    std::sort(got.begin(), got.end());
    std::string s;
    for (int32_t v : got) s += (s.empty() ? "" : ",") + std::to_string(v);
    EXPECT_EQ(c.want, s);
    // Parallel lists in name order.
    for (int i = 0; i < res.Count(); ++i)
      EXPECT_EQ(t.GetString(t.FindItem(res.Strings(i))), res.Strings(i));
  }
}

}  // namespace
}  // namespace dictionaries::hash_unit
