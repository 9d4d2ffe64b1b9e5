// A temporary folder for one test, removed with everything in it; and the
// sample documents of the repository.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace idx::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            (tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// The files of data/sample/<sub>, sorted by name.
inline std::vector<std::string> SampleFiles(const std::string& sub) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + sub))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace idx::testing
