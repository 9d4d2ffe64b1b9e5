// Test fixtures of the views: a collection over index folders written at
// test time by the test index writer (with stored texts and shift tables,
// or shift tables alone), from the sample documents or from small texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace views::testing {

using collection::testing::Lines;
using collection::testing::SampleFiles;

// Non-overlapping occurrences of sub in s.
inline size_t Count(const std::string& s, const std::string& sub) {
  size_t n = 0;
  for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

// A program folder with its data folder "BROMMEL" and a main folder whose
// "IDX_0" index is written from the files.
class ViewsCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    main_ = tmp_ / "main";
    prog_ = tmp_ / "prog";
    std::filesystem::create_directories(main_);
    std::filesystem::create_directories(prog_ + "/BROMMEL");
  }
  // Writes IDX_0 from the files; store_text: texts and shifts in the index,
  // else shifts only.
  void WriteIndex(const std::vector<std::string>& files, bool store_text) {
    idx::test_support::TTestIndexRecord rec;
    rec.StoreText = store_text;
    rec.StoreShifts = true;
    idx::test_support::WriteTestIndex(main_ + "/IDX_0", files, rec);
    rec_ = rec;
  }
  std::unique_ptr<collection::TManyNearSearcher> Open(const std::vector<std::string>& ini = {}) {
    return std::make_unique<collection::TManyNearSearcher>(prog_ + "/Vostrel.ini", Lines(ini),
                                                           Lines({"KEX=localhost:1414", "PID=42"}),
                                                           100, main_, prog_);
  }
  void DataFile(const std::string& name, const std::string& bytes) {
    tmp_.Write("prog/BROMMEL/" + name, bytes);
  }
  // The feature number the writer gave a (CP1251, lower-case) word.
  int32_t WordId(const std::string& word) const {
    const auto it = rec_.Ids.find(word);
    return it == rec_.Ids.end() ? -1 : it->second;
  }

  core::testing::TempDir tmp_;
  std::string main_, prog_;
  idx::test_support::TTestIndexRecord rec_;
};

}  // namespace views::testing
