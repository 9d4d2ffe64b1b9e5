// The small real index folder of the search harnesses: three sample
// documents written by the test index writer, with value indexes of types
// 40 (date, "D"), 41 (number, "S") and 42 (multi-valued, "MS") added to the
// description, and the queries a harness runs over it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "fuzz/fuzz_support.h"
#include "index/doc_data_fields.h"
#include "index/dop_ind_format.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"

namespace fuzz {

// Sample files of the folder: short texts, so the folder stays a few KB.
inline std::vector<std::string> IndexSampleFiles() {
  const std::string dir = SourceDir() + "/data/sample/fortunes/";
  return {dir + "adv-002.txt", dir + "art-003.txt", dir + "sex-001.txt"};
}

// The folder (written on first use) and the names of its files, sorted.
inline const std::string& IndexFolder() {
  static const std::string dir = [] {
    const std::string d = Scratch() + "/ix";
    idx::test_support::TTestIndexRecord rec;
    idx::test_support::WriteTestIndex(d, IndexSampleFiles(), rec);
    std::string dates, nums, multi;
    for (const auto& [doc, len] : rec.DocLengths) {
      idx::TDopValue dv;
      dv.F = 43831.0 + static_cast<double>(doc) + (doc % 2 ? 0.5 : 0.0);
      dates += idx::EncodeDopSingleRecord('D', doc, dv);
      idx::TDopValue sv;
      sv.I = static_cast<int32_t>(doc % 3);
      nums += idx::EncodeDopSingleRecord('S', doc, sv);
    }
    WriteBytes(d + "/" + idx::DopIndFileName(40), dates);
    WriteBytes(d + "/" + idx::DopIndFileName(41), nums);
    WriteBytes(d + "/" + idx::DopIndFileName(42), std::string(1, '\0'));
    WriteBytes(d + "/idx_descr.txt",
               ReadBytes(d + "/idx_descr.txt") +
                   "FEAT_TYPE=40,DATE,D,\r\nFEAT_TYPE=41,SRC,S,\r\nFEAT_TYPE=42,TAGS,MS,\r\n");
    return d;
  }();
  return dir;
}

inline const std::vector<std::string>& IndexFiles() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(IndexFolder()))
      if (e.is_regular_file()) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }();
  return names;
}

// Walks a result stream (documents and positions), a bounded number of steps.
inline void Drain(search::TNearSearchRes* r) {
  if (r == nullptr) return;
  int steps = 0;
  for (r->First(); !r->Eof() && steps < 10000; r->Next(0), ++steps) {
    for (int p = 0; p < 100 && r->NextPos(); ++p) {
    }
  }
  (void)r->Describe();
}

inline std::unique_ptr<search::TNearSearchRes> Exec(search::TNearSearcher& s, const std::string& q,
                                                    bool flags) {
  return s.Exec(q, "", flags, flags, flags, false, false, false, flags ? 1 : 0, 0, 0,
                flags ? 10 : 0, flags ? 2 : 0, nullptr, false);
}

}  // namespace fuzz
