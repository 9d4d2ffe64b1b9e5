/*
 * Runs the stopwatches on a clock that stands still until a test moves it, so elapsed times can be
 * compared to the millisecond. A last test uses the real clock and checks only a loose bound.
 */
#include "server/time_writer.h"

#include <gtest/gtest.h>

namespace server {
namespace {

constexpr int64_t kDay = 86400000;

class TimeWriterTest : public ::testing::Test {
 protected:
  int64_t now_ = 738000 * kDay + 5000;  // some day in 2021, 5 s after midnight
  // The lambda reads now_ at each call, so changing the field moves the stopwatch's time.
  TTimeWriter tw_{[this] { return now_; }};
  std::string Lines() {
    core::TStringList sl;
    tw_.GetTimeStrings(sl);
    return sl.Text();
  }
};

TEST_F(TimeWriterTest, AccumulatesAcrossStarts) {
  tw_.StartTime("Load");
  now_ += 1500;
  tw_.FinishTime("Load");
  tw_.StartTime("load");  // names differing only in case share one stopwatch
  now_ += 500;
  tw_.FinishTime("LOAD");
  EXPECT_EQ("Load\t00:00:02.000\n", Lines());
  EXPECT_DOUBLE_EQ(2000.0 / kDay, tw_.GetTime("load"));
}

TEST_F(TimeWriterTest, UnknownNamesAndClearing) {
  tw_.FinishTime("never");
  EXPECT_EQ("", Lines());
  EXPECT_EQ(0, tw_.GetTime("never"));
  tw_.StartTime("b");
  tw_.StartTime("a");
  // 61001 ms is 1 min 1 s 1 ms, and both running stopwatches get it.
  now_ += 61001;
  tw_.FinishTime("a");
  tw_.FinishTime("b");
  EXPECT_EQ("a\t00:01:01.001\nb\t00:01:01.001\n", Lines());
  tw_.ClearTime("a");
  EXPECT_EQ("a\t00:00:00.000\nb\t00:01:01.001\n", Lines());
  tw_.ClearAll();
  EXPECT_EQ("", Lines());
}

TEST_F(TimeWriterTest, IntervalOverADayAddsOnlyThePartBeyondWholeDays) {
  tw_.StartTime("long");
  now_ += kDay + 3 * 3600000 + 7;
  tw_.FinishTime("long");
  EXPECT_EQ("long\t03:00:00.007\n", Lines());
  // Crossing midnight is no whole day.
  tw_.ClearTime("long");
  // One second before midnight: start and finish fall on different day numbers, yet only 2000 ms
  // are added.
  now_ = 738001 * kDay - 1000;
  tw_.StartTime("long");
  now_ += 2000;
  tw_.FinishTime("long");
  EXPECT_EQ("long\t00:00:02.000\n", Lines());
}

TEST(TimeWriterClock, WallClockRuns) {
  TTimeWriter tw;
  tw.StartTime("x");
  tw.FinishTime("x");
  // Times are fractions of a day, so 1.0 / 24 is one hour.
  EXPECT_LT(tw.GetTime("x"), 1.0 / 24);
}

}  // namespace
}  // namespace server
