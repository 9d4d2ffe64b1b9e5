// Real zip archives for the pipeline's tests: written from (name, text)
// pairs, all dated 2015-03-05 14:07:10, and read back whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/zip_file.h"

namespace pipeline::testing {

struct Entry {
  std::string name, text;
};

inline std::string WriteZip(
    const std::string& path, const std::vector<Entry>& entries,
    core::TZipCompressionLevel level = core::TZipCompressionLevel::clDefault) {
  core::TZipFile z;
  z.CompressionLevel = level;
  for (const Entry& e : entries) {
    z.AddFile(e.name);
    z.SetUncompressed(z.Count() - 1, e.text);
    z.SetDateTime(z.Count() - 1, core::EncodeDateTime(2015, 3, 5, 14, 7, 10, 0));
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  z.SaveToFile(path);
  return path;
}

inline std::vector<Entry> ReadZip(const std::string& path) {
  core::TZipFile z;
  z.LoadFromFile(path);
  std::vector<Entry> out;
  for (int32_t i = 0; i < z.Count(); ++i) out.push_back({z.GetName(i), z.GetUncompressed(i)});
  return out;
}

// The entry names, each followed by a blank.
inline std::string Names(const std::vector<Entry>& entries) {
  std::string s;
  for (const Entry& e : entries) s += e.name + " ";
  return s;
}

}  // namespace pipeline::testing
