// TMemoryTrees: the thesaurus graph (concepts joined by typed relations,
// some with an aspect) held in memory, always built from the snapshot
// "_trth.dat" of the thesaurus folder, which is written from the Paradox
// tables "Concepts.DB" and "Relats.DB" when missing, dated before
// 2017-10-10 or older than those tables. Text entries and synonyms are read
// from "TextEntr.DB" and "synonyms.DB" on request. The concept-tree
// builders work over it with per-object working state, so one object builds
// one tree at a time; it is otherwise read-only after construction. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/concept_tree.h"
#include "core/trth_format.h"

namespace core {

class TPdx;
class TStringList;

// Relation flags.
inline constexpr int16_t rfPart = 0x1;
inline constexpr int16_t rfNarrower = 0x2;
inline constexpr int16_t rfConcept1Abstract = 0x4;
inline constexpr int16_t rfLeaf2 = 0x8;
inline constexpr int16_t rfConcept2Abstract = 0x10;
inline constexpr int16_t rfAssoc = 0x20;
inline constexpr int16_t rfWhole = 0x40;
inline constexpr int16_t rfBroader = 0x80;
inline constexpr int16_t rfLeaf1 = 0x100;
inline constexpr int16_t rfAssoc70 = 0x200;

// Aspect byte that marks an association as a plain one.
inline constexpr uint8_t kPlainAssocAspect = '2';

struct TRelat {
  int32_t Concept1Id = 0;
  int32_t Concept2Id = 0;
  uint8_t Aspect = 0;
  int16_t Flags = 0;
  uint8_t PodTv1 = 0;
};
using TRelatPtr = TRelat*;

// Relation kind flag of a table code: 10 broader, 20 whole, 30 narrower,
// 40 part, 50 association, anything else rfAssoc70.
int16_t RelationFlagsOfCode(int32_t code);

class TRelatsTree {
 public:
  TRelatsTree() = default;
  // From a "Relats.DB" reader (opened and closed here), or C empty relations.
  TRelatsTree(TPdx* Q, int32_t C);
  // From the relations of a snapshot, or C empty relations when it has none
  // (a snapshot of no more than its header).
  TRelatsTree(const std::vector<TTrthRelation>* snapshot, int32_t C);

  void QuickSort(int32_t L, int32_t R);
  TRelatPtr GetAt(int32_t I) { return &Rlts[I]; }
  const TRelat& At(int32_t I) const { return Rlts[I]; }
  int32_t BSearchConcept(int32_t ConceptId) const;
  // First index (< CurrCount) of ConceptId as Concept1Id (ConcId 1) or Concept2Id.
  int32_t LSearchConcept(int32_t ConceptId, int32_t ConcId) const;
  // First index of a relation that starts at ConceptId, or -1.
  int32_t FirstOf(int32_t ConceptId) const;
  void InitLeafFlag();
  void InitAbstract1Flag(const std::vector<int32_t>& abstract_sorted);
  void InitAbstract2Flag(const std::vector<int32_t>& abstract_sorted);

  std::vector<TRelat> Rlts;
  int32_t MaxCount = 0;
  int32_t CurrCount = 1;
};

struct TConceptQueueItem {
  int32_t ConceptId = 0;
  bool IsAbstract = false;
  bool HasPartWithAspect = false;
};

// True when ThesDir/_trth.dat must be written (again): it is missing, dated
// before 2017-10-10, or older than "Concepts.DB" or "Relats.DB" beside it.
bool TrthIsStale(const std::string& ThesDir);

// Writes ThesDir/_trth.dat from the tables of ThesDir (under a temporary
// name, then renamed into place); returns 0.
int32_t SaveTrth(const std::string& ThesDir);

class TMemoryTrees {
 public:
  // D (a dataset) is not used.
  TMemoryTrees(void* D, const std::string& AAliase);
  ~TMemoryTrees();
  TMemoryTrees(const TMemoryTrees&) = delete;
  TMemoryTrees& operator=(const TMemoryTrees&) = delete;

  const std::string& Aliase() const { return FAliase; }
  std::string GetConcName(int32_t ConcId) const;
  void CreateConceptNameIndex();
  int32_t GetConceptId(const std::string& ConcName) const;
  void LoadConceptsFromAliase(const std::string& Aliase);
  void LoadSynonyms(const std::string& Aliase);
  void LoadAbstractConceptsToMemory(const std::string& Aliase);
  bool FindAbstractConcept(int32_t ConceptId) const;
  void ClearAbstractConcepts() { AbstConc.clear(); }
  std::string ShowQueueFrom(int32_t I) const;
  void AddConceptToQueue(int32_t ConceptId, bool IsAbstract, bool HasPartWithAspect);
  int32_t FindInQueue(int32_t ConceptId) const;

  // Concept trees.
  bool BuildStandardTree(int32_t ConceptId, TConceptTree& ResTree, bool UpTree);
  bool GetTreeLevel(int32_t ConceptId, TConceptTree& ResTree);
  bool CheckRestr1(const TRelat& R) const { return CheckRestr(R, rfPart); }
  bool CheckRestr2(const TRelat& R) const { return CheckRestr(R, rfWhole); }
  static bool IsPartWithAspect(const TRelat& R) { return R.Aspect != 0 && (R.Flags & rfPart) != 0; }
  static bool IsWholeWithAspect(const TRelat& R) {
    return R.Aspect != 0 && (R.Flags & rfWhole) != 0;
  }

  TRelatsTree Relats1;
  // Concept ids with the index of their name in ConceptsStr (snapshot order).
  std::vector<std::pair<int32_t, int32_t>> Concepts;
  std::vector<std::string> ConceptsStr;
  std::vector<int32_t> ConceptsDomain;
  std::unique_ptr<TStringList> ConceptNameIndex;
  // Filled by LoadSynonyms: entry ids (sorted) with their index in
  // TextEntryStr; per concept the first index in ConcSynonumsData and the
  // count (-1, 0 when none); concept ids (sorted) with the entry position.
  std::vector<std::pair<int32_t, int32_t>> TextEntryId;
  std::vector<std::pair<int32_t, int32_t>> ConcSynonumsInfo;
  std::vector<std::pair<int32_t, int32_t>> ConcSynonumsData;
  std::vector<std::pair<std::string, int32_t>> TextEntryStr;
  TRelatsTree CurrTree;
  bool ImmedExitFromBuildTree = false;
  bool BCutByAspectItem = false;
  std::vector<TConceptQueueItem> Queue;
  int32_t CorConceptId = 0;
  bool BUseOnlyNarrow = false;
  bool WriteToTreeTable = false;
  int32_t M = 0;

 private:
  bool CheckRestr(const TRelat& R, int16_t kind) const;
  void BuildConceptTree(int32_t ConceptId, int32_t CountAspects, bool HasPartWithAspect,
                        int32_t CountNarrow, int32_t Rel, TConceptTree& ResTree, bool up);
  int32_t ConceptIndex(int32_t ConcId) const;

  std::string FAliase;
  std::vector<int32_t> AbstConc;
};

}  // namespace core
