/*
 * Reads the clusterizer's settings from an INI-style file, scanning the file afresh for each key.
 * ReadString does the search; the integer and float readers hand it their default as text and
 * parse whatever comes back, so both cases take one path. LoadFromFile then replaces unusable
 * limits and fills in empty file names. If the file cannot be opened, this is reported and the
 * defaults apply.
 */
#include "clusterizer/config.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "clusterizer/internal/c_numbers.h"

namespace clusterizer {

namespace {

// A line shorter than the prefix simply compares unequal.
bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// The stream's default form: six significant digits, 0.1 → "0.1".
std::string DefaultFloatText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

// The closing separator is kept, so a file name can be appended directly: "conf/a.ini" gives
// "conf/". A path without a separator gives an empty string.
std::string ExtractFileDir(std::string_view path) {
  size_t n = path.size();
  while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\') --n;
  return std::string(path.substr(0, n));
}

bool TIniFile::Exists() const {
  std::ifstream in(fileName_, std::ios::binary);
  return static_cast<bool>(in);
}

// Matching is exact and starts at the beginning of the line, so "N = 3" is not found when looking
// for N. The first matching line in the section wins.
std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) return def;
  const std::string header = "[" + section + "]";
  const std::string keyEq = key + "=";
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (!inSection) {
      inSection = StartsWith(line, header);
      continue;
    }
    if (StartsWith(line, keyEq)) {
      size_t end = line.size();
      // Trims white space at the end, including the carriage return of a CRLF line, but never
      // reaches back into the key. Leading spaces of the value stay.
      while (end > keyEq.size() && internal::IsCSpace(static_cast<unsigned char>(line[end - 1])))
        --end;
      // A key with nothing after "=" returns an empty string, not the default; LoadFromFile relies
      // on this for its file names.
      return line.substr(keyEq.size(), end - keyEq.size());
    }
    // Only the first section of that name counts.
    if (StartsWith(line, "[")) return def;
  }
  return def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
  return internal::AtoiPrefix(ReadString(section, key, std::to_string(def)));
}

// A decimal comma is accepted: "0,25" is read as 0.25. The default passes through text with six
// significant digits, so a longer one would be rounded.
double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
  std::string text = ReadString(section, key, DefaultFloatText(def));
  for (char& c : text)
    if (c == ',') c = '.';
  return internal::AtofPrefix(text);
}

void CConfig::LoadFromFile(const std::string& path) {
  const TIniFile ini(path);
  if (!ini.Exists()) std::cerr << "Error reading file: " << path << std::endl;
  N = ini.ReadInteger("main", "N", 3);
  Offset = ini.ReadInteger("main", "Offset", 0);
  IgnoreStopSymbols = ini.ReadInteger("main", "IgnoreStopSymbols", 0) != 0;
  AdvancedData = ini.ReadInteger("main", "AdvancedData", 0) != 0;
  ClusterThreshold = ini.ReadFloat("main", "ClusterThreshold", 0.1);
  CloseClusterThreshold = ini.ReadFloat("main", "CloseClusterThreshold", 0.1);
  MDate0 = ini.ReadFloat("main", "MDate0", 0.0);
  StopWords = ini.ReadString("main", "StopWords", "StopWords.txt");
  StopSymbols = ini.ReadString("main", "StopSymbols", "StopSymbols.txt");
  IDF = ini.ReadString("main", "IDF", "idf.txt");
  const int32_t maxDocs =
      ini.ReadInteger("main", "MaxDocuments", static_cast<int32_t>(kDefaultMaxDocuments));
  // Zero and negative values fall back to the default, so a limit cannot be switched off this way.
  MaxDocuments = maxDocs > 0 ? static_cast<uint32_t>(maxDocs) : kDefaultMaxDocuments;
  const int32_t maxMB =
      ini.ReadInteger("main", "MaxRequestMB", static_cast<int32_t>(kDefaultMaxRequestMB));
  MaxRequestMB = maxMB > 0 ? static_cast<uint32_t>(maxMB) : kDefaultMaxRequestMB;

  // An empty key means the default file beside the settings file.
  const std::string dir = ExtractFileDir(path);
  // Only a key that is present but empty gets the settings file's directory. An absent key yields
  // the bare file name, which is opened relative to the working directory.
  if (StopWords.empty()) StopWords = dir + "StopWords.txt";
  if (StopSymbols.empty()) StopSymbols = dir + "StopSymbols.txt";
  if (IDF.empty()) IDF = dir + "idf.txt";

  if (N < 1) std::cerr << "Warning; N=" << N << " is below 1: no n-grams are built" << std::endl;
  if (Offset < 0) {
    std::cerr << "Warning; Offset=" << Offset << " is below 0: 0 is used" << std::endl;
    // Unlike N, which is only warned about and kept, a negative Offset is replaced.
    Offset = 0;
  }
}

}  // namespace clusterizer
