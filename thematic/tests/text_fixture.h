// A hand-made text for the analysis tests: unambiguous lemma entries and
// the concepts they denote, no PLM text behind them.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "thematic/lem_entrys.h"

namespace thematic::testing {

// A text made of unambiguous lemma entries, one per occurrence: concept ids
// and sentence numbers; concepts are their ids' order (index = position in
// the sorted ids), all of domain 1.
struct Text {
  TLemEntrys entrys;
  TConcepts concepts;
  Text(std::vector<std::pair<int32_t, int32_t>> occurrences, std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids) {
      TTextConcept c;
      c.Id = id;
      c.Domain = 1;
      c.Name = "C" + std::to_string(id);
      concepts.FIds.push_back(id);
      concepts.FItems.push_back(c);
    }
    int32_t pos = 0;
    for (auto [id, sent] : occurrences) {
      TLemEntry e;
      e.BegPos = pos;
      e.EndPos = pos + 3;
      pos += 5;
      e.Sentence = sent;
      e.TECount = 1;
      TTextEntry te;
      te.Id = id;
      te.ConcCount = 1;
      te.Concepts.push_back({id, "C" + std::to_string(id)});
      e.TextEntries.push_back(te);
      e.SelTE = e.SelConcept = 0;
      entrys.FItems.push_back(e);
    }
    entrys.FWordsCount = static_cast<int32_t>(occurrences.size());
  }
  void Relate(int32_t a, int32_t b, int32_t kind) {
    TTextConcept& c = concepts.FItems[static_cast<size_t>(concepts.IndexOf(a))];
    c.RelIds.push_back(b);
    c.RelKinds.push_back(kind);
    c.RelMarks.push_back("");
  }
};

}  // namespace thematic::testing
