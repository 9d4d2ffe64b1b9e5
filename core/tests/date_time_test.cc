/*
 * Checks the conversion of calendar fields to a day number and back, and the text made from it by
 * a pattern. The whole part of the number counts days from 30 December 1899, and the fraction is
 * the time of day. Fields out of range are refused when encoding, while decoding accepts a number
 * of whatever size and answers with zero fields when it lies outside the calendar.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"

namespace core {
namespace {

TEST(DateTimeTest, DayNumbersOfKnownDates) {
  // Day 0 is 30 December 1899, so 1 January 1900, two days on, is 2, and the day before the start
  // is -1. The rows for the years 1 and 9999 are the two ends of the accepted range.
  struct Case {
    int y, m, d;
    double days;
  } cases[] = {
      {1899, 12, 30, 0},   {1900, 1, 1, 2},         {1899, 12, 29, -1},
      {2000, 1, 1, 36526}, {2015, 3, 7, 42070},     {2017, 10, 10, 43018},
      {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {2020, 2, 29, 43890},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(c.days, EncodeDate(c.y, c.m, c.d));
    int y, m, d;
    DecodeDate(c.days, &y, &m, &d);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.m, m);
    EXPECT_EQ(c.d, d);
  }
}

TEST(DateTimeTest, InvalidFieldsAreRefused) {
  // Each row breaks one field only. 2100 is no leap year, being divisible by 100 but not by 400,
  // whereas 29 February 2000 is accepted below.
  struct Case {
    int y, m, d, h, n, s, ms;
  } cases[] = {
      {2015, 2, 29, 0, 0, 0, 0}, {2100, 2, 29, 0, 0, 0, 0},   {2015, 13, 1, 0, 0, 0, 0},
      {2015, 0, 1, 0, 0, 0, 0},  {0, 1, 1, 0, 0, 0, 0},       {10000, 1, 1, 0, 0, 0, 0},
      {2015, 4, 31, 0, 0, 0, 0}, {2015, 1, 1, 24, 0, 0, 0},   {2015, 1, 1, 0, 60, 0, 0},
      {2015, 1, 1, 0, 0, 60, 0}, {2015, 1, 1, 0, 0, 0, 1000}, {2015, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d) + " " +
                 std::to_string(c.h) + ":" + std::to_string(c.n) + ":" + std::to_string(c.s) + "." +
                 std::to_string(c.ms));
    EXPECT_THROW((void)EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), ConvertError);
  }
  // The 7 shows whether a refused date writes to the output: it must come back unchanged.
  TDateTime untouched = 7;
  EXPECT_FALSE(TryEncodeDate(2015, 2, 29, &untouched));
  EXPECT_EQ(7, untouched);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, &untouched));
}

TEST(DateTimeTest, FormatPatternsOfTheSystem) {
  // Month, day, minute, second and milliseconds are all short of their full width, so that padded
  // and unpadded patterns give different text.
  const TDateTime dt = EncodeDateTime(2015, 3, 7, 14, 5, 9, 42);
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2015-03-07 14:05:09"},
      {"dd.mm.yyyy", "07.03.2015"},
      {"dd.mm.yyyy hh:nn:ss", "07.03.2015 14:05:09"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2015-03-07 14:05:09.042"},
      {"yyyy-mm-dd hh:nn:ss.z", "2015-03-07 14:05:09.42"},
      {"hh:nn:ss.zzz", "14:05:09.042"},
      {"hh:mm:ss.zzz", "14:05:09.042"},  // mm after hh means minutes
      {"yyyy.mm.dd hh:mm", "2015.03.07 14:05"},
      {"yyyy.mm.dd hh:00:00", "2015.03.07 14:00:00"},
      {"yyyy.mm", "2015.03"},
      {"yyyy.mm.dd hh", "2015.03.07 14"},
      {"yyyymmdd", "20150307"},
      {"yymmdd_hhnnss_zzz", "150307_140509_042"},
      {"yyyymmdd_hhnnss.zzz", "20150307_140509.042"},
      {"yyyymmdd|hhnnsszzz", "20150307|140509042"},
      {"ddhhnnsszzz", "07140509042"},
      {"dd", "07"},
      {"d.m.yy h:n:s", "7.3.15 14:5:9"},
      {"'at' hh \"h\"", "at 14 h"},
      {"YYYY-MM-DD", "2015-03-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.want, FormatDateTime(c.pattern, dt));
  }
}

TEST(DateTimeTest, TimeFractionRoundsToMilliseconds) {
  // 0.1 ms short of a minute rounds up to the whole minute.
  const TDateTime dt = EncodeDate(2020, 12, 31) + (86400000.0 - 0.4) / kMSecsPerDay;
  // The time is 86399999.6 ms into the day, which rounds to 86400000, a whole day. The carry has
  // to reach the date too, here through day, month and year; rounding the time alone would give
  // hour 24 or the old date.
  EXPECT_EQ("2021-01-01 00:00:00.000", FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt));
  const TDateTimeParts p = DecodeDateTime(EncodeDateTime(2024, 5, 19, 23, 59, 59, 999));
  EXPECT_EQ(2024, p.year);
  EXPECT_EQ(999, p.msec);
  EXPECT_EQ(1, p.day_of_week);  // a Sunday
  // Values far outside the calendar decode to zero fields, without failing.
  EXPECT_EQ(0, DecodeDateTime(1e300).year);
  // NaN fails every ordered comparison, so a range check can miss it where it catches a merely
  // huge value.
  EXPECT_EQ(0, DecodeDateTime(NAN).year);
  EXPECT_EQ("00.00.0000", FormatDateTime("dd.mm.yyyy", 1e12));
}

TEST(DateTimeTest, NowIsTodayInLocalTime) {
  const TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2024, 1, 1));
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
  // Date() is the midnight that starts the current day, so Now() lies less than one day after it.
  EXPECT_LE(Date(), now);
  EXPECT_GT(Date() + 1, now);
}

}  // namespace
}  // namespace core
