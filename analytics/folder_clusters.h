// The folder clustering page: new documents, given as a folder of pipeline
// output files (".zud" with a ".hdr" header beside each), assigned to the
// clusters the index already holds. Each document's lemmas and terms make a
// weighted request (entity positions kept at full weight, the clustering
// folder's weights and stop keys applied); it searches the clusters' main
// documents (step 1), the whole index (step 2), or starts a cluster of its
// own (step 3). The decisions are shown, never stored.
//
// The folder must lie below the collection's FClustFolderRoot; only
// regular files are read, never through a symbolic link. Runs in the
// request's thread on the collection object it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/informer.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// One document of the folder as the page reads it.
struct TZudDoc {
  int64_t DocId = -1;
  std::string Text;                     // decoded, lines ended by CR LF
  std::vector<std::string> IndexLines;  // the pre-index lines
};

// Reads the lines of a ".zud" document (Windows-1251).
TZudDoc ParseZudDoc(const std::string& bytes);
// The value of the title key of a ".hdr" file's name=value lines.
std::string ZudTitle(const std::string& hdr_bytes);

// The page for the parameters "dir", "first_pos", "first_pos_srch",
// "soft_or_coef", "max_doc_for_req", "clust_docid_ft", "clust_main_ft",
// "clust_wt_ft", "no_fgo_coef", "porog_1", "porog_2", "no_use_term",
// "no_use_lem" and "use_trgm". Raises core::Exception for a folder outside
// the root, a file that cannot be read and errors of the searches.
std::string ClustFolderByIndex(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TTranslatorFor& translator);

}  // namespace analytics
