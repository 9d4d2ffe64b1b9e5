/*
 * Turns a document's text into hit counts and header lines by running named, weighted regular
 * expressions over it. LoadPatterns fills the list, compiling each expression through
 * CompileCp1251; processTxt cuts the text, passes it through StripMarkup and gathers one TagStat
 * per name, shared by the patterns under that name. Features and header lines are both written
 * from that one sorted map, so feature indices depend on the names and the size of the feature map
 * on entry, not on the text.
 */
#include "style/tag_patterns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "core/cp1251_facet.h"
#include "core/file_util.h"

namespace style {

namespace {

// The same set that ">>" skips in the classic locale, so LoadPatterns splits fields and trims the
// expression by one rule.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct TagStat {
  int32_t position = 0;
  int32_t count = 0;
  double weightSum = 0;
};

// The one block "<open...>" ... "</close...>" of a greedy dot-all match: from
// the first opening tag that has a ">" to the last closing tag with a ">"
// after that. Replaces that block of text by one space, in place.
void RemoveBlock(std::string& text, std::string_view open, std::string_view close) {
  const size_t start = text.find(open);
  if (start == std::string::npos) return;
  const size_t openEnd = text.find('>', start + open.size());
  if (openEnd == std::string::npos) return;
  const size_t lastGt = text.rfind('>');
  // The last closing tag that still has a ">" after its name.
  size_t closing = std::string::npos;
  for (size_t at = text.rfind(close); at != std::string::npos && at > openEnd;
       at = at == 0 ? std::string::npos : text.rfind(close, at - 1)) {
    // A closing name with no ">" after it can't end the block, so the loop steps back to an
    // earlier one. Passing this test also means the find for end succeeds.
    if (at + close.size() <= lastGt) {
      closing = at;
      break;
    }
  }
  if (closing == std::string::npos) return;
  const size_t end = text.find('>', closing + close.size());
  // In "<script>a</script>b<script>c</script>" the b between the blocks goes too, leaving one
  // space.
  text.replace(start, end + 1 - start, " ");
}

std::string RemoveTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no later "<" can close either
    out.append(text.substr(pos, lt - pos));
    out.push_back(' ');
    pos = gt + 1;
  }
  // Also carries over a "<" that is never closed: "a<b>c<d" gives "a c<d".
  out.append(text.substr(pos));
  return out;
}

}  // namespace

boost::regex CompileCp1251(const std::string& expression) {
  boost::regex re;
  // imbue discards a compiled expression, and assign resolves classes through the imbued traits,
  // so the locale must come first.
  re.imbue(core::Cp1251Locale());
  re.assign(expression, boost::regex::perl);
  return re;
}

bool LoadPatterns(const std::string& path, std::vector<CTagPattern>& patterns) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream in(bytes);
  in.imbue(std::locale::classic());
  for (;;) {
    CTagPattern p;
    long weight = 0;
    if (!(in >> p.name)) return true;
    if (!(in >> weight)) {
      // A last name with no weight after it is dropped without a message.
      if (in.eof()) return true;
      std::cerr << "Error; pattern \"" << p.name << "\" in " << path
                << " has no whole weight; the rest of the file is not read.\n";
      return false;
    }
    // A weight such as 1.5 leaves ".5" before the expression: not whole.
    if (in.peek() != std::char_traits<char>::eof() && !IsBlank(static_cast<char>(in.peek()))) {
      std::cerr << "Error; pattern \"" << p.name << "\" in " << path
                << " has no whole weight; the rest of the file is not read.\n";
      return false;
    }
    std::getline(in, p.expression);
    if (!p.expression.empty() && p.expression.back() == '\r') p.expression.pop_back();
    size_t lead = 0;
    while (lead < p.expression.size() && IsBlank(p.expression[lead])) ++lead;
    p.expression.erase(0, lead);
    p.weight = static_cast<double>(weight);
    p.regex = CompileCp1251(p.expression);
    patterns.push_back(std::move(p));
  }
}

// Blocks go before tags: once the tags are gone, nothing marks where script or style text begins,
// and it would be matched as prose.
std::string StripMarkup(std::string_view text) {
  std::string blocks(text);
  RemoveBlock(blocks, "<script", "</script");
  RemoveBlock(blocks, "<style", "</style");
  return RemoveTags(blocks);
}

std::string FormatDouble(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

void processTxt(std::string_view text, uint32_t maxLength, const std::vector<CTagPattern>& patterns,
                FeatureMap& features, std::string& header) {
  if (maxLength != 0 && text.size() > maxLength) {
    std::cerr << "Warning; file resized from " << text.size() << " to max-text-length=" << maxLength
              << "\n";
    text = text.substr(0, maxLength);
  }
  const std::string stripped = StripMarkup(text);
  const auto length = static_cast<int32_t>(stripped.size());

  std::map<std::string, TagStat> stats;
  for (const CTagPattern& p : patterns) {
    // Makes the entry even without a hit, so the name still gets a feature, with count 0.
    TagStat& stat = stats[p.name];
    try {
      auto from = stripped.begin();
      boost::smatch m;
      // Equality lets an empty hit at the very end count: "x*" on "ab" hits at 0, 1 and 2.
      while (from <= stripped.end() && boost::regex_search(from, stripped.end(), m, p.regex)) {
        const auto hitStart = static_cast<int32_t>(m[0].first - stripped.begin());
        const int32_t position = length - hitStart;
        // The smallest distance to the end is the last hit: with length 10, hits at 2 and 7 give 8
        // and 3, and 3 stays. The first hit must replace the initial 0, which would otherwise win.
        stat.position = stat.count == 0 ? position : std::min(stat.position, position);
        ++stat.count;
        stat.weightSum += p.weight;
        // An empty hit moves one byte on, so the search always ends.
        if (m[0].second == m[0].first) {
          if (m[0].second == stripped.end()) break;
          from = m[0].second + 1;
        } else {
          from = m[0].second;
        }
      }
    } catch (const std::exception& e) {
      std::cerr << "Error occured processing regex:\n" << p.expression << "\n" << e.what() << "\n";
    } catch (...) {
      std::cerr << "Unknown error occured processing regex:\n" << p.expression << "\n\n";
    }
  }

  // Read once, before the loop below makes the map grow: with 3 features present, the first name
  // gets index 4.
  const auto base = static_cast<int32_t>(features.size());
  int32_t j = 0;
  for (const auto& [name, stat] : stats)
    features[name] = {base + 1 + j++, static_cast<float>(stat.count)};

  std::vector<SBlock> blocks;
  int32_t n = 1;
  for (const auto& [name, stat] : stats) {
    if (stat.count <= 0) continue;
    // A weight sum of 99 gives level 1, 250 gives 3, and 400 or more gives 5.
    const double level = std::min(std::trunc(stat.weightSum / 100) + 1, 5.0);
    blocks.push_back(SBlock{name, stat.position, n, level});
    const std::string number = std::to_string(n);
    header += "QSTB_REG_TAG_" + number + "         = " + name + "\n";
    header += "QSTB_REG_TAG_SUM_" + number + "     = " + FormatDouble(level) + "\n";
    ++n;
  }
  // Sorted only after the numbered lines are out: those follow name order, the summary runs from
  // the name whose last hit is nearest the end, with ties in name order.
  std::stable_sort(blocks.begin(), blocks.end());
  header += "QSTB_REG_TAG_STR       = ";
  for (const SBlock& b : blocks) header += b.name + "," + FormatDouble(b.level) + ";";
  header += "\n";
}

}  // namespace style
