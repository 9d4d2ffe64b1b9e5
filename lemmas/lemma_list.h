// The lemma converter: from the PLM text of one document and its sentence
// table it builds the document's lemma list, a text of tagged sections (the
// sentences with their offsets, every distinct lemma and every distinct word
// form with case code, mark, count and, on request, the paragraph|sentence|
// word position of each occurrence), each line ended by CR LF. Optionally the
// sections are appended to a ".lm" file. Each call stands alone; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lemmas {

struct TMakeLmRequest {
  std::string_view plm;     // PLM text
  std::string_view sts;     // sentence table; empty for none
  std::string_view fn;      // when not empty, sections are appended to its ".lm" file
  std::string_view prefix;  // put after "<" or "</" in every tag
  bool withSents = false;   // compute and write positions
  bool simple = false;      // ignore indented lines altogether
};

// Longest prefix a caller may pass.
inline constexpr size_t kMaxPrefixLength = 255;

// The sections of the lemma list. Throws core::Exception (or a descendant)
// when a sentence number or, with positions, a token offset is not an
// integer, when the prefix is too long, or when the ".lm" file cannot be read
// or replaced; the file is then left as it was.
std::string MakeLemmaList(const TMakeLmRequest& request);

// The ".lm" file a call with fn appends to: fn with the extension of its last
// path component replaced (or added).
std::string LemmaFileName(std::string_view fn);

}  // namespace lemmas
