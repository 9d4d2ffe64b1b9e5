// TSqlTemplate: the query template of the document-id look-up with its two
// placeholders, "$filename$" and "$class_id$". The template is checked once
// at start: every placeholder must stand inside a single-quoted SQL string
// literal, so that a value can only ever be the content of that literal.
// Filling doubles the single quotes of each value and refuses NUL and other
// control bytes; values are put in one left-to-right pass over the template
// and never rescanned. Immutable after construction; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace pipeline {

class TSqlTemplate {
 public:
  // Throws core::Exception naming the placeholder when one stands outside
  // single quotes, or when a literal is left open.
  explicit TSqlTemplate(std::string text);

  // The query with the values in place; throws core::Exception when a
  // value holds a NUL or control byte.
  std::string Fill(std::string_view filename, std::string_view class_id) const;

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace pipeline
