// Growth of the speech and pronoun scans of the fact-extraction library
// with the document size. Documents of 1x, 2x and 4x a size are filled with
// closing-quote patterns (a quote, a comma and a dash, then a word) that
// have no opening quote, and with pronouns that have no antecedent: both
// search backwards from every such token. Each time is printed with its
// ratio to the 1x document and to one bare pass over the tokens; linear
// growth doubles the time per size step. The text is one sentence, so every
// pronoun scans back its full bound of 999 tokens. Best of three.
//
//   qav_speech_bench
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/dir_speech.h"
#include "facts/reference.h"

namespace {

// One PLM line; Kind "\xCB\xC5" (ЛЕ) words get a reading with Codes.
std::string Line(const std::string& Text, int& Offset, const std::string& Kind,
                 const std::string& Codes = "") {
  const std::string size = std::to_string(Text.size());
  std::string line = Text + std::string(Text.size() < 32 ? 32 - Text.size() : 1, ' ') + size + " " +
                     std::to_string(Offset) + " " + size + " " + Kind;
  if (!Codes.empty()) line += "  + " + Text + std::string(30 - Text.size(), ' ') + Codes;
  Offset += static_cast<int>(Text.size());
  return line + "\n";
}

// Repeats of: word " , - word ; "ОН" (a pronoun) , ; 12 tokens each.
std::string Document(int Repeats) {
  const std::string le = "\xCB\xC5", zpr = "\xC7\xCF\xD0", rzd = "\x81";
  std::string out = std::string(32, ' ') + "0 -1 0 \xCD\xD7\xD2\n";
  int off = 0;
  for (int r = 0; r < Repeats; ++r) {
    // One sentence: every pronoun scans back its full 999 tokens.
    out += Line("W", off,
                r == 0 ? le + " \xD1\xD2\xD1"
                              "1"
                       : le,
                "??");
    out += Line("\"", off, zpr);
    out += Line(",", off, zpr);
    out += Line(rzd, off, "\xD0\xC7\xC4");
    out += Line("-", off, zpr + " \xC4\xC5\xD4");
    out += Line(rzd, off, "\xD0\xC7\xC4");
    out += Line("X", off, le, "??");
    out += Line(rzd, off, "\xD0\xC7\xC4");
    out += Line("\xCE\xCD", off, le, "\xF7\xE0");  // "ОН", codes "ча"
    out += Line(rzd, off, "\xD0\xC7\xC4");
    out += Line(",", off, zpr);
    out += Line(rzd, off, "\xD0\xC7\xC4");
  }
  return out;
}

}  // namespace

int main() {
  const facts::TDirSpeech speech(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/DirSpeech");
  // The grammatical table and empty phrase lists.
  const std::string folder = std::filesystem::temp_directory_path() / "qav_speech_bench";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                             folder + "/AGRAMTAB.TAB",
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* f :
       {"both.txt", "human_contexts.txt", "non_human_contexts.txt", "stop_phrases.txt"})
    std::ofstream(folder + "/" + f);
  facts::TReference reference(folder);
  double base_speech = 0, base_ref = 0;
  for (int scale : {1, 2, 4}) {
    core::TStringList lines;
    lines.SetText(Document(2000 * scale));
    const core::TPLMFile plm(lines, 5);
    long long sink = 0;
    const double bare = bench::BestOfThreeSeconds([&] {
      for (int i = 0; i < plm.Count(); ++i) sink += plm.GetPlmStrs(i)->Sentence;
    });
    size_t speeches = 0, refs = 0;
    const double ds = bench::BestOfThreeSeconds([&] {
      dictionaries::TTextEntryList l;
      speech.ProcPLM(plm, nullptr, nullptr, "", &l);
      speeches = static_cast<size_t>(l.Count());
    });
    const double rs = bench::BestOfThreeSeconds([&] {
      dictionaries::TTextEntryList l;
      reference.ProcPLM(plm, nullptr, nullptr, false, &l);
      refs = static_cast<size_t>(l.Count());
    });
    if (scale == 1) {
      base_speech = ds;
      base_ref = rs;
    }
    std::printf(
        "%dx: %6d tokens  speech %8.2f ms (%.2fx of 1x, %.1fx a bare pass, %zu found)  "
        "pronouns %8.2f ms (%.2fx of 1x, %.1fx a bare pass, %zu found) [%lld]\n",
        scale, plm.Count(), ds * 1000, ds / base_speech, ds / bare, speeches, rs * 1000,
        rs / base_ref, rs / bare, refs, sink % 7);
  }
  return 0;
}
