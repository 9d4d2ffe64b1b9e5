// Throughput of the whole-document text routines on 1 MB of real Russian
// HTML (the Debian maintainers' guide in Russian, converted to CP1251 with
// iconv), each reported in bytes per second, as "x_copy" (its time over the
// time of a plain copy of the same bytes, measured in this run) and as
// "allocs" (heap allocations per call; the routines promise one).
//
//   build/bench/bench/text_benchmark
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "core/cp1251.h"
#include "core/str_replace.h"
#include "index/text/web_text.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC cannot see
// that new and delete below pair malloc with free and warns where they are
// inlined; the pairing is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr size_t kCorpusBytes = 1 << 20;
constexpr const char* kHtmlDir = "/usr/share/doc/maint-guide-ru/html";

std::string ReadCp1251(const std::filesystem::path& path) {
  // iconv -c drops the few characters CP1251 lacks instead of stopping.
  const std::string cmd = "iconv -c -f UTF-8 -t CP1251 '" + path.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

const std::string& Corpus() {
  static const std::string corpus = [] {
    std::string pages;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kHtmlDir, ec))
      if (e.path().extension() == ".html") pages += ReadCp1251(e.path());
    if (pages.empty()) {
      std::fprintf(stderr, "no Russian HTML in %s (install maint-guide-ru)\n", kHtmlDir);
      std::exit(1);
    }
    std::string text;
    text.reserve(kCorpusBytes);
    while (text.size() < kCorpusBytes) text += pages;
    text.resize(kCorpusBytes);
    return text;
  }();
  return corpus;
}

// Seconds per plain copy of the corpus: the mean of 500 copies after 50
// warm-up copies (the allocator settles on reusing the 1 MB block), measured
// the same way as the routines below.
double CopySeconds() {
  static const double seconds = [] {
    const std::string& text = Corpus();
    for (int i = 0; i < 50; ++i) {
      std::string warm(text);
      benchmark::DoNotOptimize(warm.data());
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i) {
      std::string copy(text);
      benchmark::DoNotOptimize(copy.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 500;
  }();
  return seconds;
}

template <typename Fn>
void Measure(benchmark::State& state, const std::string& input, Fn fn) {
  const double copy_seconds = CopySeconds();
  long calls = 0;
  const long allocs_before = g_allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string out = fn(input);
    benchmark::DoNotOptimize(out.data());
    ++calls;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(static_cast<int64_t>(input.size()) * state.iterations());
  state.counters["x_copy"] = seconds / static_cast<double>(calls) / copy_seconds;
  state.counters["allocs"] =
      static_cast<double>(g_allocations.load() - allocs_before) / static_cast<double>(calls);
}

void BM_PlainCopy(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) { return std::string(s); });
}
BENCHMARK(BM_PlainCopy);

void BM_StringReplaceN_SameLength(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) {
    return core::StringReplaceN(s, "<p>", "<P>", core::rfReplaceAll);
  });
}
BENCHMARK(BM_StringReplaceN_SameLength);

void BM_StringReplaceN_Longer(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) {
    return core::StringReplaceN(s, "</p>", "</p>\r\n", core::rfReplaceAll);
  });
}
BENCHMARK(BM_StringReplaceN_Longer);

void BM_StringReplaceN_IgnoreCaseCyrillic(benchmark::State& state) {
  static const std::string from = core::Cp("пакет"), to = core::Cp("ПАКЕТ");
  Measure(state, Corpus(), [](const std::string& s) {
    return core::StringReplaceN(s, from, to, core::rfReplaceAll | core::rfIgnoreCase);
  });
}
BENCHMARK(BM_StringReplaceN_IgnoreCaseCyrillic);

void BM_ReplaceXMLStr(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) { return idx::ReplaceXMLStr(s); });
}
BENCHMARK(BM_ReplaceXMLStr);

void BM_ReplaceXMLStrBackFast(benchmark::State& state) {
  static const std::string escaped = idx::ReplaceXMLStr(Corpus());
  Measure(state, escaped, [](const std::string& s) { return core::ReplaceXMLStrBackFast(s); });
}
BENCHMARK(BM_ReplaceXMLStrBackFast);

void BM_ReplaceJSONStr(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) { return idx::ReplaceJSONStr(s); });
}
BENCHMARK(BM_ReplaceJSONStr);

void BM_ReplaceJSONStrBack(benchmark::State& state) {
  static const std::string escaped = idx::ReplaceJSONStr(Corpus());
  Measure(state, escaped, [](const std::string& s) { return idx::ReplaceJSONStrBack(s); });
}
BENCHMARK(BM_ReplaceJSONStrBack);

void BM_URLEncode(benchmark::State& state) {
  Measure(state, Corpus(), [](const std::string& s) { return idx::URLEncode(s); });
}
BENCHMARK(BM_URLEncode);

void BM_URLDecode(benchmark::State& state) {
  static const std::string encoded = idx::URLEncode(Corpus());
  Measure(state, encoded, [](const std::string& s) { return idx::URLDecode(s); });
}
BENCHMARK(BM_URLDecode);

}  // namespace

BENCHMARK_MAIN();
