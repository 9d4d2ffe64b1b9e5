// A tiny Russian and English dictionary folder written straight from the
// stored layouts (plain tries, no minimisation), so the run-time readers are
// tested apart from the converter.
//
// Russian: КОШКА/МЫШКА share paradigm 0 (-А, -И, -Е); ИВАН is a proper name
// (class n, paradigm 1: -, -А); ОРЕЛ is a common noun; ДКОШКА exists so that
// the longest prefix wins for ПОДКОШКА; prefixes ПО, ПОД, ПЕРЕ; the ending
// automaton guesses words in -КА; the proper-name endings give ОРЕЛ-like
// words in -ЕЛ a class g reading. English: cat/cats with paradigm 0.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "morphology/dag_format.h"
#include "morphology/paradigm_format.h"

namespace morphology::testing {

inline SMorphInfo Reading(uint16_t deftong, uint16_t tail, uint16_t paradigm, uint8_t cut,
                          char cls = 0, char mark = '-') {
  SMorphInfo mi;
  mi.deftong = deftong;
  mi.tail = tail;
  mi.paradigm = paradigm;
  mi.cutLength = cut;
  mi.classLetter = cls;
  mi.mark = mark;
  return mi;
}

using Entries = std::map<std::string, std::vector<SMorphInfo>>;

namespace internal {
// Writes the subtree of all keys starting with prefix; returns its number.
inline uint32_t EmitTrie(const Entries& entries, const std::string& prefix, bool keySet,
                         std::string* out, uint32_t* next) {
  std::vector<signed char> labels;
  for (const auto& [key, r] : entries) {
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
      const auto c = static_cast<signed char>(key[prefix.size()]);
      bool seen = false;
      for (signed char l : labels) seen = seen || l == c;
      if (!seen) labels.push_back(c);
    }
  }
  std::sort(labels.begin(), labels.end());
  std::vector<uint32_t> children;
  for (signed char l : labels) {
    children.push_back(EmitTrie(entries, prefix + static_cast<char>(l), keySet, out, next));
  }
  auto it = entries.find(prefix);
  if (keySet) {
    EncodeKeySetHead(out, static_cast<uint16_t>(labels.size()), it != entries.end());
  } else {
    EncodeDagHead(out, static_cast<uint16_t>(labels.size()),
                  static_cast<uint16_t>(it == entries.end() ? 0 : it->second.size()));
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    EncodeDagEdge(out, static_cast<char>(labels[i]), children[i]);
  }
  if (!keySet && it != entries.end()) {
    for (const SMorphInfo& mi : it->second) EncodeMorphInfo(out, mi);
  }
  return (*next)++;
}
}  // namespace internal

inline std::string TrieBin(const Entries& entries, bool keySet = false) {
  std::string out;
  uint32_t next = 0;
  internal::EmitTrie(entries, "", keySet, &out, &next);
  return out;
}

inline void WriteSmallDictionary(const core::testing::TempDir& dir) {
  using core::Cp;
  // Grammar codes: 0 аа (им мр), 1 аб (рд мр), 2 га (им жр), 3 гб (рд жр), 4 гв (дт жр).
  dir.Write("ru/deftong_decode.txt", Cp("аа\nаб\nга\nгб\nгв\n"));
  // Endings: 0 empty, 1 А, 2 И, 3 Е.
  dir.Write("ru/tail_decode.txt", Cp("\nА\nИ\nЕ"));
  dir.Write("ru/AGRAMTAB.TAB", Cp("* grammar codes\n"
                                  "аа 1 С мр,ед,им\n"
                                  "\n"
                                  "аб 2 С мр,ед,рд\n"
                                  "га 3 С жр,ед,им\n"
                                  "гб 4 С жр,ед,рд\n"
                                  "гв 5 С жр,ед,дт\n"
                                  "аа 9 П ср\n"
                                  "яя 7\n"));
  std::string paradigms;
  EncodeParadigm(&paradigms, {Reading(2, 1, 0, 1), Reading(3, 2, 0, 1), Reading(4, 3, 0, 1)});
  EncodeParadigm(&paradigms, {Reading(0, 0, 0, 0), Reading(1, 1, 0, 0)});
  dir.Write("ru/paradigms.bin", paradigms);

  Entries big;
  for (const char* stem : {"КОШК", "МЫШК"}) {
    big[Cp(stem) + Cp("А")] = {Reading(2, 1, 0, 1)};
    big[Cp(stem) + Cp("И")] = {Reading(3, 1, 0, 1)};
    big[Cp(stem) + Cp("Е")] = {Reading(4, 1, 0, 1)};
  }
  big[Cp("ИВАН")] = {Reading(0, 0, 1, 0, 'n'), Reading(0, 0, 0, 0)};
  big[Cp("ИВАНА")] = {Reading(1, 0, 1, 1, 'n')};
  big[Cp("ОРЕЛ")] = {Reading(0, 0, 1, 0)};
  big[Cp("ДКОШКА")] = {Reading(0, 0, 0, 0)};
  dir.Write("ru/big.bin", TrieBin(big));
  dir.Write("ru/tails.bin",
            TrieBin({{Cp("АК"), {Reading(2, 1, 0, 1)}}, {Cp("А"), {Reading(2, 1, 0, 1, 0, '+')}}}));
  // Name endings (reversed) of two, three and five letters: a capitalised
  // word the dictionary knows takes only one of four letters or more.
  dir.Write("ru/suffix_extended.bin", TrieBin({{Cp("ЛЕ"), {Reading(0, 0, 1, 0, 'g')}},
                                               {Cp("ЛЕР"), {Reading(0, 0, 1, 0, 'g')}},
                                               {Cp("АКШОК"), {Reading(0, 0, 1, 0, 'g')}},
                                               {Cp("ИК"), {Reading(1, 0, 1, 0, 'n')}}}));
  dir.Write("ru/prefix.bin", TrieBin({{Cp("ПО"), {}}, {Cp("ПОД"), {}}, {Cp("ПЕРЕ"), {}}}, true));

  dir.Write("eng/deftong_decode.txt", "NN\nNNS\n");
  dir.Write("eng/tail_decode.txt", "\ns\n");
  std::string eng;
  EncodeParadigm(&eng, {Reading(0, 0, 0, 0), Reading(1, 1, 0, 0)});
  dir.Write("eng/paradigms.bin", eng);
  dir.Write("eng/big.bin", TrieBin({{"cat", {Reading(0, 0, 0, 0, 0, '+')}},
                                    {"cats", {Reading(1, 0, 0, 1, 0, '+')}}}));
}

}  // namespace morphology::testing
