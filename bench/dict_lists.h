// Real entry texts for the dictionary benchmarks: person and place names of
// the Russian lexicon and multi-word thesaurus phrases (the lists
// dictionaries/tools/make_real_lists.py writes under VOSTREL_DICT_LISTS, or
// build/dict_lists; the small lists of dictionaries/testdata otherwise),
// then every headword and synonym of mythes-ru. CP1251, in file order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "dictionaries/testing/real_lists.h"

namespace bench {

inline const std::vector<std::string>& DictEntryTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::string dir =
        Setting("VOSTREL_DICT_LISTS", std::string(VOSTREL_SOURCE_DIR) + "/build/dict_lists");
    if (!std::filesystem::exists(dir + "/persons.pcf"))
      dir = std::string(VOSTREL_SOURCE_DIR) + "/dictionaries/testdata";
    for (const auto& [text, info] : dictionaries::testing::ListEntries(dir)) out.push_back(text);
    for (std::string& item : dictionaries::testing::ThesaurusItems())
      out.push_back(std::move(item));
    return out;
  }();
  return texts;
}

}  // namespace bench
