/*
 * Scans a query once, left to right, and warns about quote marks and the standalone words И and
 * НЕ, which do not act as operators. Comments and quoted or bracketed keyword values are skipped,
 * so nothing inside them raises a warning. The scan only sets flags and the warnings are added
 * after it, so a call adds each kind at most once.
 */
#include "query/ignored_text.h"

#include "core/cp1251.h"
#include "core/string_list.h"

namespace query {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position after the value of the keyword whose "=" is at eq, or eq + 1
// when the value has no quotes, guillemets or brackets (a bare value).
size_t AfterKeywordValue(const std::string& t, size_t eq) {
  if (eq + 1 >= t.size()) return eq + 1;
  const char open = t[eq + 1];
  const char close = open == '"' ? '"' : open == '\xAB' ? '\xBB' : open == '[' ? ']' : 0;
  if (close == 0) return eq + 1;
  const size_t end = t.find(close, eq + 2);
  // For /Z="A B" eq is 2, the closing quote is at 7 and the scan resumes at 8; an unclosed value
  // takes the rest of the text.
  return end == std::string::npos ? t.size() : end + 1;
}

}  // namespace

void NoteIgnoredText(const std::string& text, core::TStringList& warnings) {
  bool quotes = false, and_word = false, not_word = false;
  const std::string up = core::AnsiUpperCaseN(text);
  size_t i = 0;
  while (i < up.size()) {
    const char c = up[i];
    // Tested before the keyword branch, which would otherwise take the slash of a comment as the
    // start of a keyword.
    if (c == '/' && i + 1 < up.size() && up[i + 1] == '*') {
      const size_t end = up.find("*/", i + 2);
      i = end == std::string::npos ? up.size() : end + 2;
    } else if (c == '{') {
      const size_t end = up.find('}', i + 1);
      i = end == std::string::npos ? up.size() : end + 1;
    } else if (c == '/') {
      // A keyword: its name runs to "=", its value may hold quotes.
      size_t j = i + 1;
      while (j < up.size() && !Blank(up[j]) && up[j] != '=' && up[j] != '(') ++j;
      i = j < up.size() && up[j] == '=' ? AfterKeywordValue(up, j) : j;
    } else if (c == '"' || c == '\xAB' || c == '\xBB') {
      quotes = true;
      ++i;
    } else if (Blank(c) || c == '(' || c == ')') {
      ++i;
    } else {
      size_t j = i;
      while (j < up.size() && !Blank(up[j]) && up[j] != '(' && up[j] != ')') ++j;
      // The whole word has to match: !И is read as one word, so the operator form draws no
      // warning.
      const std::string word = up.substr(i, j - i);
      if (word == core::Cp("И")) and_word = true;
      if (word == core::Cp("НЕ")) not_word = true;
      i = j;
    }
  }
  if (quotes)
    warnings.Add(
        core::Cp("Кавычки не учитываются: слова в кавычках ищутся по отдельности; "
                 "чтобы найти слова подряд, соедините их знаком & с пробелами."));
  if (and_word)
    warnings.Add(
        core::Cp("«И» — слово запроса, а не оператор; чтобы документ содержал все "
                 "слова, пишите !И или !AND."));
  if (not_word)
    warnings.Add(
        core::Cp("«НЕ» — слово запроса, а не оператор; чтобы исключить слово, пишите "
                 "NOT или минус перед ним."));
}

}  // namespace query
