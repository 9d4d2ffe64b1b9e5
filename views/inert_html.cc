#include "views/inert_html.h"

#include "views/internal/doc_file.h"

namespace views {

namespace {

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The attributes of the tag text[lt..] up to its ">" (or the end of the
// text, which an unclosed tag runs to, as a browser reads it), written to
// out without the event handlers; returns the position after the tag.
size_t CopyTag(std::string_view text, size_t lt, std::string& out) {
  size_t i = lt + 1;
  while (i < text.size() && !Blank(text[i]) && text[i] != '>' && text[i] != '/') ++i;
  out.append(text, lt, i - lt);
  for (;;) {
    const size_t gap = i;
    while (i < text.size() && (Blank(text[i]) || text[i] == '/')) ++i;
    if (i >= text.size()) {
      out.append(text, gap, i - gap);
      return i;
    }
    if (text[i] == '>') {
      out.append(text, gap, i + 1 - gap);
      return i + 1;
    }
    const size_t name = i;
    // A browser ends an attribute name only at a blank, "/", ">" or "=".
    ++i;
    while (i < text.size() && !Blank(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=')
      ++i;
    const bool handler = i - name > 2 && (text[name] == 'o' || text[name] == 'O') &&
                         (text[name + 1] == 'n' || text[name + 1] == 'N');
    size_t j = i;
    while (j < text.size() && Blank(text[j])) ++j;
    if (j < text.size() && text[j] == '=') {
      ++j;
      while (j < text.size() && Blank(text[j])) ++j;
      if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
        const size_t q = text.find(text[j], j + 1);
        j = q == std::string_view::npos ? text.size() : q + 1;
      } else {
        while (j < text.size() && !Blank(text[j]) && text[j] != '>') ++j;
      }
      i = j;
    }
    if (handler) {
      out += ' ';
    } else {
      out.append(text, gap, i - gap);
    }
  }
}

}  // namespace

std::string DropEventHandlers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    if (lt + 1 >= text.size() || !Letter(text[lt + 1])) {
      out.append(text, i, lt + 1 - i);
      i = lt + 1;
      continue;
    }
    out.append(text, i, lt - i);
    i = CopyTag(text, lt, out);
  }
  out.append(text.substr(i));
  return out;
}

std::string InertHtml(std::string_view text) {
  return DropEventHandlers(internal::DropScripts(text));
}

}  // namespace views
