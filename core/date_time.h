// Date-times as the runtime keeps them: TDateTime is a double counting days
// since 1899-12-30 00:00, the time of day as the fraction (negative values
// count back, with the time fraction taken by its absolute value). The
// calendar is the proleptic Gregorian one, years 1 to 9999. Formatting and
// parsing never consult the locale. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

using TDateTime = double;

inline constexpr int32_t kMSecsPerDay = 86400000;

[[nodiscard]] bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
[[nodiscard]] int DaysInMonth(int year, int month);

// False (and *out untouched) when the fields are no valid date or time.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime* out);
[[nodiscard]] bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime* out);
// Raise ConvertError on invalid fields.
[[nodiscard]] TDateTime EncodeDate(int year, int month, int day);
[[nodiscard]] TDateTime EncodeTime(int hour, int min, int sec, int msec);
[[nodiscard]] TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec,
                                       int msec);

struct TDateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, min = 0, sec = 0, msec = 0;
  int day_of_week = 0;  // 1 = Sunday .. 7 = Saturday, as the runtime counts
};
// The value is first rounded to whole milliseconds (ties to even). Outside
// years 1..9999 the date fields are 0.
[[nodiscard]] TDateTimeParts DecodeDateTime(TDateTime dt);
void DecodeDate(TDateTime dt, int* year, int* month, int* day);
void DecodeTime(TDateTime dt, int* hour, int* min, int* sec, int* msec);

// The local wall clock (the time zone of the process) and today's date.
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime Date();
// A Unix time (seconds since 1970-01-01 UTC, with fraction) as TDateTime.
[[nodiscard]] TDateTime UnixToDateTime(double unix_seconds);

// The runtime's format patterns: yyyy / yy year, m / mm month (minutes when
// the last letter token was an h), d / dd day, h / hh hour, n / nn minute,
// s / ss second, z (milliseconds without padding) / zzz (three digits); text
// in single or double quotes is copied without the quotes; every other
// character is copied as it is ("." "-" ":" "_" "|" "@" and blanks, digits).
// Tokens longer than two letters are written as the two-letter form.
[[nodiscard]] std::string FormatDateTime(std::string_view pattern, TDateTime dt);

}  // namespace core
