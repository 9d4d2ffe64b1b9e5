// A temporary folder for one test (the shared core::testing::TempDir under
// the names the index tests use); and the sample documents of the repository.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"

namespace idx::testing {

class TempFolder : public core::testing::TempDir {
 public:
  explicit TempFolder(const std::string& /*tag*/ = {}) {}
  std::string File(const std::string& name) const { return *this / name; }
  std::string Path() const { return path(); }
};

// The files of data/sample/<sub>, sorted by name.
inline std::vector<std::string> SampleFiles(const std::string& sub) {
  std::vector<std::string> files;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + sub))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace idx::testing
