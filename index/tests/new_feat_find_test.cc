/*
 * Checks the lookup that turns an old feature id into a new one, keyed by feature type and old id.
 * The tests write a file of fixed-size feature records, open a TNewFeatFind on it and ask for ids.
 * A pair that is not in the file gives back the id that was asked for, so a miss looks like an
 * identity mapping and is not an error. Records need no order, and the last record of a repeated
 * pair wins.
 */
#include "index/new_feat_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/tests/temp_dir.h"
#include "index/records_format.h"

namespace idx {
namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

// Encodes one fixed-size record per element. The string position and IDF get arbitrary non-zero
// values, so a reader that took a wrong field for the new id would return them.
std::string Records(const std::vector<TNewFeatEl>& els) {
  std::string out;
  for (const auto& e : els) {
    TFeatInfo fi;
    fi.FeatType = e.FeatKls;
    fi.FeatId = e.FeatId;
    fi.NewFeatId = e.NewFeatId;
    fi.FeatStrPos = 123456789;
    fi.IDF = 55;
    char buf[kFeatInfoSize];
    EncodeFeatInfo(buf, fi);
    out.append(buf, kFeatInfoSize);
  }
  return out;
}

TEST(NewFeatFind, LooksUpThroughArraysAndLists) {
  TempDir dir;
  const std::string fn = dir / "idx_feats.old.new";
  // The text after the records is shorter than a record and is not counted: Count stays 7.
  WriteFile(fn, Records({{10, 5, 77},
                         {10, 3000000, 9},
                         {20, 5, 8},
                         {30, 0, 4},
                         {30, 1999999, 12},
                         {20, 1, 100},
                         {7, 42, 43}}) +
                    "trailing");
  TNewFeatFind t(fn);
  EXPECT_EQ(t.Count(), 7);
  // Known pairs stand beside their neighbours: 3000000 maps to 9 while 2999999 comes back
  // unchanged. Negative ids and types outside the valid range, such as 40000 and -5, also return
  // the id instead of throwing.
  struct Case {
    int32_t kls, id, expected;
  } cases[] = {
      {10, 5, 77},  {10, 6, 6},  {10, 3000000, 9}, {10, 2999999, 2999999}, {20, 5, 8},
      {20, 1, 100}, {20, 2, 2},  {30, 0, 4},       {30, 1999999, 12},      {30, 2000000, 2000000},
      {7, 42, 43},  {7, 41, 41}, {10, -1, -1},     {31999, 3, 3},          {40000, 3, 3},
      {-5, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kls) + "_" + std::to_string(c.id));
    EXPECT_EQ(t.FindNewId(c.kls, c.id), c.expected);
  }
}

TEST(NewFeatFind, EmptyFileMapsNothing) {
  TempDir dir;
  WriteFile(dir / "e.old.new", "");
  TNewFeatFind t(dir / "e.old.new");
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.FindNewId(10, 0), 0);
  EXPECT_EQ(t.FindNewId(30, 17), 17);
  EXPECT_EQ(t.FindNewId(12, 17), 17);
}

TEST(NewFeatFind, RepeatedPairTakesTheLastWritten) {
  TempDir dir;
  // Out of order, in the arrays and past them, negative numbers too.
  WriteFile(dir / "d.old.new", Records({{10, 5, 1},
                                        {30, 3000001, 6},
                                        {10, 5, 2},
                                        {25, 5, 1},
                                        {30, 2500000, 5},
                                        {25, 5, 2},
                                        {25, 4, 0},
                                        {30, 3000001, 7},
                                        {10, -4, 8},
                                        {10, 2, 3},
                                        {10, -4, 9},
                                        {30, 2500000, 4},
                                        {30, 1, 11}}));
  TNewFeatFind t(dir / "d.old.new");
  // Pair 25, 4 maps to 0, so 0 is a real answer and not a sign of absence. Pair 30, 3000001 was
  // written with 6 and later with 7, and gives 7; its neighbour 3000000 is missing and returns
  // itself.
  struct Case {
    int32_t kls, id, expected;
  } cases[] = {{10, 5, 2},  {25, 5, 2}, {25, 4, 0},  {30, 3000001, 7},       {30, 2500000, 4},
               {10, -4, 9}, {10, 2, 3}, {30, 1, 11}, {30, 3000000, 3000000}, {10, -3, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kls) + "_" + std::to_string(c.id));
    EXPECT_EQ(t.FindNewId(c.kls, c.id), c.expected);
  }
}

TEST(NewFeatFind, BadFiles) {
  TempDir dir;
  EXPECT_THROW(TNewFeatFind(dir / "missing.old.new"), core::FileError);
  // The type 32001 is one past the highest, and it refuses the whole file on opening, although the
  // record before it is good.
  WriteFile(dir / "t.old.new", Records({{10, 5, 1}, {32001, 5, 2}}));
  EXPECT_THROW(TNewFeatFind(dir / "t.old.new"), core::CorruptionError);
  // The highest feature type is a valid one.
  WriteFile(dir / "t.old.new", Records({{10, 5, 1}, {32000, 5, 2}}));
  EXPECT_EQ(TNewFeatFind(dir / "t.old.new").FindNewId(32000, 5), 2);
}

// The new id takes no part in the order: the last pair differs only there and compares equal.
TEST(NewFeatFind, CompareOrdersByTypeThenId) {
  EXPECT_EQ(TNewFeatFind::CompareNewFeatEl({1, 5, 0}, {2, 0, 0}), -1);
  EXPECT_EQ(TNewFeatFind::CompareNewFeatEl({2, 5, 0}, {2, 4, 9}), 1);
  EXPECT_EQ(TNewFeatFind::CompareNewFeatEl({2, 5, 0}, {2, 5, 9}), 0);
}

}  // namespace
}  // namespace idx
