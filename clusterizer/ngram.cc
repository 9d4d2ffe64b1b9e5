/*
 * Packs the leading bytes of n-grams into integer codes and unpacks them, working on single CP1251
 * bytes. AppendNgrams slides a window with optional gaps over the text, and getNgrams wraps it
 * with a fresh vector. Neither changes case, so text that should match regardless of case goes
 * through toupper first.
 */
#include "clusterizer/ngram.h"

#include <algorithm>

#include "core/cp1251.h"

namespace clusterizer {

uint32_t NgramEncode(std::string_view ngram) {
  uint32_t code = 0;
  const size_t n = std::min<size_t>(ngram.size(), 3);
  for (size_t k = 0; k < n; ++k)
    code |= uint32_t{static_cast<unsigned char>(ngram[k])} << (24 - 8 * k);
  return code;
}

std::string NgramDecode(uint32_t code) {
  return std::string{static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF),
                     static_cast<char>((code >> 8) & 0xFF)};
}

void toupper(std::string& text) {
  for (char& c : text) c = static_cast<char>(core::UpperCp1251(static_cast<unsigned char>(c)));
}

void AppendNgrams(std::string_view text, int32_t n, int32_t offset, std::vector<uint32_t>& out) {
  if (n < 1) return;
  const uint64_t stride = static_cast<uint64_t>(std::max(offset, 0)) + 1;
  const uint64_t span = static_cast<uint64_t>(n - 1) * stride;  // last byte's distance from s
  // Without this return the unsigned subtraction below would wrap.
  if (span >= text.size()) return;
  // Ten bytes with n = 3 and offset = 1 give a stride of 2 and a span of 4, so 6 starts, the last
  // reading bytes 5, 7 and 9.
  const size_t starts = text.size() - static_cast<size_t>(span);
  // Only the first three bytes reach the code.
  const int kept = std::min(n, 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  out.reserve(out.size() + starts);
  for (size_t s = 0; s < starts; ++s) {
    uint32_t code = uint32_t{bytes[s]} << 24;
    if (kept > 1) code |= uint32_t{bytes[s + stride]} << 16;
    if (kept > 2) code |= uint32_t{bytes[s + 2 * stride]} << 8;
    out.push_back(code);
  }
}

std::vector<uint32_t> getNgrams(std::string_view text, int32_t n, int32_t offset) {
  std::vector<uint32_t> out;
  AppendNgrams(text, n, offset, out);
  return out;
}

}  // namespace clusterizer
