// The decode table of the brick builder: n-gram texts numbered in the order
// they are first met, so a text keeps its id from run to run. File form: one
// "id<TAB>text" line per pair, CR LF, sorted by text bytes. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace clustertools {

class TDecodeTable {
 public:
  // The text's id; a new text gets the next id.
  uint32_t GetId(const std::string& text);
  // Written under a temporary name and renamed into place.
  void SaveToFile(const std::string& path) const;
  // Adds the file's pairs to the table (the first line of an id or a text
  // wins); a missing file is a warning. Throws the conversion error on a
  // line whose id is no number.
  void LoadFromFile(const std::string& path);

  uint32_t next_id = 0;
  std::map<uint32_t, std::string> byId;
  std::map<std::string, uint32_t> byText;  // std::string compares bytes unsigned
};

}  // namespace clustertools
