// The document's own file or archive entry, for the views that show a text
// the index does not store.
#pragma once

#include "views/doc_text.h"

namespace idx {
class TDocDataFields;
}

namespace views::internal {

// The ".htm" file, or the entry of the "…htm.zip" archive beside the
// pipeline archive; the not-found notice (Found off) when neither reads.
TDocTextSource ReadDocFile(const idx::TDocDataFields& f);

}  // namespace views::internal
