// Reading of the small hand-written vocabularies of the morphology library:
// whole files as raw bytes, and the whitespace-separated words several of
// them consist of. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morphology::internal {

// Reads the whole file as bytes. On failure writes "Error opening file: " and
// the path to the error stream and returns false.
bool ReadVocabFile(const std::string& path, std::string& bytes);

// The words of a text separated by ASCII white space (space, tab, line feed,
// vertical tab, form feed, carriage return), in order.
std::vector<std::string> SplitWords(std::string_view text);

inline bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace morphology::internal
