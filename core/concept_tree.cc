/*
 * Keeps the tree as a flat list in call order, with two lists of positions over it, so sorting
 * never moves an item. Items are linked by value: a child holds its parent's concept in Host and
 * lies one Level deeper. Add puts the new position at the end of the child list and leaves the
 * display list alone, so both sorts have to run after the last Add.
 */
#include "core/concept_tree.h"

#include <algorithm>

namespace core {

int32_t TConceptTree::Add(int32_t AConceptId, int32_t ALevel, int32_t AAbsoluteIndex,
                          int32_t AChildId, int32_t AHost, int16_t ARelationId, uint8_t AAspect) {
  FList.push_back({AConceptId, ALevel, AAbsoluteIndex, AChildId, AHost, ARelationId, AAspect});
  const auto pos = static_cast<int32_t>(FList.size()) - 1;
  FChildSort.push_back(pos);
  return pos;
}

void TConceptTree::CheckIndex(int32_t Index, int32_t count) const {
  if (Index < 0 || Index >= count)
    throw EConceptTreeListError("List index (" + std::to_string(Index) + ") out of bounds");
}

PConceptTreeItem TConceptTree::Get(int32_t Index) {
  CheckIndex(Index, GetCount());
  // The pointer goes into the vector's storage, so an Add that makes the vector grow leaves it
  // dangling.
  return &FList[Index];
}

PConceptTreeItem TConceptTree::GetChildSorted(int32_t Index) {
  CheckIndex(Index, GetCount());
  CheckIndex(Index, static_cast<int32_t>(FChildSort.size()));
  return &FList.at(FChildSort[Index]);
}

PConceptTreeItem TConceptTree::GetAsShow(int32_t Index) {
  CheckIndex(Index, GetCount());
  // The display list is empty until SortByAsShow runs and leaves out items not reachable from its
  // start concept, so it needs its own check.
  CheckIndex(Index, static_cast<int32_t>(FAsShowSort.size()));
  return &FList.at(FAsShowSort[Index]);
}

int32_t TConceptTree::GetChildsForIndex(int32_t Id, int32_t Level,
                                        std::vector<int32_t>& ResIL) const {
  int32_t found = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TConceptTreeItem& it = FList[i];
    if (it.Host != Id || it.Level != Level + 1) continue;
    ResIL.push_back(i);
    ++found;
    // Levels grow by one per step, so the walk always ends.
    GetChildsForIndex(it.ChildId, it.Level, ResIL);
  }
  return found;
}

void TConceptTree::SortByAsShow(int32_t StartTermId) {
  FAsShowSort.clear();
  // Level 0 stands for the root, which has no item itself; its children match at level 1.
  GetChildsForIndex(StartTermId, 0, FAsShowSort);
}

void TConceptTree::SortByChildId() {
  const int32_t n = GetCount();
  std::vector<int32_t> a(n), b(n);
  for (int32_t i = 0; i < n; ++i) a[i] = i;
  auto less = [this](int32_t x, int32_t y) {
    const TConceptTreeItem& l = FList[x];
    const TConceptTreeItem& r = FList[y];
    if (l.ChildId != r.ChildId) return l.ChildId < r.ChildId;
    return l.ConceptId < r.ConceptId;
  };
  // Bottom-up merge: runs of 1, 2, 4 ... merged pairwise; on equal keys the
  // right run's position goes first.
  for (int32_t width = 1; width < n; width *= 2) {
    // A run without a partner has mid equal to hi and is copied as it is. As the right run wins
    // ties, equal keys end in reverse build order: positions 0, 1, 2 become 1, 0, 2 and then 2, 1,
    // 0.
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      const int32_t mid = std::min(lo + width, n);
      const int32_t hi = std::min(lo + 2 * width, n);
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = less(a[i], a[j]) ? a[i++] : a[j++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    a.swap(b);
  }
  FChildSort = std::move(a);
}

void TConceptTree::SaveToTable(TConceptTreeTable& Tbl) const {
  for (const auto& it : FList) {
    Tbl.Append();
    Tbl.SetField("ConceptId", it.ConceptId);
    Tbl.SetField("Level", it.Level);
    Tbl.SetField("AbsoluteIndex", it.AbsoluteIndex);
    Tbl.SetField("ChildId", it.ChildId);
    Tbl.SetField("Host", it.Host);
    Tbl.SetField("RelationId", it.RelationId);
    Tbl.SetField("Aspect", it.Aspect);
    Tbl.Post();
  }
}

std::string TConceptTree::Describe() const {
  std::string s;
  for (const auto& it : FList) {
    if (!s.empty()) s += ' ';
    s += std::to_string(it.ChildId);
    s += '<';
    s += std::to_string(it.Host);
    s += ':';
    s += std::to_string(it.RelationId);
    s += '@';
    s += std::to_string(it.Level);
    // The aspect goes out as a character: child 5 under 3 with code 30, level 1 and aspect 65
    // reads 5<3:30@1/A.
    if (it.Aspect != 0) {
      s += '/';
      s += static_cast<char>(it.Aspect);
    }
  }
  return s;
}

}  // namespace core
