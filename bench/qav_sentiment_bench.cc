// Growth of the sentiment scorers of the fact-extraction library with the
// document size. Documents of 1x, 2x and 4x a size are one sentence that
// ends with "?", made of short clauses, each with a sentiment word, an
// aspect word and a conditional or doubting word: every phrase needs its
// clause, its conditional forms and the sentence's end. Each time is
// printed with its ratio to the 1x document and to one bare pass over the
// tokens; linear growth doubles the time per size step. Best of three.
//
//   qav_sentiment_bench
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/marker.h"
#include "facts/santiment.h"
#include "facts/santiment_asp.h"
#include "facts/tests/plm_text.h"

namespace {

namespace fs = std::filesystem;

// The committed folder Sub with the grammatical table and the stop words.
std::string Folder(const std::string& Sub) {
  const std::string to = fs::temp_directory_path() / ("qav_sentiment_bench_" + Sub);
  fs::remove_all(to);
  fs::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/" + Sub, to);
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                to + "/AGRAMTAB.TAB");
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/shingles/data/stopwords_ru.txt",
                to + "/stopwords.txt");
  return to;
}

std::vector<std::string> Document(int Repeats) {
  std::vector<std::string> words;
  for (int r = 0; r < Repeats; ++r) {
    for (const char* w :
         {"хороший/ХОРОШИЙ", "экран/ЭКРАН", "бы/БЫ", ",", "очень/ОЧЕНЬ", "плохой/ПЛОХОЙ",
          "цена/ЦЕНА", "ли/ЛИ", ",", "кризис/КРИЗИС", "рубль/РУБЛЬ", ","})
      words.push_back(w);
  }
  words.push_back("?");
  return words;
}

}  // namespace

int main() {
  facts::TSantiment santiment(Folder("Santiment"));
  facts::TSantimentAsp aspects(Folder("SantimentAsp"));
  facts::TMarker markers(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Markers");
  double base[3] = {0, 0, 0};
  for (int scale : {1, 2, 4}) {
    core::TStringList lines;
    lines.SetText(facts::testing::PlmText(Document(4000 * scale)));
    const core::TPLMFile plm(lines, 5);
    long long sink = 0;
    const double bare = bench::BestOfThreeSeconds([&] {
      for (int i = 0; i < plm.Count(); ++i) sink += plm.GetPlmStrs(i)->Sentence;
    });
    int32_t found[3] = {0, 0, 0};
    const double t[3] = {
        bench::BestOfThreeSeconds([&] {
          dictionaries::TTextEntryList l;
          santiment.ProcPLM(plm, &l);
          found[0] = l.Count();
        }),
        bench::BestOfThreeSeconds([&] {
          dictionaries::TTextEntryList l;
          aspects.ProcPLM(plm, l);
          found[1] = l.Count();
        }),
        bench::BestOfThreeSeconds([&] {
          dictionaries::TTextEntryList l;
          markers.ProcPLM(plm, &l);
          found[2] = l.Count();
        }),
    };
    const char* names[3] = {"sentiment", "aspects", "markers"};
    std::printf("%dx: %6d tokens", scale, plm.Count());
    for (int k = 0; k < 3; ++k) {
      if (scale == 1) base[k] = t[k];
      std::printf("  %s %8.2f ms (%.2fx of 1x, %.0fx a bare pass, %d entries)", names[k],
                  t[k] * 1000, t[k] / base[k], t[k] / bare, found[k]);
    }
    std::printf(" [%lld]\n", sink % 7);
  }
  return 0;
}
