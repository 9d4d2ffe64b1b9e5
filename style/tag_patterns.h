// The tag patterns of the text-style classifier: weighted regular
// expressions under names, matched against a document's source text with
// its scripts, style blocks and tags removed. Every name becomes a feature
// (its hit count) and every name with hits a pair of header lines plus an
// entry of the summary line.
//
// Pattern file "patterns.txt": records of a name (one word), a whole weight
// and, on the rest of that line, a Perl regular expression. Expressions run
// on Boost.Regex with the system's Windows-1251 character classes imbued
// into the traits (core/cp1251_facet.h), never the process locale, and with
// Boost's complexity limit per pattern. Not thread-safe per list.
#pragma once

#include <boost/regex.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "style/features.h"

namespace style {

struct CTagPattern {
  std::string name;
  double weight = 0;
  std::string expression;
  boost::regex regex;
};

// One entry of the summary line, ordered by position alone.
struct SBlock {
  std::string name;
  int32_t position = 0;  // from the start of the name's last hit to the end of the text
  int32_t number = 0;
  double level = 0;
  bool operator<(const SBlock& other) const { return position < other.position; }
};

// A Perl expression compiled over the Windows-1251 classes; throws
// boost::regex_error when it is not valid.
boost::regex CompileCp1251(const std::string& expression);

// Appends the records of the pattern file. "Error opening file: <path>"
// when it cannot be read (false, list unchanged); a weight that is not a
// whole number ends the reading with a message (false). Throws
// boost::regex_error for an expression that does not compile.
bool LoadPatterns(const std::string& path, std::vector<CTagPattern>& patterns);

// Removes the first script block, then the first style block (from the
// first opening tag to the last closing one), then every tag, each replaced
// by one space; the same result as replacing every match of
// "(<script[^>]*>.*</script[^>]*>)", "(<style[^>]*>.*</style[^>]*>)" and
// "(<[^>]*>)" with Perl defaults, in one linear pass each.
std::string StripMarkup(std::string_view text);

// Cuts the text to maxLength bytes (0: no limit; a warning when cut),
// strips it, matches every pattern, adds one feature per pattern name and
// appends the tag lines and the summary line to header.
void processTxt(std::string_view text, uint32_t maxLength, const std::vector<CTagPattern>& patterns,
                FeatureMap& features, std::string& header);

// Default stream notation of a double (six significant digits), locale-free.
std::string FormatDouble(double value);

}  // namespace style
