/*
 * Cuts a text into weighted fragments in one left-to-right pass, each round taking a plain run and
 * then a bracketed phrase with its weight.
 */
#include "clusterizer/internal/fragments.h"

#include <algorithm>

#include "clusterizer/internal/c_numbers.h"

namespace clusterizer::internal {

void ParseWeightedFragments(const std::string& text, core::TFragmentList& list) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t plain = i;
    while (i < n && text[i] != '(') ++i;
    if (i > plain) list.Add(text.substr(plain, i - plain), 1.0);
    if (i >= n) break;
    ++i;  // "("
    const size_t inner = i;
    while (i < n && text[i] != ')') ++i;
    if (i == inner) continue;  // "()": the ")" opens the next plain run
    std::string phrase = text.substr(inner, i - inner);
    i = std::min(n, i + 2);  // ")" and the separator after it
    const size_t weightStart = i;
    while (i < n && !IsCSpace(static_cast<unsigned char>(text[i])) && text[i] != '(') ++i;
    const std::string_view weight(text.data() + weightStart, i - weightStart);
    // One white-space byte after the weight is consumed, but a "(" stays for the next round: in
    // "(a) (b) 2" the weight of a is empty, so only b is added.
    if (i < n && text[i] != '(') ++i;
    if (!weight.empty()) list.Add(std::move(phrase), AtofPrefix(weight));
  }
}

}  // namespace clusterizer::internal
