// The system's Windows-1251 character classes as a std::ctype<char> facet,
// for the libraries that hand text to standard or Boost machinery (streams,
// Boost.Regex traits) which would otherwise consult the process locale.
// Letters are those of core/cp1251.h (Latin, Russian, Ё and ё); blanks are
// the classic six; the case maps are UpperCp1251/LowerCp1251. The facet sits
// on the classic locale, so numbers stay locale-free. Thread-safe.
#pragma once

#include <locale>

namespace core {

class Cp1251Ctype : public std::ctype<char> {
 public:
  explicit Cp1251Ctype(size_t refs = 0);

 protected:
  char do_toupper(char c) const override;
  const char* do_toupper(char* low, const char* high) const override;
  char do_tolower(char c) const override;
  const char* do_tolower(char* low, const char* high) const override;
};

// The classic locale with Cp1251Ctype installed; built once.
const std::locale& Cp1251Locale();

}  // namespace core
