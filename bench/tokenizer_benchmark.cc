// Tokenizer and sentence splitting throughput on real Russian text and on
// adversarial HTML, at 1 MB and 10 MB to show the cost stays linear. Each
// run reports "x_bare": its time over that of a bare loop that classifies the
// same bytes with the same character table, measured in the same run, and
// "work_per_byte": the tokenizer's look-ahead bytes per input byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "morphology/cp1251_ctype.h"
#include "morphology/sentence_splitter.h"
#include "morphology/tokenizer.h"

namespace {

using morphology::SLemma;
using morphology::Tokenizator;

const std::string kSource = VOSTREL_SOURCE_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Repeat(const std::string& unit, size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

// Counts class changes: the least any tokenizer must do per byte.
size_t BareLoop(const std::string& text) {
  size_t changes = 0;
  bool prev = false;
  for (char c : text) {
    const bool alnum = morphology::IsAlnumCp1251(c);
    changes += alnum != prev;
    prev = alnum;
  }
  return changes;
}

double BareSeconds(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(BareLoop(text));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 5;
}

std::string Input(int which, size_t size) {
  switch (which) {
    case 0:  // Russian prose
      return Repeat(ReadFile(kSource + "/data/sample/fortunes/2001.04-001.txt"), size);
    case 1:  // Russian HTML
      return Repeat(ReadFile(kSource + "/data/sample/maint-guide/index.ru.html"), size);
    case 2:
      return Repeat("<b ", size);  // tags that never close
    case 3:
      return Repeat("<script>x ", size);  // content that never ends
    default:
      return Repeat("a.", size);  // address-like runs without '@'
  }
}

// Runs body once per iteration, timing it against the bare loop.
template <class Body>
void Measure(benchmark::State& state, const std::string& text, Body body) {
  const double bare = BareSeconds(text);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["x_bare"] = seconds / static_cast<double>(state.iterations()) / bare;
}

void BM_Tokenize(benchmark::State& state) {
  const std::string text =
      Input(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  Tokenizator tokenizer;
  tokenizer.loadHtmlTagVoc(kSource + "/morphology/data/gra/TAGS.DIC");
  tokenizer.loadMisprintVoc(kSource + "/morphology/data/gra/misprint.voc");
  Measure(state, text, [&] {
    std::vector<SLemma> tokens;
    tokenizer.process(text, tokens);
    benchmark::DoNotOptimize(tokens.data());
  });
  state.counters["work_per_byte"] =
      static_cast<double>(tokenizer.TEST_ScanWork()) / static_cast<double>(text.size());
}

// Running text without a single sentence end, tokenized and split.
void BM_SplitWithoutSentenceEnd(benchmark::State& state) {
  const std::string text = Repeat("\xF1\xEB\xEE\xE2\xEE, ", static_cast<size_t>(state.range(0)));
  Tokenizator tokenizer;
  std::set<std::string> shortWords;
  morphology::LoadShortWordVoc(kSource + "/morphology/data/gra/short.dic", shortWords);
  Measure(state, text, [&] {
    std::vector<SLemma> tokens;
    tokenizer.process(text, tokens);
    morphology::SplitSentences(tokens, shortWords);
    benchmark::DoNotOptimize(tokens.data());
  });
}

constexpr int64_t kMB = 1 << 20;

BENCHMARK(BM_Tokenize)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kMB, 10 * kMB}})
    ->ArgNames({"input", "bytes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SplitWithoutSentenceEnd)
    ->Arg(kMB)
    ->Arg(10 * kMB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
