// Units the three offline cluster tools share: the head of a body file
// (THead: row key → where the row lies and how many entries it has, stored
// as 12-byte little-endian records in a ".bhead" file, or read from an older
// text form), the index-type key TIndex with its letters, and the progress
// line TProgressString ("Complete: 42%." rewritten in place; not the
// morphology library's CProgressString, which prints differently). Output
// goes to standard output. Not thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace clustertools {

struct TDeployment {
  TDeployment() = default;
  TDeployment(uint32_t offsetBytes, uint32_t entries) : offset(offsetBytes), count(entries) {}
  uint32_t offset = 0;  // byte position of the row's first entry in the body
  uint32_t count = 0;   // entries in the row
};

class THead {
 public:
  // Never replaces: a key already present keeps its first row.
  void Insert(uint32_t key, TDeployment where) { rows_.emplace(key, where); }
  void Clear() { rows_.clear(); }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const std::map<uint32_t, TDeployment>& rows() const { return rows_; }
  std::map<uint32_t, TDeployment>& rows() { return rows_; }

  // The binary form under name with its extension changed to ".bhead",
  // written under a temporary name and renamed into place.
  void SaveToFile(const std::string& name) const;
  void SaveToBinaryFile(const std::string& path) const;
  // The binary form when it exists, else the text form of name, else a
  // warning and the head unchanged. Returns whether a file was read.
  bool LoadFromFile(const std::string& name);
  void LoadFromBinaryFile(const std::string& path);
  void LoadFromTextFile(const std::string& path);

  // The binary form's bytes (for writers that commit a head with its body).
  std::string EncodeBinary() const;
  static std::string BinaryName(const std::string& name);

 private:
  std::map<uint32_t, TDeployment> rows_;
};

struct TIndex {
  TIndex(uint8_t indexType, uint32_t indexId) : type(indexType), id(indexId) {}
  uint8_t type;
  uint32_t id;
  bool operator<(const TIndex& o) const { return type != o.type ? type < o.type : id < o.id; }
  bool operator==(const TIndex& o) const = default;
};

inline constexpr int kIndexTypes = 9;
inline constexpr uint8_t kTextType = 4;   // "L"
inline constexpr uint8_t kTitleType = 6;  // "H"

// The lines of a text (CR LF, LF or CR end a line), as the tools' string
// lists read files.
std::vector<std::string> TextLines(std::string_view bytes);
// The whole file; throws the file error.
std::string ReadWholeFile(const std::string& path);

// The counter file of the tools: the first line as an unsigned decimal, or
// def when the file is missing or empty; throws the conversion error.
uint32_t LoadCounter(const std::string& path, uint32_t def);
// Writes the counter and CR LF (temp and rename). Errors go to the error
// stream, never thrown: this also runs from destructors.
void SaveCounter(const std::string& path, uint32_t counter);

// Creates the folder part of path with all missing parents (nothing for a
// bare name); throws the file error.
void MakeFolderFor(const std::string& path);

// "C", "T", "S", "A", "L", "J", "H", "P", "Q" for 0..8, else "?".
std::string IndexTypeLetter(int type);

class TProgressString {
 public:
  explicit TProgressString(uint32_t total);
  TProgressString(uint32_t total, std::ostream& out);
  ~TProgressString();
  TProgressString(const TProgressString&) = delete;
  TProgressString& operator=(const TProgressString&) = delete;

  void Inc();

  uint32_t total;
  uint32_t count = 0;
  uint32_t step;
  uint32_t countdown = 0;

 private:
  std::ostream* out_;
};

}  // namespace clustertools
