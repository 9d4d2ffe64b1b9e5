// Helpers the fuzz harnesses share: a private scratch folder for the
// process, whole-file writes, and a small real index folder written once
// from three Russian sample documents (words as type 30, plus value indexes
// of a date, a number and a multi-valued kind) that harnesses search or
// damage one file of. Not thread-safe; a harness process is one thread.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The process's scratch folder, removed at exit.
inline const std::string& Scratch() {
  struct Folder {
    std::string path;
    Folder() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "vostrel_fuzz_XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The repository's root as the build saw it (for fixture sources).
inline std::string SourceDir() {
  if (const char* env = ::getenv("VOSTREL_SOURCE_DIR")) return env;
  return VOSTREL_SOURCE_DIR;
}

}  // namespace fuzz
