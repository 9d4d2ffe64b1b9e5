#include "lemmas/lm_fields.h"

#include <algorithm>

#include "core/cp1251.h"
#include "core/number_text.h"

namespace lemmas {

namespace {

// " ЛЕ ", " ИЛЕ ", " ЦК ", " ЦБК " in CP1251.
constexpr std::string_view kKinds[] = {" \xCB\xC5 ", " \xC8\xCB\xC5 ", " \xD6\xCA ",
                                       " \xD6\xC1\xCA "};
// The kind follows the 32 columns of the token text: an occurrence counts
// from the 31st column on, so a token that is itself a kind name ("ЛЕ" on an
// indented line) does not hide the kind field behind it.
constexpr size_t kFirstKindColumn = 30;

constexpr unsigned char kSmallBe = 0xE1;    // б
constexpr unsigned char kCapitalBe = 0xC1;  // Б

bool IsBlank(char c) { return c == ' '; }

std::string_view Column(std::string_view line, size_t from, size_t count) {
  if (from >= line.size()) return {};
  return line.substr(from, count);
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    size_t i = start;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    lines.push_back(text.substr(start, i - start));
    if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

size_t KindFieldPos(std::string_view line) {
  size_t best = std::string_view::npos;
  for (std::string_view kind : kKinds) {
    const size_t p = line.find(kind, kFirstKindColumn);
    if (p < best) best = p;
  }
  return best;
}

bool IsIndentedLine(std::string_view line) {
  return line.size() >= 2 && IsBlank(line[0]) && IsBlank(line[1]);
}

TWordLineFields ReadWordLine(std::string_view line, size_t kindPos) {
  TWordLineFields f;
  // Lemma: the word before the final field (the grammatical code).
  size_t i = line.size();
  while (i > 0 && !IsBlank(line[i - 1])) --i;
  while (i > 0 && IsBlank(line[i - 1])) --i;
  const size_t lemmaEnd = i;
  while (i > 0 && !IsBlank(line[i - 1])) --i;
  f.lemma = line.substr(i, lemmaEnd - i);
  f.caseCode = "0";
  if (i > 0) {
    const size_t blank = i - 1;
    // Mark: the three columns before that blank, blanks removed.
    const size_t from = blank >= 3 ? blank - 3 : 0;
    for (char c : line.substr(from, blank - from))
      if (!IsBlank(c)) f.mark += c;
    if (f.mark == "=" || f.mark == "-" || f.mark == "+") f.mark.insert(0, "m");
    // Case word: the nearest whole word before the lemma that ends in б or
    // Б. Only whole words count: the paragraph mark "АБЗ1" behind the case
    // word holds a Б too, and taking its "АБ" gave the first word of every
    // paragraph the code "0". The search stays behind the kind field.
    const size_t kindStart = kindPos == std::string_view::npos ? 0 : kindPos;
    size_t j = blank;
    while (j > kindStart) {
      while (j > kindStart && IsBlank(line[j - 1])) --j;
      const size_t wordEnd = j;
      while (j > kindStart && !IsBlank(line[j - 1])) --j;
      if (wordEnd == j) break;
      const auto last = static_cast<unsigned char>(line[wordEnd - 1]);
      if (last != kSmallBe && last != kCapitalBe) continue;
      const std::string_view word = line.substr(j, wordEnd - j);
      if (word == "\xE1\xE1")
        f.caseCode = "1";
      else if (word == "\xC1\xE1")
        f.caseCode = "2";
      else if (word == "\xC1\xC1")
        f.caseCode = "3";
      break;
    }
  }
  // Word form: the first word after the leading blanks.
  size_t w = 0;
  while (w < line.size() && IsBlank(line[w])) ++w;
  size_t we = w;
  while (we < line.size() && !IsBlank(line[we])) ++we;
  f.wordForm = line.substr(w, we - w);
  // Offset: the middle of the three numbers (length, offset, source length)
  // just before the kind field. Counting from the kind rather than from a
  // fixed column reads tokens of 32 or more characters right, whatever
  // their tail holds.
  if (kindPos != std::string_view::npos && kindPos <= line.size()) {
    std::string_view head = line.substr(0, kindPos);
    std::string_view words[2];
    for (int k = 0; k < 2; ++k) {
      while (!head.empty() && IsBlank(head.back())) head.remove_suffix(1);
      size_t b = head.size();
      while (b > 0 && !IsBlank(head[b - 1])) --b;
      words[k] = head.substr(b);
      head = head.substr(0, b);
    }
    f.offset = words[1];
  }
  return f;
}

TStsFields ReadStsLine(std::string_view line) {
  return TStsFields{core::Trim(Column(line, 0, 8)), core::Trim(Column(line, 8, 8)),
                    core::Trim(Column(line, 23, 6)), core::Trim(Column(line, 30, 6))};
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  // The whole field, no blanks around it.
  if (text.empty() || static_cast<unsigned char>(text.front()) <= ' ') return std::nullopt;
  int64_t v = 0;
  if (!core::TryStrToInt64(text, &v)) return std::nullopt;
  return v;
}

}  // namespace lemmas
