// Helpers shared by the index tests.
#pragma once

#include <string>
#include <string_view>

namespace idx::testing_util {

// Bytes as upper-case hex pairs separated by spaces: "0A FF".
inline std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace idx::testing_util
