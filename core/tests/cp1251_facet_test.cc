/*
 * Holds the ctype facet of the CP1251 locale to the plain classification and case functions of
 * core/cp1251.h, byte by byte, so that stream code and direct calls agree, and checks that the
 * locale leaves number output in the classic form.
 */
#include "core/cp1251_facet.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>

#include "core/cp1251.h"

namespace core {
namespace {

TEST(Cp1251Facet, AgreesWithTheSystemTablesOnAllBytes) {
  const std::locale& loc = Cp1251Locale();
  const auto& ct = std::use_facet<std::ctype<char>>(loc);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const auto c = static_cast<unsigned char>(i);
    const char ch = static_cast<char>(c);
    EXPECT_EQ(ct.is(std::ctype_base::alpha, ch), IsLetterCp1251(c));
    EXPECT_EQ(ct.is(std::ctype_base::digit, ch), c >= '0' && c <= '9');
    EXPECT_EQ(ct.is(std::ctype_base::space, ch), c == ' ' || (c >= '\t' && c <= '\r'));
    EXPECT_EQ(static_cast<unsigned char>(ct.toupper(ch)), UpperCp1251(c));
    EXPECT_EQ(static_cast<unsigned char>(ct.tolower(ch)), LowerCp1251(c));
    EXPECT_EQ(ct.is(std::ctype_base::alnum, ch), IsLetterCp1251(c) || (c >= '0' && c <= '9'));
    // From 0x80 up, all bytes count as graphic but two: 0x98, which the page leaves unassigned,
    // and 0xA0, the no-break space.
    EXPECT_EQ(ct.is(std::ctype_base::graph, ch),
              (c > ' ' && c < 0x7F) || (c >= 0x80 && c != 0x98 && c != 0xA0));
    if (IsLetterCp1251(c)) {
      EXPECT_NE(ct.is(std::ctype_base::upper, ch), ct.is(std::ctype_base::lower, ch));
      EXPECT_EQ(ct.is(std::ctype_base::upper, ch), UpperCp1251(c) == c);
    }
  }
}

TEST(Cp1251Facet, NumbersStayClassic) {
  std::ostringstream out;
  out.imbue(Cp1251Locale());
  // Six significant digits are the stream's default, hence the exponent; the integer below would
  // show a grouping separator.
  out << 1234567.5;
  EXPECT_EQ(out.str(), "1.23457e+06");
  out.str("");
  out << 1234567;
  EXPECT_EQ(out.str(), "1234567");
}

}  // namespace
}  // namespace core
