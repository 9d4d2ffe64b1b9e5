// Copies and blank runs of the few bytes a text line's fields take, in
// pieces that may overlap instead of a call of the library's copy (the PLM
// and pre-index writers make several for every line of a text), and the
// two-digit table their numbers are written from. Each touches exactly the
// bytes it names.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace core {

// "00" to "99", two bytes each.
inline constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n > 32) {
    std::memcpy(dst, src, n);
  } else if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

inline void FillBlanks(char* dst, size_t n) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (n > 32) {
    std::memset(dst, ' ', n);
  } else if (n >= 16) {
    std::memcpy(dst, kBlanks, 16);
    std::memcpy(dst + n - 16, kBlanks, 16);
  } else if (n >= 8) {
    std::memcpy(dst, kBlanks, 8);
    std::memcpy(dst + n - 8, kBlanks, 8);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = ' ';
  }
}

}  // namespace core
