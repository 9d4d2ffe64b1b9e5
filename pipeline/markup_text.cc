/*
 * Tells markup pages from plain text and blanks out their markup in one pass from left to right.
 * Tags are matched in a lower-cased copy whose byte places must agree with the page's, while the
 * output is taken from the page itself.
 */
#include "pipeline/markup_text.h"

#include <string>
#include <string_view>

#include "core/cp1251.h"

namespace pipeline {

bool LooksLikeMarkup(const std::string& entry, const std::string& text) {
  const size_t dot = entry.rfind('.');
  const std::string ext = core::AnsiLowerCaseN(
      dot == std::string::npos ? std::string_view() : std::string_view(entry).substr(dot));
  if (ext == ".htm" || ext == ".html" || ext == ".shtml" || ext == ".xml") return true;
  const std::string head = core::AnsiLowerCaseN(std::string_view(text).substr(0, 4096));
  return head.find("<html") != std::string::npos || head.find("<body") != std::string::npos;
}

std::string TextWithoutMarkup(const std::string& page) {
  const std::string lower = core::AnsiLowerCaseN(page);
  std::string text;
  text.reserve(page.size());
  for (size_t i = 0; i < page.size();) {
    const char c = page[i];
    if (c == '<') {
      size_t end = std::string::npos;
      for (const char* block : {"script", "style"}) {
        if (lower.compare(i + 1, std::char_traits<char>::length(block), block) == 0) {
          const size_t close = lower.find(std::string("</") + block, i);
          // A script or style block that is never closed swallows the rest of the page.
          end = close == std::string::npos ? page.size() : lower.find('>', close);
          break;
        }
      }
      if (end == std::string::npos) end = page.find('>', i);
      // The blank keeps neighbours apart: "one<br>two" becomes "one two", not "onetwo".
      text += ' ';
      i = end == std::string::npos ? page.size() : end + 1;
    } else if (c == '&' && i + 1 < page.size() &&
               (page[i + 1] == '#' ||
                core::IsLetterCp1251(static_cast<unsigned char>(page[i + 1])))) {
      const size_t semi = page.find(';', i);
      // "&nbsp;" has its semicolon 5 bytes on and becomes one blank; in "AT&T rocks today;" it is
      // 14 bytes on, so just the "&" is replaced.
      const bool entity = semi != std::string::npos && semi - i <= 10;
      text += ' ';
      i = entity ? semi + 1 : i + 1;
    } else {
      text += c;
      ++i;
    }
  }
  return text;
}

}  // namespace pipeline
