// Test helpers: readable UTF-8 descriptions of tokens and token lists, and
// the paths of the hand-written vocabularies, shared by the morphology tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "morphology/token.h"

namespace morphology::testing {

inline std::string DataPath(const std::string& name) {
  return std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/" + name;
}

inline std::string TestData(const std::string& name) {
  return std::string(TESTDATA_DIR) + "/" + name;
}

// Real Russian documents in CP1251 (data/sample, see its NOTICE).
inline std::string SamplePath(const std::string& name) {
  return std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + name;
}

// Every document of one sample folder, in name order.
inline std::vector<std::string> SampleFiles(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(SamplePath(folder))) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Separator bytes made visible: blank '_', line feed '⏎', anything else '~'.
inline std::string ShowSeparator(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ')
      out += '_';
    else if (c == '\n')
      out += "\xE2\x8F\x8E";
    else
      out += '~';
  }
  return out;
}

// One token: kind name, text, the case name of words, then descriptors.
inline std::string Describe(const SToken& t) {
  std::string out = core::AnsiToUtf8(KindName(t.kind));
  out += ' ';
  if (t.kind == kKindSeparator) {
    out += t.text == "\x81\x81" ? std::string("tag") : ShowSeparator(t.text);
  } else {
    out += core::AnsiToUtf8(t.text);
  }
  if (t.kind == kKindRuWord || t.kind == kKindEngWord) {
    out += ' ';
    out += t.caseCode == kCaseNone ? "?" : core::AnsiToUtf8(WordCaseText[t.caseCode]);
  }
  for (const std::string& d : t.descriptors) out += ' ' + core::AnsiToUtf8(d);
  return out;
}

template <class List>
std::string DescribeAll(const List& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += " | ";
    out += Describe(t);
  }
  return out;
}

}  // namespace morphology::testing
