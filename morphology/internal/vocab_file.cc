/*
 * Loads word lists in two steps: the file as raw bytes, then the text cut into words, with no
 * decoding in between. A file that cannot be opened leaves the caller's bytes unchanged.
 */
#include "morphology/internal/vocab_file.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace morphology::internal {

bool ReadVocabFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << '\n';
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsAsciiSpace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t begin = i;
    while (i < text.size() && !IsAsciiSpace(static_cast<unsigned char>(text[i]))) ++i;
    // With "a b " the last round skips the closing space, finds begin and i both at 4 and adds no
    // empty word.
    if (i > begin) words.emplace_back(text.substr(begin, i - begin));
  }
  return words;
}

}  // namespace morphology::internal
