// TThesTree: the thesaurus as the polysemy library sees it, one flat table
// of directed relations between concepts ordered by (Concept1Id,
// Concept2Id). Loaded from the cache "RelFile.lst" in the thesaurus folder,
// which is built from the Paradox table "Relats.DB" when it is missing or
// does not decode. Answers the questions sense scoring asks: where a
// concept's relations start, whether it has a broader concept, its upper and
// lower concept trees and the price of linking two concepts through them.
// Read-only after construction: any number of threads may query it at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "polysemy/relation_table_format.h"

namespace polysemy {

// Relation codes of the thesaurus.
inline constexpr int kRelBroader = 10;   // "выше"
inline constexpr int kRelWhole = 20;     // "целое"
inline constexpr int kRelNarrower = 30;  // "ниже"
inline constexpr int kRelPart = 40;      // "часть"
inline constexpr int kRelAssoc = 50;     // "асц"

// The concepts reachable from a root in one direction, as parallel lists
// indexed alike; Ids are sorted ascending without duplicates.
struct TConceptTree {
  std::vector<int32_t> Ids;
  std::vector<int> Level;
  std::vector<int> Code;
  std::vector<std::string> Text;
  std::vector<int32_t> Parent;
  std::vector<int> Relation;
  std::vector<std::string> Aspect;

  int IndexOf(int32_t id) const;  // -1 when absent
  // "id:level/code/text" per concept in id order, for tests and logs.
  std::string Describe() const;
};

// Calls fn(i, j) for every concept in both trees (a.Ids[i] == b.Ids[j]), in
// ascending id order.
template <typename F>
void ForEachCommonConcept(const TConceptTree& a, const TConceptTree& b, F&& fn) {
  size_t i = 0, j = 0;
  while (i < a.Ids.size() && j < b.Ids.size()) {
    if (a.Ids[i] < b.Ids[j]) {
      ++i;
    } else if (b.Ids[j] < a.Ids[i]) {
      ++j;
    } else {
      fn(i, j);
      ++i;
      ++j;
    }
  }
}

struct TPairPrice {
  int Price = 0;
  int CodeA = 0;
  int CodeB = 0;
  std::string Text;  // stays empty
};

class TThesTree {
 public:
  // Loads the table from folder (see above). Throws core::Exception with
  // "Нет файлов Rel!" when neither the cache nor the relation table is
  // there, or the error of a damaged table or of file access.
  explicit TThesTree(const std::string& folder);
  // Over a table already in memory (tests, benchmarks); sorted here.
  explicit TThesTree(std::vector<TRelation> table);

  const std::vector<TRelation>& Table() const { return table_; }

  int FindFirst(int32_t conceptId) const;
  bool HasBroader(int32_t conceptId) const;
  // direction 0: the upper tree; 1: the lower tree.
  TConceptTree BuildTree(int32_t rootId, int depth, int direction) const;
  TPairPrice ComparePair(const TConceptTree& a, const TConceptTree& b, int32_t rootA, int32_t rootB,
                         int markPrice, int topPrice) const;

 private:
  std::vector<TRelation> table_;
};

// The file of folder whose name equals name without regard to ASCII case,
// or an empty text.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// The relations of a Paradox "Relats.DB" table in table order.
std::vector<TRelation> ReadRelatsTable(const std::string& path);

}  // namespace polysemy
