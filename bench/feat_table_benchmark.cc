// AddNameFeatPos of the index builder (feature key, table look-up or new id,
// occurrence record) against std::unordered_map look-ups and inserts of the
// same keys: 5,000,000 occurrences of 200,000 distinct lemmas, best of three.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/best_of.h"
#include "builder/first_index.h"

int main() {
  constexpr int kOccurrences = 5000000, kDistinct = 200000;
  std::vector<std::string> names;
  unsigned seed = 7;
  for (int i = 0; i < kOccurrences; ++i) {
    // Unsigned overflow wraps, so the sequence is the same on every run. The first step from 7
    // gives 3429651764, and the remainder by 200,000 makes the number 51764.
    seed = seed * 1103515245 + 12345;
    names.push_back("\xf1\xeb\xee\xe2\xee" + std::to_string(seed % kDistinct));
  }
  const std::string dir =
      std::filesystem::temp_directory_path() / ("feat_table_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  core::TStringList sl;
  sl.Add("SaveDocDateLoad=FALSE");
  // With stdout closed, the result line at the end has to go to stderr.
  std::fclose(stdout);  // the builder's log lines
  builder::TFirstIndex fi(sl, dir, "");
  fi.ResFileDir = fi.TempFileDir = dir;
  const double ours = bench::BestOfThreeSeconds([&] {
    fi.BeginPass();
    fi.AddDoc(0, 1, 0);
    fi.SetLastDocNamePath("d", "/");
    int pos = 0;
    // All occurrences fall in one document, at positions 1 to 5,000,000.
    for (const std::string& n : names) fi.AddNameFeatPos(n, 10, ++pos, 1, 1, 0, 1, 99);
    fi.EndPass();
  });
  int64_t sum = 0;
  const double map = bench::BestOfThreeSeconds([&] {
    std::unordered_map<std::string, int32_t> m;
    int32_t next = 0;
    for (const std::string& n : names) {
      // The id next + 1 is stored only if the name is new; a repeated name keeps its first id. Ids
      // therefore run 1, 2, 3 without gaps.
      auto [it, added] = m.try_emplace(n, next + 1);
      if (added) ++next;
      sum += it->second;
    }
  });
  std::fprintf(stderr,
               "%d occurrences, %d names: AddNameFeatPos %.2f s (%.1f M/s, with the occurrence "
               "records written), "
               "std::unordered_map %.2f s (ratio %.2f)\n",
               kOccurrences, kDistinct, ours, kOccurrences / ours / 1e6, map, ours / map);
  std::filesystem::remove_all(dir);
  // Ids start at 1, so the sum is positive and the exit code is 0. Using it also keeps the map
  // loop from being optimised away.
  return sum == 0;
}
