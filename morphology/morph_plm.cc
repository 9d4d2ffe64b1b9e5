// PLM text and sentence table of CMorph: writing them byte for byte, and
// reading a PLM text back into compounds.
#include <charconv>
#include <istream>
#include <ostream>

#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"

namespace morphology {

namespace {

void AppendNumber(std::string* out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

// Left-aligned in width columns; a longer number is written whole.
void AppendField(std::string* out, uint64_t v, size_t width) {
  const size_t before = out->size();
  AppendNumber(out, v);
  const size_t used = out->size() - before;
  if (used < width) out->append(width - used, ' ');
}

void Pad(std::string* out, size_t length, size_t column) {
  out->append(length < column - 1 ? column - length : 1, ' ');
}

void Write(std::ostream& os, const std::string& s) {
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

constexpr const char* kUnknown = "??";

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
  int64_t v;
  auto r = std::from_chars(field.data(), field.data() + field.size(), v);
  if (r.ec == std::errc() && r.ptr == field.data() + field.size()) *value = static_cast<uint32_t>(v);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

const std::string& CMorph::FirstLine() {
  static const std::string line = std::string(32, ' ') + "0 -1 0 \xCD\xD7\xD2\n";  // "НЧТ"
  return line;
}

void CMorph::writeLemma(std::ostream& os, const SLemma& token, bool part) {
  std::string out;
  AppendLemma(out, token, part);
  Write(os, out);
}

void CMorph::AppendLemma(std::string& out, const SLemma& token, bool part) const {
  if (token.kind == kKindPunct || token.kind == kKindSeparator) {
    if (part) out += "  ";
    AppendTokenColumns(&out, token);
    out += '\n';
    return;
  }
  // The token columns are the same on every line of the token: written
  // once, then copied from the first line.
  size_t columnsStart = std::string::npos;
  size_t columnsLength = 0;
  auto columns = [&] {
    if (columnsStart != std::string::npos) {
      out.append(out, columnsStart, columnsLength);
      return;
    }
    columnsStart = out.size();
    AppendTokenColumns(&out, token);
    columnsLength = out.size() - columnsStart;
  };
  if (token.kind != kKindRuWord && token.kind != kKindEngWord) {
    if (part) out += "  ";
    columns();
    out += "  - ";
    out += token.text;
    out += "   ";
    out += kUnknown;
    out += '\n';
    return;
  }
  const bool ru = token.kind == kKindRuWord;
  std::string& form = formScratch_;
  form.assign(token.text);
  if (ru) {
    ToUpperCase(form);
  } else {
    ToLowerCase(form);
  }
  for (size_t i = 0; i < token.readings.size(); ++i) {
    const SMorphInfo& mi = token.readings[i];
    if (part || i > 0) out += "  ";
    columns();
    out += "  ";
    if (mi.classLetter != 0) {
      out += mi.classLetter;
      out += ' ';
    }
    out += mi.mark;
    out += ' ';
    // The lemma: the normal form of the compound, or the form less its cut
    // bytes with the reading's ending.
    const size_t lemmaStart = out.size();
    if (!token.normalForm.empty()) {
      out += token.normalForm;
    } else {
      out.append(form, 0, mi.cutLength > form.size() ? form.size() : form.size() - mi.cutLength);
      out += ru ? vocabularyManager.getRuTailDecode(mi.tail)
                : vocabularyManager.getEngTailDecode(mi.tail);
    }
    Pad(&out, out.size() - lemmaStart, 30);
    out += ru ? vocabularyManager.getRuDeftongDecode(mi.deftong)
              : vocabularyManager.getEngDeftongDecode(mi.deftong);
    out += '\n';
  }
  if (token.readings.empty() || token.guessed) {
    if (part || !token.readings.empty()) out += "  ";
    columns();
    out += "  - ";
    out += form;
    Pad(&out, form.size(), 30);
    out += kUnknown;
    out += '\n';
  }
}

void CMorph::writeCompound(std::ostream& os, const SCompound& compound) {
  std::string out;
  AppendCompound(out, compound);
  Write(os, out);
}

void CMorph::AppendCompound(std::string& out, const SCompound& compound) const {
  if (compound.kind > kKindSentenceEnd) AppendLemma(out, compound, false);
  for (const SLemma& part : compound.parts) AppendLemma(out, part, true);
}

void CMorph::saveDocumentToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  // Written in pieces, so a long text never needs a second copy of its PLM.
  std::string out;
  for (const SCompound& c : compounds) {
    AppendCompound(out, c);
    if (out.size() >= (1u << 16)) {
      Write(os, out);
      out.clear();
    }
  }
  Write(os, out);
}

void CMorph::saveStsToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  std::string out;
  AppendSts(out, compounds);
  Write(os, out);
}

void CMorph::AppendSts(std::string& out, const std::vector<SCompound>& compounds) const {
  uint64_t paragraphs = 0;
  uint64_t number = 0;
  size_t i = 0;
  const size_t n = compounds.size();
  while (i < n) {
    if (compounds[i].paragraph != 0) ++paragraphs;
    if (compounds[i].kind != kKindSentenceBegin) {
      ++i;
      continue;
    }
    // A begin marker that ends the list writes nothing, and the table ends.
    if (i + 1 >= n) break;
    size_t end = i + 1;
    std::string text;
    while (end < n && compounds[end].kind != kKindSentenceEnd) {
      if (compounds[end].paragraph != 0) ++paragraphs;
      if (compounds[end].kind == kKindSeparator) {
        text += ' ';
      } else {
        text += compounds[end].text;
      }
      ++end;
    }
    uint64_t first, last;
    if (end == i + 1) {
      first = compounds[end].offset;
      last = first + 1;
    } else {
      first = compounds[i + 1].offset;
      last = uint64_t{compounds[end - 1].offset} + 1;
    }
    AppendField(&out, first, 8);
    AppendField(&out, last, 8);
    AppendField(&out, text.size(), 7);
    AppendField(&out, paragraphs, 7);
    AppendField(&out, ++number, 7);
    out += "0  ";
    out += text;
    out += '\n';
    i = end;  // the end marker's own paragraph mark counts on the next pass
  }
}

void CMorph::readToken(const std::string& line, size_t& pos, SLemma& token) {
  if (line.compare(pos, 3, "   ") != 0) token.text = NextWord(line, pos);
  NextWord(line, pos);  // the written length
  ParseNumber(NextWord(line, pos), &token.offset);
  ParseNumber(NextWord(line, pos), &token.sourceLength);
  token.textLength = static_cast<uint32_t>(token.text.size());
  if (pos < line.size()) ++pos;
  while (pos < line.size()) {
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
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

  while (is.peek() == ' ') {
    is.get();
    std::getline(is, line);
    SLemma token;
    pos = 0;
    readToken(line, pos, token);
    mi = readMI(line, pos, token);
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
    if (c.text.empty() && !is) break;
    compounds.push_back(std::move(c));
  }
}

}  // namespace morphology
