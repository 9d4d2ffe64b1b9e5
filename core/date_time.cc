/*
 * Converts between calendar fields and TDateTime, a double that counts days from 1899-12-30 with
 * the time of day as its fraction. Both directions pass through a day count from 1970-01-01, moved
 * by kEpochShift. DecodeDateTime does the splitting for DecodeDate, DecodeTime and FormatDateTime,
 * so the three share its rounding and range rules. Before the epoch the fraction still counts
 * forward from midnight, and EncodeDateTime and DecodeDateTime have to agree on that.
 */
#include "core/date_time.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "core/errors.h"

namespace core {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's formula).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days: without them the last day of a cycle, 146096, would
  // give year 400; with them (146096 - 100 + 4 - 1) / 365 is 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochShift = -25569;

// Pads with zeros but never cuts: 7 with width 2 gives 07, and 123 stays 123.
void AppendNumber(std::string* out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out->append(width - digits.size(), '0');
  *out += digits;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime* out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  *out = static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochShift);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime* out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  *out = (((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, &r)) throw ConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, &r))
    throw ConvertError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before the epoch the time is subtracted, as decoding drops the sign of the fraction:
  // 1899-12-29 06:00 is -1 - 0.25 = -1.25, not -0.75.
  return d >= 0 ? d + t : d - t;
}

TDateTimeParts DecodeDateTime(TDateTime dt) {
  TDateTimeParts p;
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) return p;  // beyond year 9999
  // Rounding comes before the split so that it can carry into the day: 0.999999999 becomes
  // 86400000 ms, which is day 1 at 00:00.
  const double ms = std::nearbyint(dt * kMSecsPerDay);      // ties to even
  const auto total = static_cast<int64_t>(ms);
  const int64_t days = total / kMSecsPerDay;  // toward zero, as the runtime
  int64_t time = total % kMSecsPerDay;
  if (time < 0) time = -time;
  p.hour = static_cast<int>(time / 3600000);
  p.min = static_cast<int>(time / 60000 % 60);
  p.sec = static_cast<int>(time / 1000 % 60);
  p.msec = static_cast<int>(time % 1000);
  const int64_t unix_days = days + kEpochShift;
  CivilFromDays(unix_days, &p.year, &p.month, &p.day);
  // The limit above still lets through some years outside 1-9999; they return a zero date but keep
  // the time fields.
  if (p.year < 1 || p.year > 9999) {
    p.year = p.month = p.day = 0;
    return p;
  }
  // 1970-01-01 was a Thursday (5 in the 1 = Sunday count).
  p.day_of_week = static_cast<int>(((unix_days + 4) % 7 + 7) % 7) + 1;
  return p;
}

void DecodeDate(TDateTime dt, int* year, int* month, int* day) {
  const TDateTimeParts p = DecodeDateTime(dt);
  *year = p.year;
  *month = p.month;
  *day = p.day;
}

void DecodeTime(TDateTime dt, int* hour, int* min, int* sec, int* msec) {
  const TDateTimeParts p = DecodeDateTime(dt);
  *hour = p.hour;
  *min = p.min;
  *sec = p.sec;
  *msec = p.msec;
}

TDateTime UnixToDateTime(double unix_seconds) {
  return unix_seconds / 86400.0 - static_cast<double>(kEpochShift);
}

TDateTime Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  std::tm local;
  const time_t t = tv.tv_sec;
  localtime_r(&t, &local);
  // tm_gmtoff is the offset from UTC in seconds, so the sum is local time; the integer division
  // cuts to whole milliseconds.
  const double secs = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) +
                      static_cast<double>(tv.tv_usec / 1000) / 1000.0;
  return UnixToDateTime(secs);
}

TDateTime Date() { return std::floor(Now()); }

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  std::string out;
  out.reserve(pattern.size() + 8);
  char last_token = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // Quoted text is copied without its quotes; an unclosed quote runs to the end of the pattern.
    if (c == '\'' || c == '"') {
      size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    char token = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    size_t count = 1;
    while (i + count < pattern.size() &&
           (pattern[i + count] == c || pattern[i + count] == (c >= 'a' ? c - 32 : c + 32)) &&
           token >= 'A' && token <= 'Z')
      ++count;
    if (token >= 'A' && token <= 'Z') {
      // M means minutes when the last letter token was H. Separators and quoted text do not reset
      // that, so hh:mm gives hours and minutes.
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    const int width = count >= 2 ? 2 : 1;
    switch (token) {
      case 'Y':
        // One or two letters give 2005 as 05, three or more as 2005.
        if (count <= 2)
          AppendNumber(&out, p.year % 100, 2);
        else
          AppendNumber(&out, p.year, 4);
        break;
      case 'M':
        AppendNumber(&out, p.month, width);
        break;
      case 'D':
        AppendNumber(&out, p.day, width);
        break;
      case 'H':
        AppendNumber(&out, p.hour, width);
        break;
      case 'N':
        AppendNumber(&out, p.min, width);
        break;
      case 'S':
        AppendNumber(&out, p.sec, width);
        break;
      case 'Z':
        // A value of 7 prints as 7 for z or zz and as 007 for longer runs.
        AppendNumber(&out, p.msec, count <= 2 ? 1 : 3);
        break;
      default:
        // Separators and letters with no meaning here are copied as written.
        out.append(pattern.substr(i, count));
        break;
    }
    i += count;
  }
  return out;
}

}  // namespace core
