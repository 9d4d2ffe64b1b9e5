// TConceptTree: a tree rooted at one thesaurus concept, kept as a flat list
// of items in build order, with two re-orderings by item position: display
// (depth-first) order and child-id order. Filled by one build of
// TMemoryTrees and then read. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"

namespace core {

class EConceptTreeListError : public ListError {
 public:
  using ListError::ListError;
};

struct TConceptTreeItem {
  int32_t ConceptId = 0;      // root of the tree
  int32_t Level = 0;          // 1 for the root's direct children
  int32_t AbsoluteIndex = 0;  // position of the item's relation in the working array, from 1
  int32_t ChildId = 0;        // the concept this item adds
  int32_t Host = 0;           // the concept it hangs under
  int16_t RelationId = 0;     // 10 broader, 20 whole, 30 narrower, 40 part, 50/70 association
  uint8_t Aspect = 0;
};
using PConceptTreeItem = TConceptTreeItem*;

// A table the tree is saved into: one appended and posted record per item.
class TConceptTreeTable {
 public:
  virtual ~TConceptTreeTable() = default;
  virtual void Append() = 0;
  virtual void SetField(const std::string& name, int32_t value) = 0;
  virtual void Post() = 0;
};

class TConceptTree {
 public:
  TConceptTree() = default;

  int32_t Add(int32_t AConceptId, int32_t ALevel, int32_t AAbsoluteIndex, int32_t AChildId,
              int32_t AHost, int16_t ARelationId, uint8_t AAspect);
  // Out-of-range indexes raise EConceptTreeListError "List index (N) out of bounds".
  PConceptTreeItem Get(int32_t Index);
  PConceptTreeItem GetChildSorted(int32_t Index);
  PConceptTreeItem GetAsShow(int32_t Index);
  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  int32_t GetCapacity() const { return GetCount(); }
  void SetCapacity(int32_t N) { FList.reserve(N > 0 ? N : 0); }

  // Appends the positions below Id in display order; returns the number of
  // direct children found.
  int32_t GetChildsForIndex(int32_t Id, int32_t Level, std::vector<int32_t>& ResIL) const;
  void SortByAsShow(int32_t StartTermId);
  void SortByChildId();
  void SaveToTable(TConceptTreeTable& Tbl) const;
  const std::vector<int32_t>& ChildSort() const { return FChildSort; }
  const std::vector<int32_t>& AsShowSort() const { return FAsShowSort; }

  // "child<host:code@level" per item in build order, space-separated.
  std::string Describe() const;

 private:
  void CheckIndex(int32_t Index, int32_t count) const;
  std::vector<TConceptTreeItem> FList;
  std::vector<int32_t> FChildSort;
  std::vector<int32_t> FAsShowSort;
};

}  // namespace core
