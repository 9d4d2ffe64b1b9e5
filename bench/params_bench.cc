// Decoding of request parameter text (split, percent-decoding, UTF-8 to
// Windows-1251) against a bare copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/string_list.h"
#include "server/params.h"

namespace {

// Repeats whole parameter groups until the text reaches 1 MiB, so it ends slightly above that size
// and never in the middle of an escape.
std::string Sample() {
  std::string s;
  while (s.size() < (1 << 20))
    s += "reqtext=%D0%B4%D0%BE%D0%BC+%D0%B8+%D0%B7%D0%B4%D0%B0%D0%BD%D0%B8%D0%B5&show=html&page=2&"
         "a=b+c&";
  return s;
}

void BM_ParseParamsSL(benchmark::State& state) {
  const std::string text = Sample();
  core::TStringList sl;
  for (auto _ : state) {
    server::ParseParamsSL(text, sl);
    benchmark::DoNotOptimize(sl.Count());
  }
  // Counts the encoded input bytes, not the shorter decoded ones, so the rate compares directly
  // with BM_Memcpy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseParamsSL);

void BM_Memcpy(benchmark::State& state) {
  const std::string text = Sample();
  // Sized before timing, so the loop measures the copy without any allocation.
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
