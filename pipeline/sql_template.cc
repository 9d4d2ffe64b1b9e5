/*
 * Checks an SQL template once, then fills it for each look-up. The constructor and Fill find
 * placeholders through the same helper, so what was checked is exactly what is replaced. Fill
 * relies on that check and adds no quotes of its own.
 */
#include "pipeline/sql_template.h"

#include "core/errors.h"

namespace pipeline {
namespace {

constexpr std::string_view kFileName = "$filename$";
constexpr std::string_view kClassId = "$class_id$";

// Length of the placeholder at s[i], or 0.
size_t PlaceholderAt(std::string_view s, size_t i) {
  // compare clips at the end of s, so a cut-off placeholder there simply does not match.
  if (s.compare(i, kFileName.size(), kFileName) == 0) return kFileName.size();
  if (s.compare(i, kClassId.size(), kClassId) == 0) return kClassId.size();
  return 0;
}

std::string Quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  // The unsigned type matters: as negative chars, Windows-1251 letters would fall below 0x20 and
  // be refused.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) throw core::Exception("SQL value refused: it holds a control byte");
    out += static_cast<char>(c);
    // O'BRIEN, 7 bytes, becomes O''BRIEN, 8 bytes, which SQL reads back as the one quote.
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

TSqlTemplate::TSqlTemplate(std::string text) : text_(std::move(text)) {
  bool in_literal = false;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\'') {
      // A doubled quote inside a literal toggles twice and stays inside.
      in_literal = !in_literal;
      continue;
    }
    const size_t n = PlaceholderAt(text_, i);
    if (n == 0) continue;
    if (!in_literal)
      throw core::Exception("SQL template refused: " + text_.substr(i, n) +
                            " must stand inside single quotes");
    // The loop adds the last step: a placeholder of 10 bytes moves i by 9 here and by 1 there.
    i += n - 1;
  }
  if (in_literal) throw core::Exception("SQL template refused: a string literal is not closed");
}

std::string TSqlTemplate::Fill(std::string_view filename, std::string_view class_id) const {
  const std::string file_value = Quoted(filename);
  const std::string class_value = Quoted(class_id);
  std::string out;
  out.reserve(text_.size() + file_value.size() + class_value.size());
  for (size_t i = 0; i < text_.size();) {
    const size_t n = PlaceholderAt(text_, i);
    if (n == 0) {
      out += text_[i++];
      continue;
    }
    out += text_.compare(i, n, kFileName) == 0 ? file_value : class_value;
    i += n;
  }
  return out;
}

}  // namespace pipeline
