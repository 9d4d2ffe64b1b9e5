// Reading a PLM text back into compounds (CMorph's user dictionary and
// tests); the writing side is CPlmWriter.
#include <charconv>
#include <istream>

#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"

namespace morphology {

namespace {

// Codes 9 to 13 count too, so a CR left at the end of a line is a blank.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Next white-space delimited word of line from pos.
std::string NextWord(const std::string& line, size_t& pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  const size_t start = pos;
  while (pos < line.size() && !IsBlank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

// A field that is not a number leaves the value as it was; negative values
// wrap as 32-bit numbers do ("-1" of the first line).
void ParseNumber(const std::string& field, uint32_t* value) {
  // Signed 64 bits, so that both "-1" and "4294967295" parse before the cast, and both give
  // 4294967295.
  int64_t v;
  auto r = std::from_chars(field.data(), field.data() + field.size(), v);
  if (r.ec == std::errc() && r.ptr == field.data() + field.size())
    *value = static_cast<uint32_t>(v);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void CMorph::readToken(const std::string& line, size_t& pos, SLemma& token) {
  // Three blanks stand for an empty text and leave pos alone: the first line, 32 blanks and then
  // "0 -1 0", gives length 0, offset 4294967295 and source length 0.
  if (line.compare(pos, 3, "   ") != 0) token.text = NextWord(line, pos);
  NextWord(line, pos);  // the written length
  ParseNumber(NextWord(line, pos), &token.offset);
  ParseNumber(NextWord(line, pos), &token.sourceLength);
  token.textLength = static_cast<uint32_t>(token.text.size());
  if (pos < line.size()) ++pos;
  while (pos < line.size()) {
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    // One blank parts two descriptors; a second in a row ends them and leaves pos there for
    // readMI.
    if (pos == start) break;
    token.addDesc(line.substr(start, pos - start));
    if (pos < line.size()) ++pos;
  }
}

SMorphInfo CMorph::readMI(const std::string& line, size_t& pos, const SLemma& token) {
  SMorphInfo mi;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size()) return mi;
  char c = line[pos++];
  if (IsAsciiLetter(c)) {
    mi.classLetter = c;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) return mi;
    c = line[pos++];
  }
  mi.mark = c;
  const std::string lemma = NextWord(line, pos);
  const std::string grammar = NextWord(line, pos);
  // The form is cased as CPlmWriter writes it, upper for Russian and lower for English; other
  // kinds keep only the class letter and mark.
  if (token.kind == kKindRuWord) {
    vocabularyManager.getRuMI(mi, UpperCase_win1251(token.text), lemma, grammar);
  } else if (token.kind == kKindEngWord) {
    vocabularyManager.getEngMI(mi, LowerCase_win1251(token.text), lemma, grammar);
  }
  return mi;
}

SCompound CMorph::readCompound(std::istream& is) {
  std::string line;
  for (;;) {
    if (!std::getline(is, line)) return SCompound();
    if (!line.empty()) break;
  }
  SLemma first;
  size_t pos = 0;
  readToken(line, pos, first);
  SMorphInfo mi = readMI(line, pos, first);
  SCompound compound{SLemma(first, mi)};

  // Further readings and parts are indented, so a line that starts with a blank belongs to the
  // compound begun above; peek leaves any other line for the next call.
  while (is.peek() == ' ') {
    is.get();
    std::getline(is, line);
    SLemma token;
    pos = 0;
    readToken(line, pos, token);
    mi = readMI(line, pos, token);
    // Lines with the texts A, A, B, B, C give A two readings, then the parts B, with two, and C;
    // once there is a part, only the last one is compared.
    if (compound.parts.empty()) {
      if (token.text == compound.text) {
        compound.readings.push_back(mi);
      } else {
        compound.parts.emplace_back(token, mi);
      }
    } else if (token.text == compound.parts.back().text) {
      compound.parts.back().readings.push_back(mi);
    } else {
      compound.parts.emplace_back(token, mi);
    }
  }
  return compound;
}

void CMorph::loadDocumentFromStream(std::istream& is, std::vector<SCompound>& compounds) {
  for (;;) {
    SCompound c = readCompound(is);
    // The peek in readCompound fails the stream after a last line without a newline, so a compound
    // that has a text is still kept.
    if (c.text.empty() && !is) break;
    compounds.push_back(std::move(c));
  }
}

}  // namespace morphology
