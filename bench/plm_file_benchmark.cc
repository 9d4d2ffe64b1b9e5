// PLM parse rate: TPLMFile over a 100k-token document in the morphology
// writer's layout, against a bare loop that only touches every byte of the
// same lines. Items are tokens; the ratio is printed as a counter.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"

namespace {

// Pads by byte count so the numeric fields start at column 32: a 4-byte word gets 28 spaces. Text
// of 32 bytes or more gets one space, since the unsigned subtraction would wrap.
std::string Cols(const std::string& text, int off, int slen, const std::string& fields) {
  return text + std::string(text.size() < 32 ? 32 - text.size() : 1, ' ') +
         std::to_string(text.size()) + " " + std::to_string(off) + " " + std::to_string(slen) +
         " " + fields;
}

const core::TStringList& Document() {
  // Built on the first call and never freed, so both benchmarks walk the same lines and neither
  // times the building.
  static core::TStringList* doc = [] {
    auto* sl = new core::TStringList;
    sl->Add(std::string(32, ' ') + "0 -1 0 " + core::Cp("НЧТ"));
    const std::string words[] = {core::Cp("мама"), core::Cp("мыла"), core::Cp("раму"),
                                 core::Cp("кто-то"), core::Cp("сказал")};
    const std::string le = core::Cp("ЛЕ бб"), rzd = core::Cp("РЗД"), zpr = core::Cp("ЗПР КПР");
    int off = 0, sentence = 1;
    // The count is tested only between words, and a turn adds two or three lines, so the list can
    // end slightly above 100000.
    for (int i = 0; sl->Count() < 100000; ++i) {
      const std::string& w = words[i % 5];
      std::string fields = le;
      if (i % 12 == 0) fields += " " + core::Cp("СТС") + std::to_string(sentence++);
      std::string lemma = core::AnsiUpperCaseN(w);
      sl->Add(Cols(w, off, static_cast<int>(w.size()), fields) + "  + " + lemma +
              std::string(30 - lemma.size(), ' ') + core::Cp("СЕ"));
      // Every third word gets a second reading at the same offset, which is why off advances only
      // afterwards. The added letter takes one column from the padding (1 + 29 = 30).
      if (i % 3 == 0)
        sl->Add("  " + Cols(w, off, static_cast<int>(w.size()), le) + "  + " + lemma + "A" +
                std::string(29 - lemma.size(), ' ') + core::Cp("ГЛ"));
      off += static_cast<int>(w.size());
      if (i % 12 == 11) {
        sl->Add(Cols(".", off++, 1, zpr));
      }
      sl->Add(Cols("\x81", off++, 1, rzd));
    }
    return sl;
  }();
  return *doc;
}

void BM_BareLoop(benchmark::State& state) {
  const auto& doc = Document();
  for (auto _ : state) {
    size_t spaces = 0;
    for (int i = 0; i < doc.Count(); ++i)
      for (char c : doc[i]) spaces += c == ' ';
    benchmark::DoNotOptimize(spaces);
  }
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_PLMParse(benchmark::State& state) {
  const auto& doc = Document();
  for (auto _ : state) {
    // Constructing the object does the parsing, so it must stay inside the timed loop.
    core::TPLMFile f(doc, 5);
    benchmark::DoNotOptimize(f.WordsCount());
  }
  // Counts list lines, as BM_BareLoop does, so the two rates divide directly.
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(BM_PLMParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
