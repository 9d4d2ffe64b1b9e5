// CHighlighter: the engine's highlighting. It holds the mark-up pairs
// ("etc/highlight_tags.txt") and marks in a text every form of the words and
// phrases of a query, the forms coming from the engine's dictionaries. It
// refers to the engine's vocabulary manager, which must outlive it; each call
// builds and frees its own query tree, so calls change nothing but their
// results.
#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "morphology/vocabulary_manager.h"

namespace morphology {

class CHighlighter {
 public:
  explicit CHighlighter(const CVocabularyManager& vocabularies) : vocabularies_(vocabularies) {}
  CHighlighter(const CHighlighter&) = delete;
  CHighlighter& operator=(const CHighlighter&) = delete;

  // Appends the pairs of a tag file ("open close" per line).
  void LoadTagVector(const std::string& path);
  // All forms of an upper-cased word, upper-cased.
  std::set<std::string> findAll(const std::string& word) const;
  void Highlight(std::istream& in, std::ostream& out, const std::string& query);
  void Highlight(const std::string& text, std::string& result, const std::string& query);
  // A malloc'ed zero-terminated marked copy of text (the caller frees it);
  // a null query means the first line of text is the query.
  char* highlightFile(const char* text, const char* query, unsigned* length);

  // Mark-up pairs by tag number.
  std::vector<std::pair<std::string, std::string>> tagVector;

 private:
  const CVocabularyManager& vocabularies_;
};

}  // namespace morphology
