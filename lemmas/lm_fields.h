// The fields the lemma converter reads from one line of a PLM text or of a
// sentence table (both written by the morphology library). Every function
// works on one line without its line end and never reads past it; a field a
// line is too short for is empty. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lemmas {

// The lines of a text split at CR LF, CR or LF; a line end at the very end
// opens no further line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Where the kind field (" ЛЕ ", " ИЛЕ ", " ЦК ", " ЦБК ") of a word line
// begins (the blank before it), or npos for a line that is no word line. The
// morphology library writes the kind behind the 32-column token text, so only
// occurrences from the 31st column on count.
size_t KindFieldPos(std::string_view line);
inline bool IsWordLine(std::string_view line) {
  return KindFieldPos(line) != std::string_view::npos;
}

// The second and later lemma lines of a token and the parts of a compound.
bool IsIndentedLine(std::string_view line);

// The fields of one word line.
struct TWordLineFields {
  std::string_view lemma;
  std::string mark;      // "m=", "m-", "m+" for a bare "=", "-", "+"
  std::string caseCode;  // "1" (бб), "2" (Бб), "3" (ББ) or "0"
  std::string_view wordForm;
  std::string_view offset;  // the token's character offset as text
};
TWordLineFields ReadWordLine(std::string_view line, size_t kindPos);

// The four fields of a sentence-table line, trimmed.
struct TStsFields {
  std::string begin;
  std::string end;
  std::string paragraph;
  std::string sentence;
};
TStsFields ReadStsLine(std::string_view line);

// A whole decimal integer (optional sign), or nothing.
std::optional<int64_t> ParseInteger(std::string_view text);

}  // namespace lemmas
