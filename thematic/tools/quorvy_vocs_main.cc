// quorvy_vocs: looks into a thematic vocabulary folder from the command
// line, and lemmatises phrases for the vocabulary generator. Arguments and
// output are UTF-8; the vocabulary itself is CP1251.
//
//   quorvy_vocs FOLDER concept ID|NAME
//   quorvy_vocs FOLDER tree ID [DEPTH]
//   quorvy_vocs FOLDER rubric CODE|NAME
//   quorvy_vocs --config CFG doc FILE...  the lemma entries of each CP1251
//                                          document with their concepts
//   quorvy_vocs --lemmas                  phrases on standard input, one
//                                          per line; their lemmas out
//   quorvy_vocs --nouns                   the same phrases; "1" for each
//                                          whose last word is a noun
//   quorvy_vocs --config CFG classify RUBRICATOR FILE...
//                                          the rubrics of each document, best
//                                          first (file, tab, code:rank,...)
//   quorvy_vocs --config CFG chosen FILE...
//                                          the concepts the analysis counts
//                                          in each document (chosen readings)
//   quorvy_vocs --bags FILE...            the lemmas of each document's
//                                          words (file, tab, lemmas)
//   quorvy_vocs --config CFG analyse FILE...
//                                          what a reader sees of each
//                                          document: one line of tab-parted
//                                          fields (below)
//
// The morphology library comes from --morph DIR (the folder of morph.so)
// with the dictionaries of --dicts DIR or VOSTREL_DICTS.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/com_stream.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "thematic/concept_index.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/theme_info.h"
#include "thematic/vocs_report.h"

namespace {

using core::TEncoding;

std::string In(const std::string& utf8) {
  return core::Encoding(TEncoding::UTF8, TEncoding::CP1251, utf8);
}
std::string Out(const std::string& cp) {
  return core::Encoding(TEncoding::CP1251, TEncoding::UTF8, cp);
}

// "file<TAB>id,id,..." for the vocabulary generator.
void PrintIds(const std::string& file, const std::set<int32_t>& ids) {
  std::cout << file << '\t';
  bool first = true;
  for (int32_t c : ids) {
    std::cout << (first ? "" : ",") << c;
    first = false;
  }
  std::cout << '\n';
}

int Usage() {
  std::cerr << "usage: quorvy_vocs [--morph DIR] [--dicts DIR] FOLDER "
               "concept|tree|rubric|doc|concepts ARGS...\n"
               "       quorvy_vocs [--morph DIR] [--dicts DIR] --lemmas\n";
  return 2;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The morphology library, opened on first use.
class Morph {
 public:
  Morph(std::string dir, std::string dicts) : dir_(std::move(dir)), dicts_(std::move(dicts)) {}
  std::unique_ptr<core::TPLMFile> Plm(const std::string& text) {
    core::TStringList lines;
    lines.SetText(PlmText(text));
    return std::make_unique<core::TPLMFile>(lines, 5);
  }
  std::string PlmText(const std::string& text) {
    if (!dic_) {
      if (dir_.empty() || dicts_.empty())
        throw std::runtime_error("--morph and --dicts (or VOSTREL_DICTS) needed");
      dic_ = std::make_unique<core::TPelgorDic>("", dir_, dicts_);
      if (dic_->Open() != 0)
        throw std::runtime_error("cannot open the morphology library in " + dir_);
    }
    char* sts = nullptr;
    const char* plm = dic_->MorphPChrProc(text.c_str(), &sts);
    return plm == nullptr ? std::string() : std::string(plm);
  }

 private:
  std::string dir_, dicts_;
  std::unique_ptr<core::TPelgorDic> dic_;
};

// Phrases are lemmatised in batches, one paragraph each, and told apart by
// the byte offsets of their words. With nouns, each line is "1" when the
// phrase's last word is a noun in its dictionary form (its grammatical code
// begins with one of the noun letters а to и), "0" otherwise.
int Lemmas(Morph& morph, bool nouns) {
  std::vector<std::string> phrases;
  std::string line;
  auto flush = [&] {
    if (phrases.empty()) return;
    std::string text;
    std::vector<size_t> starts;
    for (const std::string& p : phrases) {
      starts.push_back(text.size());
      text += In(p) + "\r\n\r\n";
    }
    auto plm = morph.Plm(text);
    std::vector<std::string> out(phrases.size());
    std::vector<bool> noun(phrases.size(), false);
    for (int32_t i = 0; i < plm->Count(); ++i) {
      if (!plm->GetPropIsLemma(i)) continue;
      const core::TPLMStr& r = *plm->GetPlmStrs(i);
      if (r.Pos < 0 || r.LemCountVar <= 0) continue;
      size_t k = std::upper_bound(starts.begin(), starts.end(), static_cast<size_t>(r.Pos)) -
                 starts.begin();
      if (k == 0) continue;
      // Thesaurus terms stand in their dictionary form: a reading whose
      // lemma is the word itself beats the first reading.
      std::string lemma = core::AnsiUpperCaseN(r.LemmaStr.empty() ? r.FirstStr : r.LemmaStr);
      std::string code = r.CodeMorphInf;
      const int32_t n = std::min<int32_t>(r.LemCountVar, plm->Count() - i);
      for (int32_t j = 0; j < n; ++j)
        if (core::AnsiUpperCaseN(plm->GetPlmStrs(i + j)->LemmaStr) == r.UpperFirstStr) {
          lemma = r.UpperFirstStr;
          code = plm->GetPlmStrs(i + j)->CodeMorphInf;
          break;
        }
      out[k - 1] += (out[k - 1].empty() ? "" : " ") + lemma;
      const auto first = code.empty() ? 0u : static_cast<unsigned char>(code[0]);
      noun[k - 1] = first >= 0xE0 && first <= 0xE8;
    }
    for (size_t k = 0; k < out.size(); ++k)
      std::cout << (nouns ? std::string(noun[k] ? "1" : "0") : Out(out[k])) << '\n';
    phrases.clear();
  };
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    phrases.push_back(line);
    if (phrases.size() == 500) flush();
  }
  flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string morph_dir, dicts;
  if (const char* d = std::getenv("VOSTREL_DICTS")) dicts = d;
  std::vector<std::string> rest;
  std::string config;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (args[i] == "--morph" && i + 1 < args.size()) {
      morph_dir = args[++i];
    } else if (args[i] == "--dicts" && i + 1 < args.size()) {
      dicts = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  // The morphology binding's progress lines would mix with the results.
  core::SetConsoleProgram(false);
  try {
    Morph morph(morph_dir, dicts);
    if (rest.size() == 1 && rest[0] == "--lemmas") return Lemmas(morph, false);
    if (rest.size() == 1 && rest[0] == "--nouns") return Lemmas(morph, true);
    if (!rest.empty() && rest[0] == "--bags") {
      for (size_t f = 1; f < rest.size(); ++f) {
        auto plm = morph.Plm(ReadFile(rest[f]));
        std::string bag;
        for (int32_t i = 0; i < plm->Count(); ++i)
          if (plm->GetPropIsLemma(i) && !plm->GetPlmStrs(i)->LemmaStr.empty())
            bag += (bag.empty() ? "" : " ") + core::AnsiUpperCaseN(plm->GetPlmStrs(i)->LemmaStr);
        std::cout << rest[f] << '\t' << Out(bag) << '\n';
      }
      return 0;
    }
    if (!config.empty() && !rest.empty() && rest[0] == "doc") {
      // The lemma entries of each document as the analysis finds them: every
      // reading, the chosen one marked with "*".
      thematic::TQuorvy q("", 0, config);
      for (size_t f = 1; f < rest.size(); ++f) {
        core::TStringList lines;
        thematic::SplitLines(morph.PlmText(ReadFile(rest[f])), lines);
        std::cout << "== " << rest[f] << "\n";
        if (!q.LoadText(lines)) continue;
        for (const thematic::TLemEntry& e : q.LemEntrys()->FItems) {
          std::string line = std::to_string(e.BegPos) + "-" + std::to_string(e.EndPos) + ":";
          for (size_t j = 0; j < e.TextEntries.size(); ++j) {
            const thematic::TTextEntry& te = e.TextEntries[j];
            line += " [" + te.Name + "] entry " + std::to_string(te.Id) + ":";
            for (size_t k = 0; k < te.Concepts.size(); ++k)
              line += " " + std::to_string(te.Concepts[k].Id) + " " + te.Concepts[k].Name +
                      (static_cast<int32_t>(j) == e.SelTE && static_cast<int32_t>(k) == e.SelConcept
                           ? "*"
                           : "") +
                      ";";
          }
          std::cout << Out(line) << "\n";
        }
      }
      return 0;
    }
    if (!config.empty() && !rest.empty() && rest[0] == "chosen") {
      thematic::TQuorvy q("", 0, config);
      for (size_t f = 1; f < rest.size(); ++f) {
        const std::string plm_text = morph.PlmText(ReadFile(rest[f]));
        core::TStringList lines;
        thematic::SplitLines(plm_text, lines);
        std::set<int32_t> ids;
        if (q.LoadText(lines))
          for (const thematic::TLemEntry& e : q.LemEntrys()->FItems)
            if (e.SelTE >= 0 && e.SelConcept >= 0)
              ids.insert(e.TextEntries[static_cast<size_t>(e.SelTE)]
                             .Concepts[static_cast<size_t>(e.SelConcept)]
                             .Id);
        PrintIds(rest[f], ids);
      }
      return 0;
    }
    if (!config.empty() && rest.size() >= 2 && rest[0] == "analyse") {
      // file, text bytes, CIF bytes, key words, the ten concepts of highest
      // rank (name:domain:rank), the heads of the thematic annotation
      // (name:domain:rank), then per rubricator id:code:rank,...
      thematic::TQuorvy q("", 0, config);
      for (size_t f = 1; f < rest.size(); ++f) {
        const std::string text = ReadFile(rest[f]);
        const std::string plm_text = morph.PlmText(text);
        IStream* in = com_memory_stream_create(plm_text.data(), plm_text.size());
        const int32_t code =
            q.Process(in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
        in->lpVtbl->Release(in);
        std::string line = rest[f] + "\t" + std::to_string(text.size()) + "\t";
        const thematic::TThemInfo* ti = q.ThemInfo();
        const thematic::TConcepts* cs = q.Concepts();
        if (code != 0 || ti == nullptr || cs == nullptr) {
          std::cout << line << "0\n";
          continue;
        }
        IStream* cif = com_memory_stream_create(nullptr, 0);
        q.WriteCIF(cif);
        const void* data = nullptr;
        uint64_t size = 0;
        com_memory_stream_data(cif, &data, &size);
        cif->lpVtbl->Release(cif);
        line += std::to_string(size) + "\t";
        for (int i = 0; i < ti->FKeyWords.Count(); ++i)
          line += (i ? "|" : "") + Out(ti->FKeyWords[i]);
        auto describe = [&](int32_t k) {
          const thematic::TTextConcept& c = cs->FItems[static_cast<size_t>(k)];
          return Out(c.Name) + ":" + std::to_string(c.Domain) + ":" +
                 std::to_string(ti->FConcInfo.Items[static_cast<size_t>(k)].Rank);
        };
        std::vector<int32_t> order(static_cast<size_t>(cs->FCount()));
        for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          return ti->FConcInfo.Items[static_cast<size_t>(a)].Rank >
                 ti->FConcInfo.Items[static_cast<size_t>(b)].Rank;
        });
        line += "\t";
        for (size_t k = 0; k < order.size() && k < 10; ++k) {
          if (ti->FConcInfo.Items[static_cast<size_t>(order[k])].Freq == 0) break;
          line += (k ? "|" : "") + describe(order[k]);
        }
        line += "\t";
        for (size_t r = 0; r < ti->FThematicAnnotation.Items.size(); ++r)
          line += (r ? "|" : "") + describe(ti->FThematicAnnotation.Items[r].Concepts[0]);
        for (const auto& r : ti->FRubricators.Items) {
          line += "\t" + std::to_string(r.Id) + ":";
          for (size_t k = 0; k < r.Rubrics.size(); ++k)
            line += (k ? "," : "") + Out(r.Rubrics[k].Name.substr(0, r.Rubrics[k].Name.find(' '))) +
                    ":" + std::to_string(r.Rubrics[k].Rank);
        }
        std::cout << line << '\n';
      }
      return 0;
    }
    if (!config.empty() && rest.size() >= 2 && rest[0] == "classify") {
      thematic::TQuorvy q("", 0, config);
      const int32_t rubricator = thematic::ParseIntOr(rest[1], -1);
      for (size_t f = 2; f < rest.size(); ++f) {
        const std::string plm_text = morph.PlmText(ReadFile(rest[f]));
        IStream* in = com_memory_stream_create(plm_text.data(), plm_text.size());
        const int32_t code =
            q.Process(in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
        in->lpVtbl->Release(in);
        std::string ranked;
        if (code == 0 && q.ThemInfo() != nullptr) {
          for (const auto& r : q.ThemInfo()->FRubricators.Items) {
            if (r.Id != rubricator) continue;
            for (const auto& rb : r.Rubrics)
              ranked += (ranked.empty() ? "" : ",") + rb.Name.substr(0, rb.Name.find(' ')) + ":" +
                        std::to_string(rb.Rank);
          }
        }
        std::cout << rest[f] << '\t' << Out(ranked) << '\n';
      }
      return 0;
    }
    if (rest.size() < 3) return Usage();
    thematic::TQuorvyVocs v(rest[0], 0);
    if (!v.HasIndexes()) {
      std::cerr << "no vocabulary in " << rest[0] << "\n";
      return 1;
    }
    const std::string& cmd = rest[1];
    if (cmd == "concept" || cmd == "tree" || cmd == "rubric") {
      std::string text;
      if (cmd == "concept") text = thematic::ConceptReport(v, In(rest[2]));
      if (cmd == "tree")
        text = thematic::TreeReport(v, thematic::ParseIntOr(rest[2], -1),
                                    rest.size() > 3 ? thematic::ParseIntOr(rest[3], 1) : 1);
      if (cmd == "rubric") text = thematic::RubricReport(v, In(rest[2]));
      if (text.empty()) {
        std::cerr << "not found: " << rest[2] << "\n";
        return 1;
      }
      std::cout << Out(text);
      return 0;
    }
    return Usage();
  } catch (const std::exception& e) {
    std::cerr << "quorvy_vocs: " << Out(e.what()) << "\n";
    return 1;
  }
}
