/*
 * Marks the words of a query in a text after widening each one to its known forms. Parsing the
 * query calls back into findAll for those forms, and the finished tree, the text and the loaded
 * tag pairs then go to HighlightText. The stream and C-string calls gather their input and end in
 * the string version.
 */
#include "morphology/highlighter.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "morphology/cp1251_ctype.h"
#include "morphology/highlight.h"
#include "morphology/internal/malloc_copy.h"
#include "morphology/tokenizer.h"

namespace morphology {

void CHighlighter::LoadTagVector(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return;
  }
  in.imbue(locale_cp1251());
  std::string open, close;
  while (in >> open >> close) tagVector.emplace_back(open, close);
}

// The first byte alone picks the dictionary: an English letter sends the word lower-cased to the
// English look-up, and the forms found are upper-cased again. An empty word goes to the Russian
// look-up.
std::set<std::string> CHighlighter::findAll(const std::string& word) const {
  if (!word.empty() && is_eng_alpha(static_cast<unsigned char>(word[0]))) {
    std::set<std::string> forms;
    for (const std::string& form : vocabularies_.findEngAll(LowerCase_win1251(word))) {
      forms.insert(UpperCase_win1251(form));
    }
    return forms;
  }
  return vocabularies_.findRuAll(word);
}

void CHighlighter::Highlight(const std::string& text, std::string& result,
                             const std::string& query) {
  HighlightQuery tree;
  tree.Parse(query, [this](const std::string& word) { return findAll(word); });
  HighlightText(text, tree, tagVector, &result);
}

void CHighlighter::Highlight(std::istream& in, std::ostream& out, const std::string& query) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string result;
  Highlight(text, result, query);
  out.write(result.data(), static_cast<std::streamsize>(result.size()));
}

char* CHighlighter::highlightFile(const char* text, const char* query, unsigned* length) {
  std::string body(text);
  std::string queryText;
  if (query != nullptr) {
    queryText = query;
  } else {
    // For a text of "cat", a line feed and "A cat", lineEnd is 3: the query is "cat" and four
    // bytes are erased, leaving "A cat". Without a line feed the whole text is the query and the
    // body is empty.
    const size_t lineEnd = body.find('\n');
    queryText = body.substr(0, lineEnd);
    body.erase(0, lineEnd == std::string::npos ? body.size() : lineEnd + 1);
  }
  std::string result;
  Highlight(body, result, queryText);
  return internal::MallocCopy(result, length);
}

}  // namespace morphology
