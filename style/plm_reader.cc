/*
 * Parses annotated text into token records and loads the tense table that goes with its
 * grammatical codes. LoadGraFile repeatedly calls ReadWord, which takes a token line, then peeks
 * for continuation lines starting with a space and adds a reading for each. ProcessGraStr parses
 * both sorts of line, and SplitCodes runs once a token's readings are complete. The end flag in
 * PlmInput links these steps: once GetLine or Peek sets it, LoadGraFile stops without storing the
 * current token.
 */
#include "style/plm_reader.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/cp1251.h"
#include "core/file_util.h"

namespace style {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A parse position in one line, with the stream extractions the reader uses.
class LineCursor {
 public:
  explicit LineCursor(const std::string& line) : line_(line) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  // Does no bounds check; callers test AtEnd() first.
  char Next() { return line_[pos_++]; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(line_[pos_])) ++pos_;
  }
  // A blank-delimited word; false when only blanks are left.
  bool Word(std::string& out) {
    SkipBlanks();
    if (AtEnd()) return false;
    const size_t start = pos_;
    while (!AtEnd() && !IsBlank(line_[pos_])) ++pos_;
    out.assign(line_, start, pos_ - start);
    return true;
  }
  // A decimal number with an optional sign, as stream extraction reads it.
  bool Number(int32_t& out) {
    SkipBlanks();
    // Works on a copy of the position, so a failed read consumes the blanks but neither sign nor
    // digits.
    size_t p = pos_;
    bool negative = false;
    if (p < line_.size() && (line_[p] == '-' || line_[p] == '+')) negative = line_[p++] == '-';
    const size_t digits = p;
    int64_t value = 0;
    while (p < line_.size() && line_[p] >= '0' && line_[p] <= '9') {
      value = value * 10 + (line_[p] - '0');
      // Pinning the value just above INT32_MAX keeps the 64-bit product from overflowing however
      // many digits follow. "99999999999" ends as 2147483647, and with a minus sign as
      // -2147483648.
      if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
      ++p;
    }
    if (p == digits) return false;
    pos_ = p;
    value = negative ? -value : value;
    out = value > INT32_MAX   ? INT32_MAX
          : value < INT32_MIN ? INT32_MIN
                              : static_cast<int32_t>(value);
    return true;
  }

 private:
  // A reference, not a copy: the string must outlive the cursor and stay unchanged while it is
  // parsed.
  const std::string& line_;
  size_t pos_ = 0;
};

int32_t KindCode(const std::string& name, bool& known) {
  static const std::map<std::string, int32_t> kKinds = {
      {core::Cp("ЗПР"), kKindPunct},
      {core::Cp("РЗД"), kKindSeparator},
      {"???", kKindSeparator},
      {core::Cp("НЧТ"), kKindSeparator},
      {core::Cp("ЛЕ"), kKindWord},
      {core::Cp("ИЛЕ"), kKindWordInitial},
      {core::Cp("ЦК"), kKindNumber},
      {core::Cp("ЦБК"), kKindNumberLetters},
      // Hash tags and mentions are tokens of their own in the morphology's
      // kind list, not words: every social-media text would otherwise
      // flood the error stream.
      {core::Cp("ХШТ"), kKindHashTag},
      {core::Cp("ФЛВ"), kKindMention},
  };
  const auto it = kKinds.find(name);
  // The flag tells an unknown name from a known one; the 0 returned with it is not stored by the
  // caller.
  known = it != kKinds.end();
  return known ? it->second : 0;
}

// A reading whose code holds several two-letter pieces becomes one reading
// per piece, in place.
void SplitCodes(std::vector<SMorphInfo2>& readings) {
  std::vector<SMorphInfo2> split;
  split.reserve(readings.size());
  for (SMorphInfo2& r : readings) {
    // Codes of up to two bytes pass through, empty ones too, so a token keeps at least one
    // reading. A longer "абвгд" becomes "аб", "вг" and "д", each with the same lemma and mark.
    if (r.code.size() < 3) {
      split.push_back(std::move(r));
      continue;
    }
    for (size_t i = 0; i < r.code.size(); i += 2)
      split.push_back(SMorphInfo2{r.lemma, r.code.substr(i, 2), r.mark});
  }
  readings = std::move(split);
}

}  // namespace

bool PlmInput::GetLine(std::string& line) {
  if (pos_ >= text_.size()) {
    line.clear();
    eof_ = true;
    return false;
  }
  const size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) {
    // Text after the last line feed is still handed out, but with false and the end flag set, so
    // callers treat it as the end of input.
    line.assign(text_.substr(pos_));
    pos_ = text_.size();
    eof_ = true;
    return false;
  }
  line.assign(text_.substr(pos_, end - pos_));
  pos_ = end + 1;
  return true;
}

int PlmInput::Peek() {
  if (pos_ >= text_.size()) {
    // Looking past the last byte counts as reaching the end. That is why the last token is dropped
    // even when its line ends with a line feed.
    eof_ = true;
    return -1;
  }
  return static_cast<unsigned char>(text_[pos_]);
}

void ProcessGraStr(std::string& line, SWord& word, SMorphInfo2& reading) {
  if (line.size() > 2 && line[0] == ' ') line.erase(0, 2);
  LineCursor cur(line);
  // A space still in front after the two bytes are removed means the line has no text; the numbers
  // come first and word.text stays as it was.
  if (line.empty() || line[0] != ' ') {
    std::string text;
    if (cur.Word(text)) word.text = text;
  }
  std::string kind;
  // The fields are read strictly in this order, and a failure stops at once: numbers already read
  // stay in word, while reading is untouched.
  if (!cur.Number(word.length) || !cur.Number(word.offset) || !cur.Number(word.sourceLength) ||
      !cur.Word(kind)) {
    std::cerr << "Wrong gra format: \"" << line << "\"\n";
    return;
  }
  bool known = false;
  const int32_t code = KindCode(kind, known);
  if (known)
    word.kind = code;
  else
    std::cerr << "unknown type: \"" << kind << "\"\n";
  word.descriptors.insert(kind);

  // Items separated by single spaces; two spaces start the reading part.
  std::string item;
  bool previousSpace = false;
  bool readingPart = false;
  // An item is stored when the space after it arrives. In " A B  +МАМА аб" the first space finds
  // no item, the next two store A and B, and the doubled space opens the reading part: mark "+",
  // lemma МАМА, code аб.
  while (!cur.AtEnd()) {
    const char c = cur.Next();
    if (c != ' ') {
      item.push_back(c);
      previousSpace = false;
      continue;
    }
    if (previousSpace) {
      readingPart = true;
      break;
    }
    if (!item.empty()) word.descriptors.insert(item);
    item.clear();
    previousSpace = true;
  }
  if (!readingPart) return;
  cur.SkipBlanks();
  if (cur.AtEnd()) return;
  reading.mark = cur.Next();
  std::string lemma, codes;
  if (cur.Word(lemma)) reading.lemma = lemma;
  if (cur.Word(codes)) reading.code = codes;
}

void ReadWord(PlmInput& in, SWord& word) {
  std::string line;
  if (!in.GetLine(line)) return;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  SMorphInfo2 reading;
  ProcessGraStr(line, word, reading);
  word.readings.push_back(reading);
  for (;;) {
    const int next = in.Peek();
    if (next != ' ') break;
    if (!in.GetLine(line)) break;
    // Takes the text, numbers and descriptors of a continuation line, so that only its reading
    // reaches the token. The reading variable is reused, and a field the line does not give keeps
    // its value from the line before.
    SWord scratch;
    ProcessGraStr(line, scratch, reading);
    word.readings.push_back(reading);
  }
  SplitCodes(word.readings);
}

void LoadGraFile(PlmInput& in, std::vector<SWord>& words, uint32_t limit) {
  SWord word;
  for (;;) {
    word.text.clear();
    word.readings.clear();
    word.descriptors.clear();
    ReadWord(in, word);
    if (in.Eof()) return;
    // The offset is tested for being positive before the cast, since a negative one would turn
    // into a huge unsigned number and end the reading early.
    if (limit != 0 && word.offset > 0 && static_cast<uint32_t>(word.offset) > limit) return;
    words.push_back(word);
  }
}

bool LoadAgramTab(const std::string& path, TenseTable& tenses) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream in(bytes);
  static const std::string kPresentMark = core::Cp("нст");
  static const std::string kPastMark = core::Cp("прш");
  static const std::string kFutureMark = core::Cp("буд");
  std::string line;
  while (std::getline(in, line)) {
    // Ends the table at the first short line or one starting with an asterisk; nothing below it is
    // read. The length test also guarantees that line[5] exists.
    if (line.size() < 6 || line[0] == '*') break;
    if (static_cast<unsigned char>(line[5]) != 0xC3) continue;  // Г: a verb line
    const std::string code = line.substr(0, 2);
    // The first mark found in this order wins. A verb line with none of the three gets no entry,
    // and a repeated code takes the tense of its later line.
    if (line.find(kPresentMark) != std::string::npos)
      tenses[code] = kPresent;
    else if (line.find(kPastMark) != std::string::npos)
      tenses[code] = kPast;
    else if (line.find(kFutureMark) != std::string::npos)
      tenses[code] = kFuture;
  }
  return true;
}

}  // namespace style
