// Thematic vocabulary costs beside their bare loops, in one run:
//   BM_VocsLoad / BM_BareReadSplit   loading the generated vocabulary against
//                                    reading and splitting the same files
//                                    (counter rss_mb: resident growth)
//   BM_FindTextEntries / BM_BareHash one matching step per position against
//                                    a hash look-up of the same lemmas
//   BM_AdapterRead / BM_Memcpy       reads through the stream adapter over a
//                                    memory IStream against memcpy
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/com_stream.h"
#include "core/istream_adapter.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "thematic/quorvy_vocs.h"

namespace {

// Times vocabulary loading, matching steps and stream reads, each beside a plain loop over the
// same input, so the gap within a pair is the cost of the project's own code. The vocabulary
// benchmarks share one folder, resolved here with "/vocs" appended in both cases, and return early
// when HaveVocs fails. What a benchmark builds before its state loop is untimed; loading and
// splitting happen inside the loop because they are the work being measured.
std::string VocsDir() {
  if (const char* d = std::getenv("VOSTREL_THEMATIC_VOCS")) return std::string(d) + "/vocs";
  return std::string(VOSTREL_BINARY_DIR) + "/thematic_vocs/vocs";
}

// The second field of statm counts resident pages, so it is scaled by the page size: 2560 pages of
// 4096 bytes give 10.0. If the file cannot be read the result is 0.
double ResidentMb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// One file, Concepts.lst, stands for the whole folder. SkipWithError only marks the run as failed
// and does not leave the function, so callers must return on false before they touch the
// vocabulary.
bool HaveVocs(benchmark::State& state) {
  if (std::filesystem::exists(VocsDir() + "/Concepts.lst")) return true;
  state.SkipWithError("no generated vocabulary; run thematic/tools/make_vocs.py");
  return false;
}

void BM_VocsLoad(benchmark::State& state) {
  if (!HaveVocs(state)) return;
  double grown = 0;
  for (auto _ : state) {
    double before = ResidentMb();
    thematic::TQuorvyVocs v(VocsDir(), 0);
    // Read while v is still alive, so its memory counts. Each pass overwrites the value, and
    // rss_mb reports the last one.
    grown = ResidentMb() - before;
    benchmark::DoNotOptimize(v.HasIndexes());
  }
  state.counters["rss_mb"] = grown;
}
BENCHMARK(BM_VocsLoad)->Unit(benchmark::kMillisecond);

void BM_BareReadSplit(benchmark::State& state) {
  if (!HaveVocs(state)) return;
  for (auto _ : state) {
    size_t lines = 0;
    for (const auto& e : std::filesystem::directory_iterator(VocsDir())) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::string> split;
      size_t p = 0;
      while (p < data.size()) {
        size_t n = data.find('\n', p);
        // A last line without a newline still counts: "a\nb" yields "a", then "b" with n = 3, and
        // p = 4 ends the loop. A trailing newline adds no empty line.
        if (n == std::string::npos) n = data.size();
        split.emplace_back(data, p, n - p);
        p = n + 1;
      }
      lines += split.size();
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_BareReadSplit)->Unit(benchmark::kMillisecond);

// Single-lemma windows over the vocabulary's own entry lemmas.
std::vector<std::string> Lemmas() {
  core::TStringList te;
  te.LoadFromFile(VocsDir() + "/TextEntr.lst");
  std::vector<std::string> out;
  // Taking every seventh line spreads the sample over the file, and it stops at 5000 lemmas, at
  // index 34993 at the latest. A line without a space is kept whole, since find then returns npos.
  for (int i = 0; i < te.Count() && out.size() < 5000; i += 7)
    out.push_back(te[i].substr(0, te[i].find(' ')));
  return out;
}

void BM_FindTextEntries(benchmark::State& state) {
  if (!HaveVocs(state)) return;
  thematic::TQuorvyVocs v(VocsDir(), 0);
  std::vector<std::string> lemmas = Lemmas();
  std::vector<core::TStringListN> lists(lemmas.size());
  // Word ids are looked up here, outside the timed loop, so the loop measures matching alone.
  for (size_t i = 0; i < lemmas.size(); ++i) lists[i].AddObject(lemmas[i], v.GetWordId(lemmas[i]));
  core::TIntegerList ids, wcnts;
  core::TStringList strs, infos;
  for (auto _ : state) {
    for (size_t i = 0; i < lists.size(); ++i) {
      std::vector<core::TStringListN*> window{&lists[i]};
      // All steps share the four output lists; emptying them keeps results from piling up across
      // steps and is part of the measured time.
      ids.Clear();
      wcnts.Clear();
      strs.Clear();
      infos.Clear();
      benchmark::DoNotOptimize(v.FindTextEntries(window, ids, wcnts, strs, infos, 'R'));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lists.size()));
}
BENCHMARK(BM_FindTextEntries);

void BM_BareHash(benchmark::State& state) {
  if (!HaveVocs(state)) return;
  std::vector<std::string> lemmas = Lemmas();
  // The set drops repeated lemmas, but the loop probes the full vector, so every look-up hits and
  // the item count equals that of BM_FindTextEntries.
  std::unordered_set<std::string> set(lemmas.begin(), lemmas.end());
  for (auto _ : state) {
    size_t hits = 0;
    for (const std::string& l : lemmas) hits += set.count(l);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lemmas.size()));
}
BENCHMARK(BM_BareHash);

constexpr size_t kStreamBytes = 1 << 20;
// Must divide kStreamBytes (here 256 chunks), because BM_Memcpy copies a full chunk at every step
// and would otherwise read past the end of data.
constexpr int32_t kChunk = 4096;

void BM_AdapterRead(benchmark::State& state) {
  std::string data(kStreamBytes, 'x');
  IStream* s = com_memory_stream_create(data.data(), data.size());
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    core::TIStreamAdapter a(s);
    // The stream outlives each pass and is left at its end, so without this rewind later passes
    // would read nothing.
    a.SetPosition(0);
    while (a.Read(buf.data(), kChunk) > 0) benchmark::DoNotOptimize(buf.data());
  }
  s->lpVtbl->Release(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}
BENCHMARK(BM_AdapterRead);

void BM_Memcpy(benchmark::State& state) {
  std::string data(kStreamBytes, 'x');
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    for (size_t p = 0; p < data.size(); p += kChunk) {
      std::memcpy(buf.data(), data.data() + p, kChunk);
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
