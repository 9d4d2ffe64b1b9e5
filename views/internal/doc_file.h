// The document's own file or archive entry, for the views that show a text
// the index does not store.
#pragma once

#include <string>
#include <string_view>

#include "views/doc_text.h"

namespace idx {
class TDocDataFields;
}

namespace views::internal {

// The ".htm" file, or the entry of the "…htm.zip" archive beside the
// pipeline archive; the not-found notice (Found off) when neither reads.
TDocTextSource ReadDocFile(const idx::TDocDataFields& f);

// The text with every src and href attribute dropped whose address is not
// an outside one (scheme http, https, mailto, ftp, data) or an anchor of
// the page: the view lives at /doc_text, so the document's own relative
// links and images would ask the server for files it does not have.
std::string DropOwnRelativeUrls(std::string_view text);

// The text without the document's own script elements: the view's policy
// would refuse to run them anyway (and say so in the browser's console).
std::string DropScripts(std::string_view text);

}  // namespace views::internal
