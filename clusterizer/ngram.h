// N-gram codes of the clusterizer: the first three bytes of an n-gram packed
// into an unsigned 32-bit code (first byte in bits 31-24, the low byte always
// 0), the upper-casing the n-grams are taken after, and the n-grams of one
// text. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clusterizer {

// 0 for an empty string; bytes past the third do not count.
uint32_t NgramEncode(std::string_view ngram);
// The three bytes of a code, zero bytes included.
std::string NgramDecode(uint32_t code);

// Upper-cases CP1251 text in place with the system's own table (Latin and
// Russian letters), whatever the process locale.
void toupper(std::string& text);

// One code per start position s while s + (n - 1) * (offset + 1) is inside
// the text: the n bytes at s, s + offset + 1, s + 2 * (offset + 1) ... An n
// below 1 gives nothing; a negative offset counts as 0.
std::vector<uint32_t> getNgrams(std::string_view text, int32_t n, int32_t offset);
// The same, appended to out (for callers that reuse one vector).
void AppendNgrams(std::string_view text, int32_t n, int32_t offset, std::vector<uint32_t>& out);

}  // namespace clusterizer
