// TRubricIndex: the rubricators of a thematic vocabulary, built from its
// thirteen rubricator lists. Per rubricator: its rubrics (names, hosted
// rubrics, formula lines), the concept rubrics of each concept, and per
// concept rubric its formula rubrics and required concepts; every array is
// sorted by id and searched by halving. Read-only once built.
//
// Key lines are "<any byte><rubricator id>:<second id>"; empty lines and
// lines without ':' are skipped, and of repeated keys the first line wins.
// Thread-safe for readers once built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace thematic::vocs_index {

struct TRubric {
  int32_t Id = 0;
  std::string Name;  // "<code> <name>"
  std::string EngName;
  std::vector<int32_t> HostedIds;
  std::string FormulaText;
};

struct TConcept {
  int32_t Id = 0;
  std::vector<int32_t> RubricIds;
};

struct TConjunct {
  int32_t Id = 0;
  std::vector<int32_t> FormulaRubricIds;
  std::vector<int32_t> RequiredConceptIds;
};

struct TRubricator {
  int32_t Id = 0;
  std::vector<TRubric> Rubrics;
  std::vector<TConcept> Concepts;
  std::vector<TConjunct> Conjuncts;
};

class TRubricIndex {
 public:
  // Raises core::ListError when a detail list is shorter than its key list.
  TRubricIndex(const core::TStringList& ConjInds, const core::TStringList& ConjDets,
               const core::TStringList& CRubInds, const core::TStringList& CRubDets,
               const core::TStringList& RCjInds, const core::TStringList& RCjDets,
               const core::TStringList& RNamInds, const core::TStringList& RNamDets,
               const core::TStringList& E_RNamDets, const core::TStringList& RMarkInds,
               const core::TStringList& RMarkDets, const core::TStringList& RubrIds,
               const core::TStringList& RubHosts);

  int32_t Count() const { return static_cast<int32_t>(Rubricators.size()); }
  const TRubricator& Rubricator(int32_t Index) const { return Rubricators[Index]; }

  // Array indexes, -1 when absent.
  int32_t FindRubricator(int32_t Id) const;
  int32_t FindRubric(int32_t RubricatorIndex, int32_t Id) const;
  int32_t FindConcept(int32_t RubricatorIndex, int32_t Id) const;
  int32_t FindConjunct(int32_t RubricatorIndex, int32_t Id) const;

  bool GetConceptRubrics(int32_t RubricatorId, int32_t ConceptId, core::TIntegerList& List) const;
  bool GetRubricConjConcepts(int32_t RubricatorId, int32_t RubricId,
                             core::TIntegerList& List) const;
  bool GetRubricConjIds(int32_t RubricatorId, int32_t RubricId, core::TIntegerList& List) const;
  bool GetRubricMarks(int32_t RubricatorId, int32_t RubricId, core::TStringList& Items) const;
  std::string GetRubricName(int32_t RubricatorId, int32_t RubricId, bool Russian) const;
  void AddUpperRubrics(int32_t RubricatorId, core::TIntegerList& RubricIds,
                       core::TIntegerList& Ranks) const;
  int32_t FindRubricByName(std::string_view Text, int32_t& RubricatorId) const;
  int32_t FindRubricByCode(std::string_view Text, int32_t& RubricatorId) const;

 private:
  const TRubric* Rubric(int32_t RubricatorId, int32_t RubricId) const;
  const TConjunct* Conjunct(int32_t RubricatorId, int32_t RubricId) const;
  int32_t FindByPart(std::string_view Text, bool ByName, int32_t& RubricatorId) const;

  std::vector<TRubricator> Rubricators;
};

// A key line's two ids; false for an empty line or one without ':' after
// its first byte. A part that is no number gives -1.
bool ParseKeyLine(std::string_view Line, int32_t& First, int32_t& Second);
// The comma-text items of a line, each a decimal number or -1.
std::vector<int32_t> ParseIdList(std::string_view Line);

}  // namespace thematic::vocs_index
