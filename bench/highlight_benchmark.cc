// Highlighting throughput: a 10-word query (two phrases and six single
// words, six forms per word) marked in the maint-guide and debian-faq pages
// of the sample corpus, repeated to 8 MB. Reports MB/s and "x_bare": the
// time over that of a bare loop that copies the same text run by run with
// the same character table, measured in the same run. Target: at least
// 20 MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/highlight.h"

namespace {

using morphology::HighlightQuery;

std::string Corpus(size_t size) {
  std::string unit;
  for (const char* folder : {"maint-guide", "debian-faq"}) {
    const std::filesystem::path dir =
        std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/sample" / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      unit.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (unit.empty()) unit = core::Cp("<p>Сборка пакета Debian и установка пакетов.</p>\n");
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

// Six forms per word, as a noun paradigm gives.
std::set<std::string> Forms(const std::string& word) {
  std::set<std::string> forms{word};
  for (const char* ending : {"А", "У", "ОМ", "Е", "Ы"}) forms.insert(word + core::Cp(ending));
  return forms;
}

HighlightQuery Query() {
  HighlightQuery query;
  query.Parse(core::Cp("<t1>сборка пакет <t2>новая версия <l>debian файл система "
                       "программа архив исходный"),
              [](const std::string& w) { return Forms(w); });
  return query;
}

// Copies the text run by run, classifying every byte: the least a marker
// that copies its input must do.
void BareCopy(const std::string& text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = pos;
    while (pos < text.size() && !morphology::IsAlnumCp1251(text[pos])) ++pos;
    while (pos < text.size() && morphology::IsAlnumCp1251(text[pos])) ++pos;
    out->append(text, begin, pos - begin);
  }
}

void BM_Highlight(benchmark::State& state) {
  const std::string text = Corpus(8 << 20);
  const HighlightQuery query = Query();
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"<b>", "</b>"}, {"<i>", "</i>"}, {"<u>", "</u>"}};
  std::string out;
  double bare = 0, marked = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    BareCopy(text, &out);
    auto t1 = std::chrono::steady_clock::now();
    morphology::HighlightText(text, query, tags, &out);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());
    bare += std::chrono::duration<double>(t1 - t0).count();
    marked += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["MB_per_s"] = static_cast<double>(text.size()) * state.iterations() / marked / 1e6;
  state.counters["x_bare"] = marked / bare;
  state.counters["marks"] = static_cast<double>(out.size() - text.size()) / 7;
}
BENCHMARK(BM_Highlight)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
