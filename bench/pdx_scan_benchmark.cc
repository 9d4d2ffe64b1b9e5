// Full scan of a Paradox table of 100k records (and of 10k, to show the
// per-record cost does not grow with the table), written by the test
// fixture writer, against a bare loop that reads the same integer field
// straight from the file bytes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/coding.h"
#include "core/pdx.h"
#include "core/stream.h"

extern char** environ;

namespace {

// Returns the path of a table with n records, creating it if needed. A file left by an earlier run
// is reused as it is, so it must be deleted after a change to the fixture writer. The returned
// reference stays valid because map insertions don't move existing elements.
const std::string& Table(int n) {
  static std::map<int, std::string> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  const std::string path =
      std::string(VOSTREL_BINARY_DIR) + "/bench_pdx_" + std::to_string(n) + ".DB";
  if (!core::FileExists(path)) {
    const std::string count = std::to_string(n);
    char* argv[] = {const_cast<char*>(PDX_FIXTURE_TOOL), const_cast<char*>("--big"),
                    const_cast<char*>(count.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, PDX_FIXTURE_TOOL, nullptr, nullptr, argv, environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed or returned non-zero stops the program, so no benchmark runs on a
    // failed table.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
  return made[n] = path;
}

void BM_BareLoop(benchmark::State& state) {
  core::TMemoryStream ms;
  ms.LoadFromFile(Table(static_cast<int>(state.range(0))));
  const std::string& db = ms.Data();
  const uint16_t rs = core::DecodeFixed16(db.data());
  const uint16_t hs = core::DecodeFixed16(db.data() + 2);
  // Byte 5 holds the block size in KiB: a value of 2 gives 2,048 bytes.
  const size_t bs = static_cast<size_t>(static_cast<unsigned char>(db[5])) * 1024;
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t b = hs; b + 6 <= db.size(); b += bs) {
      // The block stores the offset of its last record, not a count. With 20-byte records, 180
      // gives 180 / 20 + 1 = 10, and an empty block's -20 gives 0.
      const int n = static_cast<int16_t>(core::DecodeFixed16(db.data() + b + 4)) / rs + 1;
      for (int r = 0; r < n; ++r) {
        const char* p = db.data() + b + 6 + r * rs;
        // The integer is big-endian with its sign bit flipped: 80 00 00 01 reads as 1 and 7F FF FF
        // FF as -1.
        sum += static_cast<int32_t>(
            ((static_cast<uint32_t>(static_cast<unsigned char>(p[0]) ^ 0x80)) << 24) |
            (static_cast<unsigned char>(p[1]) << 16) | (static_cast<unsigned char>(p[2]) << 8) |
            static_cast<unsigned char>(p[3]));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Open and Close are inside the timed loop, so their cost is spread over the records. It weighs
// more on the 10,000-record table.
void BM_PdxScan(benchmark::State& state) {
  core::TPdx t;
  t.SetTableName(Table(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    t.Open();
    int64_t sum = 0;
    for (t.First(); !t.Eof(); t.Next()) sum += t.AsInteger("Id");
    t.Close();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PdxScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
