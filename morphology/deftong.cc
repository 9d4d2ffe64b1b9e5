/*
 * Splits a grammar-table line at blanks into its leading tokens and a list of grammemes, and
 * prints the result. Case, number and gender are recognised by comparing CP1251 bytes, so the line
 * must still be in that encoding.
 */
#include "morphology/deftong.h"

#include <ostream>

namespace morphology {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Grammeme names in CP1251.
const char* const kCases[] = {"\xE8\xEC", "\xF0\xE4", "\xE4\xF2",
                              "\xE2\xED", "\xF2\xE2", "\xEF\xF0"};
const char* const kNumbers[] = {"\xE5\xE4", "\xEC\xED"};
const char* const kGenders[] = {"\xEC\xF0", "\xE6\xF0", "\xF1\xF0"};

template <size_t N>
bool OneOf(const std::string& s, const char* const (&names)[N]) {
  for (const char* n : names) {
    if (s == n) return true;
  }
  return false;
}

}  // namespace

// A line that ends early leaves the remaining fields empty, as each loop tests p < n before
// reading.
SDeftong ParseDeftongLine(const std::string& line) {
  SDeftong d;
  size_t p = 0;
  const size_t n = line.size();
  while (p < n && !IsBlank(line[p])) d.code.push_back(line[p++]);
  while (p < n && IsBlank(line[p])) ++p;
  while (p < n && !IsBlank(line[p])) ++p;  // the second token is not used
  while (p < n && IsBlank(line[p])) ++p;
  while (p < n && !IsBlank(line[p])) d.partOfSpeech.push_back(line[p++]);
  while (p < n && IsBlank(line[p])) ++p;
  while (p < n) {
    // Each pass consumes one delimiter at most, so "a, b" yields "a", an empty grammeme and "b".
    std::string g;
    while (p < n && line[p] != ',' && !IsBlank(line[p])) g.push_back(line[p++]);
    if (p < n) ++p;  // one delimiter
    if (OneOf(g, kGenders)) d.gramGender = g;
    if (OneOf(g, kNumbers)) d.gramNumber = g;
    if (OneOf(g, kCases)) d.gramCase = g;
    // Moved last, because the comparisons above still read g. Unrecognised grammemes are kept here
    // too.
    d.grammemes.insert(std::move(g));
  }
  return d;
}

std::ostream& operator<<(std::ostream& os, const SDeftong& d) {
  const std::string text =
      d.code + " " + d.partOfSpeech + " " + d.gramGender + ";" + d.gramCase + ";" + d.gramNumber;
  return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace morphology
