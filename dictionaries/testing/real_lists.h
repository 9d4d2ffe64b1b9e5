// Real entry texts for the dictionary tests and benchmarks (header-only,
// never linked into a production target): the headwords and synonyms of
// the Russian thesaurus of mythes-ru, and the lists that
// dictionaries/tools/make_real_lists.py writes.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/cp1251.h"

namespace dictionaries::testing {

inline constexpr char kMythesRu[] = "/usr/share/mythes/th_ru_RU_v2.dat";

// Every headword and synonym of a mythes file in file order, CP1251; the
// sense lines' labels "(...)" and the sense counts are left out. Nothing
// when the file is missing.
inline std::vector<std::string> ThesaurusItems(const std::string& path = kMythesRu) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);  // the encoding line
  while (std::getline(in, line)) {
    const std::string cp = core::Utf8ToAnsi(line);
    size_t start = 0;
    for (;;) {
      const size_t bar = cp.find('|', start);
      const std::string item =
          cp.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!item.empty() && item[0] != '(' && (item[0] < '0' || item[0] > '9')) out.push_back(item);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  return out;
}

// Entry text and info string of every line of the lists in dir: the text
// before the first "@" and the rest (a line without "@" is both).
inline std::vector<std::pair<std::string, std::string>> ListEntries(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"persons.pcf", "places.pcf", "phrases.txt"}) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
      const size_t at = l.find('@');
      out.emplace_back(l.substr(0, at), at == std::string::npos ? l : l.substr(at + 1));
    }
  }
  return out;
}

}  // namespace dictionaries::testing
