/*
 * Checks the conversions between numbers and text, and the rounding that goes with them. The Try
 * functions report bad input by returning false, while StrToFloat and StrToInt raise ConvertError
 * with the text quoted in the message. Most tests walk a table of cases; one compares
 * TryStrToFloat with std::from_chars over fixed and random decimals. Values are long double, so a
 * literal without the L suffix brings in the rounding error of a double on purpose.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace core {
namespace {

TEST(NumberTextTest, FloatToStrGeneralFifteenDigits) {
  // At most 15 significant digits are kept, so the 16 digits of 1234567890123456 end in a rounded
  // 6. Exponent form starts at 1E15 and below 0.0001. The smallest and largest values are those of
  // the 80-bit extended format, so these rows depend on the platform's long double.
  struct Case {
    long double v;
    const char* want;
  } cases[] = {
      {0.5L, "0.5"},
      {1, "1"},
      {-1, "-1"},
      {0, "0"},
      {100, "100"},
      {0.1, "0.1"},  // the double 0.1 rounds back to 0.1 at 15 digits
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.0001L, "0.0001"},
      {0.00001L, "1E-5"},
      {0.000015L, "1.5E-5"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {1.5e20L, "1.5E20"},
      {-2.25L, "-2.25"},
      {0.45L, "0.45"},
      {99.99L, "99.99"},
      {-std::numeric_limits<long double>::denorm_min(), "-3.64519953188247E-4951"},
      {std::numeric_limits<long double>::max(), "1.18973149535723E4932"},
      {-1e-4L, "-0.0001"},
      {-123456.789L, "-123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FloatToStr(c.v));
  }
}

TEST(NumberTextTest, StrToFloatSyntax) {
  // The whole text must be a number with the given separator. Spaces around it are accepted but a
  // tab is not, and an exponent without digits or a value out of range is refused.
  struct Case {
    const char* text;
    char sep;
    bool ok;
    long double want;
  } cases[] = {
      {"1.5", '.', true, 1.5L},      {"1,5", ',', true, 1.5L},
      {"1,5", '.', false, 0},        {" -2.25 ", '.', true, -2.25L},
      {"+3", '.', true, 3},          {"1e3", '.', true, 1000},
      {"1.5E-2", '.', true, 0.015L}, {".5", '.', true, 0.5L},
      {"5.", '.', true, 5},          {"", '.', false, 0},
      {"abc", '.', false, 0},        {"1.2.3", '.', false, 0},
      {"1e", '.', false, 0},         {"--1", '.', false, 0},
      {"1 000", '.', false, 0},      {".", '.', false, 0},
      {"1e99999", '.', false, 0},    {"0x10", '.', false, 0},
      {"nan", '.', false, 0},        {"1\t", '.', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " sep " + c.sep);
    // A marker value that shows a failed conversion leaves the output untouched.
    long double v = -123;
    EXPECT_EQ(c.ok, TryStrToFloat(c.text, &v, c.sep));
    if (c.ok) {
      EXPECT_EQ(c.want, v);
    } else {
      EXPECT_EQ(-123, v);
    }
  }
  EXPECT_THROW((void)StrToFloat("abc"), ConvertError);
  try {
    (void)StrToFloat("x1");
  } catch (const ConvertError& e) {
    EXPECT_STREQ("'x1' is not a valid floating point value", e.what());
  }
}

// Short plain decimals take a quicker road than the others; it must give
// the very value the parse of the normalised text gives, at the rounding
// boundaries, at 19 and 20 digits, and over random digits and separators.
TEST(NumberTextTest, PlainDecimalsAsTheParseGivesThem) {
  // The reference result. std::from_chars knows just the point and refuses a leading plus, so the
  // separator is replaced and the plus skipped first; the text must be used up to its end.
  auto parsed = [](std::string text, char sep, long double* v) {
    for (char& c : text)
      if (c == sep) c = '.';
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(first, text.data() + text.size(), *v);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
  };
  // Picked for the edges: negative zero, 19 digits, and 18446744073709551615, the largest unsigned
  // 64-bit value with 20 digits.
  std::vector<std::pair<std::string, char>> texts = {
      {"0", '.'},
      {"-0", '.'},
      {"-0.0", '.'},
      {"+7", '.'},
      {"0.8125", '.'},
      {"2.675", '.'},
      {"0.1", '.'},
      {"0,3", ','},
      {"1.005", '.'},
      {"0.125", '.'},
      {"9999999999999999999", '.'},
      {"18446744073709551615", '.'},
      {"0.0000000000000000001", '.'},
      {"1.000000000000000001", '.'},
      {"123456789.0123456789", '.'},
      {"-42,125", ','},
      {"007.50", '.'},
  };
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937_64 rng(91);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 21);
    std::string t = rng() % 3 == 0 ? "-" : rng() % 7 == 0 ? "+" : "";
    // Ranges from 0 to digits. With 5 digits, 2 puts the separator after the second digit, while 0
    // and 5 give a whole number without one.
    const int sep_at = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
    const char sep = rng() % 4 == 0 ? ',' : '.';
    for (int d = 0; d < digits; ++d) {
      if (d == sep_at && d > 0) t += sep;
      t += static_cast<char>('0' + rng() % 10);
    }
    texts.emplace_back(t, sep);
  }
  for (const auto& [text, sep] : texts) {
    SCOPED_TRACE(text);
    long double want = 0, got = -123;
    ASSERT_TRUE(parsed(text, sep, &want));
    ASSERT_TRUE(TryStrToFloat(text, &got, sep));
    EXPECT_EQ(want, got);
    // Needed because -0 and 0 compare equal.
    EXPECT_EQ(std::signbit(want), std::signbit(got));
  }
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values beyond the int64 range
// stop at its limits.
TEST(NumberTextTest, RoundingTiesToEven) {
  struct Case {
    long double v;
    int64_t want;
  } cases[] = {{2.5L, 2}, {3.5L, 4},    {-2.5L, -2}, {-3.5L, -4},        {0.5L, 0},
               {1.5L, 2}, {2.4999L, 2}, {-0.4L, 0},  {1e30L, INT64_MAX}, {-1e30L, INT64_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.v));
    EXPECT_EQ(c.want, Round(c.v));
  }
  // The digit is a power of ten: -2 rounds to hundredths, and 2 to hundreds, so 12345 becomes
  // 12300. 0.125 and 0.375 are exact in binary and so are true ties, going to the even 0.12 and
  // 0.38.
  struct ToCase {
    long double v;
    int digit;
    const char* want;
  } to_cases[] = {
      {0.125L, -2, "0.12"}, {0.375L, -2, "0.38"}, {1.005, -2, "1"},  // the double is below the tie
      {0.456L, -2, "0.46"}, {12345, 2, "12300"},  {0.99L, -1, "1"},
      {2.675, -2, "2.67"},  // the double is just below 2.675
  };
  for (const ToCase& c : to_cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FloatToStr(RoundTo(c.v, c.digit)));
  }
}

}  // namespace
}  // namespace core

namespace core {
namespace {

TEST(NumberTextTest, IntegerSyntax) {
  // Leading spaces are accepted but trailing ones are not, unlike in the floating point
  // conversion. The last two rows are the int64 maximum and one above it.
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"-7", true, -7},
      {"+7", true, 7},
      {"  42", true, 42},
      {"42 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"++1", false, 0},
      {"1.5", false, 0},
      {"0x10", false, 0},
      {"12a", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  // One above the int32 maximum: StrToInt keeps to 32 bits although the value would fit in an
  // int64.
  EXPECT_THROW((void)StrToInt("2147483648"), ConvertError);
  try {
    (void)StrToInt("x1");
    ADD_FAILURE();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

}  // namespace
}  // namespace core
