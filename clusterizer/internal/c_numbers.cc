/*
 * Finds the longest numeric prefix of a text by hand: the integer reader accumulates it in 64 bits
 * and clamps, while the float reader only marks its bounds and leaves the conversion to
 * from_chars.
 */
#include "clusterizer/internal/c_numbers.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace clusterizer::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsCSpace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

int32_t AtoiPrefix(std::string_view s) {
  size_t i = SkipSpace(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    value = value * 10 + (s[i] - '0');
    // Clamping after each digit keeps value * 10 inside 64 bits however long the run is. The limit
    // is 2147483648, one above the largest positive result, because the negative side reaches it.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value >= kLimit ? kLimit - 1 : value);
}

double AtofPrefix(std::string_view s) {
  size_t i = SkipSpace(s);
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // An exponent counts only with a digit: "2e+" reads as 2, since i stays before the "e".
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  // from_chars takes no "+" sign.
  size_t from = start;
  if (s[from] == '+') ++from;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + i, value);
  (void)ptr;
  if (ec != std::errc()) return 0.0;
  return value;
}

}  // namespace clusterizer::internal
