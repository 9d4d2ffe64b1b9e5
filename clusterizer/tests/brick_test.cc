/*
 * Checks sparse tables of n-gram weights: filling and filtering rows, weighting, normalizing,
 * turning them over and printing them. Rows start with documents as keys and n-grams as columns;
 * Reverse swaps the two, and a second Reverse swaps them back. CBrick holds several such tables by
 * name and sums their products under the weights given by SetWeight.
 */
#include "clusterizer/brick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "clusterizer/ngram.h"

namespace clusterizer {
namespace {

// The stream's default six digits hide rounding noise, so 3/5 reads 0.6. A missing key makes
// table.at throw, which fails the test instead of passing as an empty row.
std::string Row(const CSingleBrick& brick, uint32_t key) {
  std::ostringstream out;
  for (const auto& [column, weight] : brick.table.at(key))
    out << (out.tellp() > 0 ? " " : "") << column << ":" << weight;
  return out.str();
}

TEST(CSingleBrickTest, AddKeepsFirstPairAndReplacesRows) {
  CSingleBrick brick;
  // Column 5 comes twice: its first weight 1 stays and 9 is dropped. The pairs come out sorted by
  // column.
  brick.Add(1, {{5, 1.0}, {2, 3.0}, {5, 9.0}});
  EXPECT_EQ(Row(brick, 1), "2:3 5:1");
  brick.Add(1, {{7, 2.0}});
  EXPECT_EQ(Row(brick, 1), "7:2");
}

// Both bounds are inclusive and 0 switches a bound off: minimum 2 keeps weight 2, maximum 5 keeps
// 5 and drops 6.
TEST(CSingleBrickTest, ProcessTF) {
  struct Case {
    uint32_t minimum, maximum;
    const char* expected;
  } cases[] = {{0, 0, "1:0 2:1 3:2 4:5 5:6"}, {2, 0, "3:2 4:5 5:6"}, {0, 5, "1:0 2:1 3:2 4:5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minimum) + "," + std::to_string(c.maximum));
    CSingleBrick brick;
    brick.Add(0, {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 6}});
    brick.ProcessTF(c.minimum, c.maximum);
    EXPECT_EQ(Row(brick, 0), c.expected);
  }
}

TEST(CSingleBrickTest, CalculateWeightFactors) {
  // One entry of tf 1 in a row of dl 1: t = 1 / (1.5 / 360 + 1.5).
  const double t = 1.0 / (1.5 / 360.0 + 1.5);
  struct Case {
    const char* name;
    CIdfTable idf;
    // The expected factors follow 1 - 0.16 * log10(count), so 100 gives 1 - 0.32 = 0.68. An absent
    // n-gram and a count of 1 get the same factor as 10.
    double factor;
  } cases[] = {
      {"absent", {}, 0.84},
      {"count 1", {{7, 1}}, 0.84},
      {"count 10", {{7, 10}}, 0.84},
      {"count 100", {{7, 100}}, 0.68},
      {"count 10^7", {{7, 10000000}}, 1.0 - 7 * 0.16},  // negative weight kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSingleBrick brick;
    brick.Add(0, {{7, 1.0}});
    brick.CalculateWeight(0.5, 1.5, 360.0, 0.16, 1.0, 0.0, c.idf);
    EXPECT_NEAR(brick.table.at(0)[0].second, t * c.factor, 1e-12);
  }
}

// Row 0 has length sqrt(9 + 16) = 5, hence 0.6 and 0.8. The zero row has length 0, and dividing by
// it would give NaN.
TEST(CSingleBrickTest, NormGivesUnitRowsAndKeepsZeroRows) {
  CSingleBrick brick;
  brick.Add(0, {{1, 3.0}, {2, 4.0}});
  brick.Add(1, {{1, 0.0}, {2, 0.0}});
  brick.Norm();
  EXPECT_EQ(Row(brick, 0), "1:0.6 2:0.8");
  EXPECT_EQ(Row(brick, 1), "1:0 2:0");
  EXPECT_NEAR(brick.getValue(0, 0), 1.0, 1e-15);
}

TEST(CSingleBrickTest, ReverseAndBack) {
  CSingleBrick brick(false, true);
  brick.indexWeight = 0.4;
  brick.Add(2, {{10, 1.0}, {20, 2.0}});
  brick.Add(1, {{20, 3.0}});
  brick.Add(3, {});  // an empty title
  // Column 20 stands in rows 1 and 2, so it becomes one row with both documents, sorted by id.
  const auto reversed = brick.Reverse();
  EXPECT_TRUE(reversed->reversed);
  EXPECT_TRUE(reversed->ngramKeys);
  EXPECT_EQ(reversed->indexWeight, 0.4);
  EXPECT_EQ(Row(*reversed, 20), "1:3 2:2");
  const auto back = reversed->Reverse();
  EXPECT_FALSE(back->reversed);
  EXPECT_EQ(back->table.size(), 2u);  // the empty row does not come back
  EXPECT_EQ(Row(*back, 2), "10:1 20:2");
  EXPECT_TRUE(CSingleBrick(true, false).Reverse()->table.empty());
  // The freeing form gives the same table and leaves its source empty.
  CSingleBrick copy = brick;
  const auto moved = std::move(copy).Reverse();
  EXPECT_TRUE(copy.table.empty());
  EXPECT_EQ(moved->indexWeight, 0.4);
  EXPECT_EQ(moved->table, reversed->table);
}

TEST(CBrickTest, GetValueWeighsBricksAndSetWeightCreates) {
  CBrick brick(false, true);
  brick.Add("L", 0, {{1, 1.0}});
  brick.Add("L", 1, {{2, 1.0}});
  brick.Add("H", 0, {{1, 1.0}});
  brick.Add("H", 1, {{1, 1.0}});
  testing::internal::CaptureStdout();
  brick.SetWeight("L", 0.6);
  brick.SetWeight("H", 0.4);
  brick.SetWeight("X", 2.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "set weight: index=L weight=0.6\nset weight: index=H weight=0.4\n"
            "set weight: index=X weight=2\n");
  EXPECT_TRUE(brick.bricks.at("X")->table.empty());
  // L gives 0.6 * 1 and H gives 0.4 * 1. X has weight 2 but no rows, so it adds nothing.
  EXPECT_DOUBLE_EQ(brick.getValue(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(brick.getValue(0, 1), 0.4);  // titles share, texts do not
  EXPECT_DOUBLE_EQ(brick.getValue(0, 9), 0.0);
  const auto reversed = brick.Reverse();
  EXPECT_TRUE(reversed->reversed);
  EXPECT_EQ(reversed->bricks.size(), 3u);
  const auto moved = std::move(brick).Reverse();
  EXPECT_TRUE(brick.bricks.empty());
  EXPECT_EQ(moved->bricks.size(), 3u);
  EXPECT_DOUBLE_EQ(moved->getValue(1, 1), reversed->getValue(1, 1));
}

TEST(CBrickTest, DumpDecodesNgrams) {
  CBrick brick(false, true);
  brick.Add("L", 0, {{NgramEncode("ABC"), 0.5}});
  brick.Add("L", 1, {{NgramEncode("ABC"), 0.25}});
  std::ostringstream out;
  testing::internal::CaptureStdout();
  out << brick;
  testing::internal::GetCapturedStdout();
  // The last line pairs documents 0 and 1 through their shared n-gram; the reversed dump below has
  // n-grams as row keys and no such line.
  EXPECT_EQ(out.str(),
            "*** L ***\n0\tABC;0.5\n1\tABC;0.25\n0 X 1 = 0.125 = [ABC]0.25*0.5(=0.125)\n\n");
  std::ostringstream rev;
  rev << *brick.Reverse();
  EXPECT_EQ(rev.str(), "*** L ***\nABC\t0;0.5\t1;0.25\n\n");
}

}  // namespace
}  // namespace clusterizer
