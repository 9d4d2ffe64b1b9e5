// The clusterizer's settings: the small settings-file reader TIniFile and the
// record CConfig of the [main] section, read once when an instance opens.
// Keys and section names match case-sensitively and only at the start of a
// line ("N = 5" is not the key N). Numbers are read without any locale; a
// decimal comma reads as a point. Not thread-safe (one instance, one owner).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clusterizer {

// The folder part of a path with its trailing separator ("dir/" for
// "dir/config.ini", "" for a bare name).
std::string ExtractFileDir(std::string_view path);

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The value after "key=" in the first [section] of the file, trailing white
  // space removed; def when the file, the section or the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // As atoi reads the value: an empty or non-numeric value gives 0.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // As atof reads the value, with "," taken for ".".
  double ReadFloat(const std::string& section, const std::string& key, double def) const;

  // False when the file cannot be opened (every read then gives its default).
  bool Exists() const;

 private:
  std::string fileName_;
};

class CConfig {
 public:
  // n² single floats of the similarity matrix: 5,000 documents take 100 MB.
  static constexpr uint32_t kDefaultMaxDocuments = 5000;

  virtual ~CConfig() = default;

  // Fills every field from the [main] section of the file at path; a file
  // that cannot be opened leaves every field at its default (with an error
  // line). N below 1 and Offset below 0 are reported on the error stream.
  void LoadFromFile(const std::string& path);

  int32_t N = 3;
  int32_t Offset = 0;
  bool IgnoreStopSymbols = false;
  bool AdvancedData = false;
  double ClusterThreshold = 0.1;
  double CloseClusterThreshold = 0.1;
  double MDate0 = 0.0;
  std::string StopWords = "StopWords.txt";
  std::string StopSymbols = "StopSymbols.txt";
  std::string IDF = "idf.txt";
  // Requests with more documents get an empty cluster list (the matrix is
  // dense, so memory grows with the square of the count).
  uint32_t MaxDocuments = kDefaultMaxDocuments;
  // Requests of more megabytes are refused the same way: a request takes
  // about 8 times its size while it is clustered (5,000 documents in 61 MB
  // took 492 MB), and 5,000 documents of the Debian corpus make about 22 MB.
  static constexpr uint32_t kDefaultMaxRequestMB = 32;
  uint32_t MaxRequestMB = kDefaultMaxRequestMB;
};

}  // namespace clusterizer
