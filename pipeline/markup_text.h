// The text of a markup page as a reader sees it, for the language libraries
// that take plain text. The shingles library reads every letter run as a
// word, so markup would make any two pages of one site share long runs of
// words ("div class href ...") and hide the text's own runs between tags.
// Plain functions, thread-safe.
#pragma once

#include <string>

namespace pipeline {

// True for an entry named .htm, .html, .shtml or .xml, or whose first 4 KB
// hold "<html" or "<body" in any case.
bool LooksLikeMarkup(const std::string& entry, const std::string& text);

// Scripts and style sheets dropped, every tag and character reference a
// blank; everything else as it stands.
std::string TextWithoutMarkup(const std::string& page);

}  // namespace pipeline
