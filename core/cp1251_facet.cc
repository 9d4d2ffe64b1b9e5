#include "core/cp1251_facet.h"

#include <array>

#include "core/cp1251.h"

namespace core {

namespace {

using Mask = std::ctype_base::mask;

std::array<Mask, 256> MakeTable() {
  std::array<Mask, 256> table{};
  const Mask* classic = std::ctype<char>::classic_table();
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    Mask m = i < 128 ? classic[i] : Mask(0);
    if (i >= 128) {
      // Only primitive classes are set: the library derives graph and alnum
      // from them (its graph mask holds the alpha and digit bits).
      if (IsLetterCp1251(c)) {
        m |= std::ctype_base::alpha | std::ctype_base::print;
        m |= UpperCp1251(c) == c && LowerCp1251(c) != c ? std::ctype_base::upper
                                                        : std::ctype_base::lower;
      } else if (c != 0x98) {
        // Punctuation, signs and the no-break space of the code page.
        m |= std::ctype_base::print;
        if (c != 0xA0) m |= std::ctype_base::punct;
      }
    }
    table[static_cast<size_t>(i)] = m;
  }
  return table;
}

const std::array<Mask, 256>& Table() {
  static const std::array<Mask, 256> table = MakeTable();
  return table;
}

}  // namespace

Cp1251Ctype::Cp1251Ctype(size_t refs) : std::ctype<char>(Table().data(), false, refs) {}

char Cp1251Ctype::do_toupper(char c) const {
  return static_cast<char>(UpperCp1251(static_cast<unsigned char>(c)));
}

const char* Cp1251Ctype::do_toupper(char* low, const char* high) const {
  for (; low < high; ++low) *low = do_toupper(*low);
  return high;
}

char Cp1251Ctype::do_tolower(char c) const {
  return static_cast<char>(LowerCp1251(static_cast<unsigned char>(c)));
}

const char* Cp1251Ctype::do_tolower(char* low, const char* high) const {
  for (; low < high; ++low) *low = do_tolower(*low);
  return high;
}

const std::locale& Cp1251Locale() {
  static const std::locale locale(std::locale::classic(), new Cp1251Ctype);
  return locale;
}

}  // namespace core
