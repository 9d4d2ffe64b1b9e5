// Real entry texts for the dictionary benchmarks: person and place names of
// the Russian lexicon and multi-word thesaurus phrases (the lists
// dictionaries/tools/make_real_lists.py writes under VOSTREL_DICT_LISTS, or
// build/dict_lists; the small lists of dictionaries/testdata otherwise),
// then every headword and synonym of mythes-ru. CP1251, in file order.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/cp1251.h"

namespace bench {

inline const std::vector<std::string>& DictEntryTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::string dir = Setting("VOSTREL_DICT_LISTS", std::string(VOSTREL_SOURCE_DIR) + "/build/dict_lists");
    if (!std::filesystem::exists(dir + "/persons.pcf")) dir = std::string(VOSTREL_SOURCE_DIR) + "/dictionaries/testdata";
    for (const char* name : {"persons.pcf", "places.pcf", "phrases.txt"}) {
      std::ifstream in(dir + "/" + name);
      std::string line;
      while (std::getline(in, line)) out.push_back(line.substr(0, line.find('@')));
    }
    std::ifstream th("/usr/share/mythes/th_ru_RU_v2.dat");
    std::string line;
    std::getline(th, line);  // the encoding line
    while (std::getline(th, line)) {
      const std::string cp = core::Utf8ToAnsi(line);
      size_t start = 0;
      for (;;) {
        const size_t bar = cp.find('|', start);
        const std::string item = cp.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!item.empty() && item[0] != '(' && (item[0] < '0' || item[0] > '9')) out.push_back(item);
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    return out;
  }();
  return texts;
}

}  // namespace bench
