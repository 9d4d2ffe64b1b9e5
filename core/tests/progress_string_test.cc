/*
 * Checks the exact text a progress counter writes to a stream, and the step and sinceLast fields
 * behind its timing. Construction and reset() write the 0% line; inc() then prints once enough
 * steps have gathered, and finish() writes the end line unless the end has been reached already.
 * Progress lines end in "\r" so that a terminal overwrites them, and the 100% line ends in "\n".
 */
#include "core/progress_string.h"

#include <gtest/gtest.h>

#include <sstream>

namespace core {
namespace {

std::string Steps(uint32_t total, uint32_t steps) {
  std::ostringstream out;
  CProgressString progress(total, out);
  for (uint32_t i = 0; i < steps; ++i) progress.inc();
  return out.str();
}

TEST(ProgressStringTest, TotalZeroPrintsTheEndAtTheFirstStep) {
  EXPECT_EQ("Complete: 0%.\rComplete: 100%.\n", Steps(0, 1));
  std::ostringstream out;
  CProgressString progress(0, out);
  EXPECT_EQ(1u, progress.step);
  progress.finish();  // nothing left to finish
  EXPECT_EQ("Complete: 0%.\r", out.str());
}

TEST(ProgressStringTest, TotalFiftyPrintsEveryStep) {
  std::string expected = "Complete: 0%.\r";
  for (int p = 2; p <= 98; p += 2) expected += "Complete: " + std::to_string(p) + "%.\r";
  expected += "Complete: 100%.\n";
  EXPECT_EQ(expected, Steps(50, 50));
}

TEST(ProgressStringTest, TotalThousandPrintsAfterTenThenEveryNine) {
  std::ostringstream out;
  CProgressString progress(1000, out);
  EXPECT_EQ(10u, progress.step);
  for (int i = 0; i < 9; ++i) progress.inc();
  EXPECT_EQ("Complete: 0%.\r", out.str());
  progress.inc();
  EXPECT_EQ("Complete: 0%.\rComplete: 1%.\r", out.str());
  for (int i = 0; i < 8; ++i) progress.inc();
  EXPECT_EQ("Complete: 0%.\rComplete: 1%.\r", out.str());
  progress.inc();  // 19 steps: the print left sinceLast at 10 / 10 = 1
  EXPECT_EQ("Complete: 0%.\rComplete: 1%.\rComplete: 1%.\r", out.str());

  // The whole run: 1 print at 10, then one every 9 steps, then the end.
  const std::string all = Steps(1000, 1000);
  // The prints come at step 10 and then at 19, 28 and so on to 991, which is 99%; step 1000 gives
  // the end line. With the opening line that makes 1 + 1 + 109 + 1 = 112.
  size_t lines = 0;
  for (size_t p = all.find("Complete:"); p != std::string::npos; p = all.find("Complete:", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(1u + 1u + (999u - 10u) / 9u + 1u, lines);
  EXPECT_NE(std::string::npos, all.find("Complete: 99%.\r"));
  EXPECT_EQ("Complete: 100%.\n", all.substr(all.size() - 16));
}

TEST(ProgressStringTest, FinishAndStepsPastTheEnd) {
  std::ostringstream out;
  CProgressString progress(3, out);
  progress.inc();
  progress.finish();
  progress.finish();
  EXPECT_EQ("Complete: 0%.\rComplete: 33%.\rComplete: 100%.\n", out.str());
  progress.inc();  // past the end prints the end line again
  EXPECT_EQ("Complete: 0%.\rComplete: 33%.\rComplete: 100%.\nComplete: 100%.\n", out.str());

  out.str("");
  progress.reset(200);
  // These 5 steps give 5 * 100 / 200 = 2% and leave sinceLast at 5 / 2 = 2; the 7 more raise it to
  // 9, print 6% for 12 steps and leave 9 / 2 = 4.
  progress.inc(5);
  progress.inc(7);  // several steps at once: 5 and 12 done, step 2
  EXPECT_EQ("Complete: 0%.\rComplete: 2%.\rComplete: 6%.\r", out.str());
  EXPECT_EQ(4u, progress.sinceLast);  // 9 counted, divided by the step
}

}  // namespace
}  // namespace core

namespace core {
namespace {

TEST(ProgressStringTest, ClusterizerFormStartsWithoutFullStop) {
  std::ostringstream out;
  CProgressString progress(2, out, CProgressString::Start::kNoFullStop);
  progress.inc();
  progress.inc();
  EXPECT_EQ("Complete: 0%\rComplete: 50%.\rComplete: 100%.\n", out.str());
}

}  // namespace
}  // namespace core
