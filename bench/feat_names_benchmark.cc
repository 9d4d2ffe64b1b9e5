// Feature-name dictionary: name-to-number look-ups per second over a paged
// names file of 1M names, and the latency of a 10-name prefix completion
// (the search service's autocompletion), each against a bare loop over the
// same names in the same run (a hash of each name; a lower_bound over an
// in-memory sorted vector taking 10 names).
//
//   build/bench/bench/feat_names_benchmark [SAMPLE_FOLDER]
//
// Names are the words of data/sample (test index writer's definition) with
// numeric suffixes up to 1M distinct names of type 30.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/testing/test_index_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kNames = 1000000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The set removes repeats across files and returns the words in byte order, so the result does not
// depend on the order in which the folder is walked.
std::vector<std::string> SampleWords(const std::string& folder) {
  std::set<std::string> words;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    core::TMemoryStream m;
    m.LoadFromFile(e.path().string());
    for (const auto& w : idx::test_support::SplitTestText(m.Data())) words.insert(w.Word);
  }
  return {words.begin(), words.end()};
}

// Runs whole passes over keys until at least a second has gone by. The clock is read only between
// passes, so a slow f can overrun by nearly one pass; the rate divides by the time really spent.
template <typename F>
double PerSecond(const std::vector<std::string>& keys, F&& f) {
  size_t sink = 0, done = 0;
  const auto start = Clock::now();
  do {
    for (const std::string& k : keys) sink += static_cast<size_t>(f(k));
    done += keys.size();
  } while (Seconds(Clock::now() - start) < 1.0);
  // Using the sum keeps the compiler from dropping calls whose results nobody reads.
  if (sink == 42) std::puts("");
  return static_cast<double>(done) / Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string sample = argc > 1 ? argv[1] : std::string(VOSTREL_SOURCE_DIR) + "/data/sample";
  const std::vector<std::string> words = SampleWords(sample);
  std::vector<std::string> names;
  names.reserve(kNames);
  // Round 0 takes the words as they are, round 1 appends "1", and so on: 20,000 words would need
  // rounds 0 to 49. At least one sample word is needed for the list to grow.
  for (size_t i = 0; names.size() < kNames; ++i)
    for (const std::string& w : words) {
      if (names.size() == kNames) break;
      names.push_back(i == 0 ? w : w + std::to_string(i));
    }
  std::sort(names.begin(), names.end());
  // A suffixed name can equal a sample word, as "a" with "1" equals "a1", so slightly fewer than
  // kNames may remain. The sorted order also serves the lower_bound peer below.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const std::string dir = (std::filesystem::temp_directory_path() / "feat_names_bench").string();
  std::filesystem::create_directories(dir);
  const auto t0 = Clock::now();
  {
    idx::TFeatNameFileWriter w(dir + "/n.dat", true);
    // A name's number is its place in the sorted list, and type 30 must match the type asked for
    // in the look-ups below.
    for (size_t i = 0; i < names.size(); ++i) w.Add(30, static_cast<int32_t>(i), names[i]);
    w.Finish(dir + "/n.spg");
  }
  std::printf("%zu names from %zu sample words, written in %.2f s (%lld bytes)\n", names.size(),
              words.size(), Seconds(Clock::now() - t0),
              static_cast<long long>(core::FileSizeOf(dir + "/n.dat")));

  // Opened only after the block above has finished and destroyed the writer, so both files are
  // complete.
  idx::TFeatFindIndex fi(dir + "/n.spg", dir + "/n.dat", "", false);
  // The fixed seed draws the same keys and prefixes on every run over the same names.
  std::mt19937 rng(12345);
  std::vector<std::string> keys;
  for (int i = 0; i < 100000; ++i) keys.push_back(names[rng() % names.size()]);
  const double lookups = PerSecond(keys, [&](const std::string& k) { return fi.FindFeat(k, 30); });
  const double bare =
      PerSecond(keys, [](const std::string& k) { return std::hash<std::string>()(k); });
  // This ratio divides rates, so a value below 1 means slower than the bare loop. The completion
  // ratio further down is turned round: there, above 1 means slower.
  std::printf("look-ups: %.0f /s; bare hash loop %.0f /s; ratio %.4f; page cache %.1f MiB\n",
              lookups, bare, lookups / bare, static_cast<double>(fi.PageCacheBytes()) / (1 << 20));

  std::vector<std::string> prefixes;
  for (int i = 0; i < 2000; ++i) {
    const std::string& n = names[rng() % names.size()];
    // Prefixes are cut by bytes, and a name shorter than three bytes is used whole.
    prefixes.push_back(n.substr(0, std::min<size_t>(n.size(), 3)));
  }
  // The result lists are created anew for every prefix, so their allocation is part of the
  // measured time.
  const double completions = PerSecond(prefixes, [&](const std::string& p) {
    core::TIntegerList ids, ft;
    core::TInt64List cnt;
    core::TStringList res;
    int32_t founded = 0, full = -1;
    fi.FindItemsByMask(30, 0, p + "*", 0, ids, ft, cnt, res, founded, full, 10);
    return res.Count();
  });
  const double peer = PerSecond(prefixes, [&](const std::string& p) {
    // In sorted order all names with prefix p stand together from the first name not less than p.
    // For "abc" the walk takes "abc" and "abc1" and stops at "abd", or after 10 names.
    auto it = std::lower_bound(names.begin(), names.end(), p);
    int n = 0;
    for (; it != names.end() && n < 10 && it->compare(0, p.size(), p) == 0; ++it) ++n;
    return n;
  });
  std::printf(
      "10-name prefix completion: %.1f us each; in-memory sorted vector %.3f us; ratio %.1f\n",
      1e6 / completions, 1e6 / peer, peer / completions);
  std::filesystem::remove_all(dir);
  return 0;
}
