// Reference links of the matrix builder: that a document cites a source
// (context, real, type, text and the cited source names with their ids),
// keyed by the citing document's number (the integer of its doc_id). The
// links come from outside the tools; the builder reads them, keeps those of
// the documents it has, records in a link the best matching document of the
// cited source (origid, weight) and writes the file back. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clustertools/files_table.h"

namespace clustertools::quentor {

struct TReflinkBlock {
  int32_t origid = -1;  // document number matched to the link, -1 for none
  double weight = -1;   // similarity of that match, -1 for none
  std::string real;
  std::string context;
  std::string type;
  std::string text;
  std::map<std::string, int32_t> sources;  // cited source name → its id (-1 for none)

  // The link's lines, appended to lines.
  void WriteLines(uint32_t number, std::vector<std::string>& lines) const;
};

class TReflinkFile {
 public:
  // Adds the file's links; a missing file is a warning. Throws the
  // conversion error on a number that does not convert.
  void LoadFromFile(const std::string& path);
  // Written under a temporary name and renamed into place.
  void SaveToFile(const std::string& path) const;
  // Keeps only the links of documents of the files table.
  void RestrictToFiles(const TFilesTable& files);

  std::map<uint32_t, std::vector<TReflinkBlock>> links;
};

// The document number: the integer value of doc_id, 0 when it is none.
uint32_t DocumentNumber(const TDoc& doc);

}  // namespace clustertools::quentor
