// The XML document of the fact-extraction library on one large document:
// 10,000 text entries of every kind the document writes (persons with
// speeches, organisations, positions, dates, regions, terms and facts with
// their roles) over a PLM text of 40,000 words. The assembly (the 24 scans
// of WriteXmlDocument) is set against the extractors that made such entries
// from the same text here (CIF2TextEntries over a CIF of the terms and the
// fact patterns of facts/vocab/Facts) and against 24 bare passes over the
// entry list. Best of three, CPU time of one thread.
//
//   qav_xml_bench
#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/cif_input.h"
#include "facts/fact_patterns.h"
#include "facts/xml_document.h"

namespace {

constexpr int kWords = 40000;
constexpr int kEntries = 10000;

// "Слово<n>" words, each its own lemma, with separators, a sentence of ten
// words; the word of index w is PLM record 2w + 1 (the header is record 0).
std::string PlmText(std::vector<int>& Pos) {
  std::string out = std::string(32, ' ') + "0 -1 0 \xCD\xD7\xD2\n";
  int offset = 0;
  for (int w = 0; w < kWords; ++w) {
    if (w > 0) {
      out += "\x81" + std::string(31, ' ') + "1 " + std::to_string(offset) + " 1 \xD0\xC7\xC4\n";
      ++offset;
    }
    const std::string word = "w" + std::to_string(w % 997);
    std::string line = word + std::string(32 - word.size(), ' ') + std::to_string(word.size()) +
                       " " + std::to_string(offset) + " " + std::to_string(word.size()) +
                       " \xCB\xC5";
    if (w % 10 == 0) line += " \xD1\xD2\xD1" + std::to_string(w / 10 + 1);
    line += "  + " + word + std::string(30 - word.size(), ' ') + "??\n";
    out += line;
    Pos.push_back(offset);
    offset += static_cast<int>(word.size());
  }
  return out;
}

}  // namespace

int main() {
  std::vector<int> pos;
  core::TStringList lines;
  lines.SetText(PlmText(pos));
  const core::TPLMFile plm(lines, 5);
  auto rec = [](int w) { return 2 * w + 1; };

  // The entity entries of the extractors, four words apart.
  dictionaries::TTextEntryList base;
  const int kinds[] = {20, 10, 25, 72, 30, 60, 35, 130};
  for (int i = 0; i < kEntries * 8 / 10; ++i) {
    const int w = (i * 4) % (kWords - 2);
    const int kind = kinds[i % 8];
    base.Add(pos[w], pos[w + 1] + 2, "", "name " + std::to_string(i % 500), kind, -1, rec(w),
             rec(w + 1), "", kind == 60 ? i : -1, "reg " + std::to_string(i % 50), 1, 1);
  }
  // The rest: terms from a CIF of the same words and facts over them.
  std::string cif = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Quorvy>\n  <LemEntries>\n";
  for (int i = 0; i < kEntries / 10; ++i) {
    const int w = (i * 37) % kWords;
    cif += "    <LemEntry BegPos=\"" + std::to_string(pos[w]) + "\" EndPos=\"" +
           std::to_string(pos[w] + 2) + "\" SentNum=\"" + std::to_string(w / 10) +
           "\" PosInSent=\"1\" PosInDoc=\"" + std::to_string(w + 1) + "\">\n" +
           "      <TextEntry Id=\"1\" Name=\"x\">\n        <Concept Id=\"" +
           std::to_string(i % 300) + "\" Name=\"term " + std::to_string(i % 300) +
           "\" Prefix=\"T\" />\n      </TextEntry>\n    </LemEntry>\n";
  }
  cif += "  </LemEntries>\n</Quorvy>\n";

  auto copy_base = [&](dictionaries::TTextEntryList& To) {
    for (int i = 0; i < base.Count(); ++i) {
      const auto e = base.GetItems(i);
      To.Add(e.BegPos, e.EndPos, e.LEStr, e.TEStr, e.GroupId, e.TEId, e.BegPLMIndex, e.EndPLMIndex,
             e.ConcStr, e.ConcId, e.DopInfo, e.Weight, e.Quality);
    }
  };
  const std::string folder = std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Facts";
  facts::TFacts patterns(folder);
  int facts = 0;
  const double extract = bench::BestOfThreeSeconds([&] {
    dictionaries::TTextEntryList l;
    copy_base(l);
    facts::CIF2TextEntries(plm, cif, l, false);
    const int before = l.Count();
    patterns.ProcPLM(plm, l, nullptr);
    facts = l.Count() - before;
  });

  // The document's list: the same entries, terms and facts with roles.
  dictionaries::TTextEntryList doc;
  copy_base(doc);
  facts::CIF2TextEntries(plm, cif, doc, false);
  for (int i = 0; doc.Count() < kEntries; ++i) {
    const int w = (i * 41) % (kWords - 3);
    doc.Add(pos[w], pos[w + 2], "", "fact " + std::to_string(i % 20), 2000, -1, rec(w), rec(w + 2),
            "", -1,
            "$[\xD4\xC8\xCE(1)]=" + std::to_string(1 + i % 500) +
                "\n$[\xCE\xD0\xC3]=" + std::to_string(2 + i % 500) + "\n",
            1, 1);
  }

  size_t lines_out = 0;
  const double assembly = bench::BestOfThreeSeconds([&] {
    core::TStringList sl;
    facts::WriteXmlDocument(plm, doc, {}, sl);
    lines_out = static_cast<size_t>(sl.Count());
  });
  long long sink = 0;
  const double bare = bench::BestOfThreeSeconds([&] {
    for (int scan = 0; scan < 24; ++scan)
      for (int i = 0; i < doc.Count(); ++i) sink += doc.GetItems(i).GroupId;
  });

  std::printf("%d PLM records, %d entries, %zu XML lines, %d facts matched\n", plm.Count(),
              doc.Count(), lines_out, facts);
  std::printf("assembly (24 scans)      %8.2f ms\n", assembly * 1000);
  std::printf("extractors (CIF + facts) %8.2f ms  (assembly %.2fx their time)\n", extract * 1000,
              assembly / extract);
  std::printf("24 bare passes           %8.2f ms  (assembly %.2fx their time)  [%lld]\n",
              bare * 1000, assembly / bare, sink % 7);
  return 0;
}
