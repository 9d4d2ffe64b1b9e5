/*
 * Holds a thesaurus in memory and derives concept trees from its relations. SaveTrth packs the
 * concept and relation tables into one snapshot file, and the constructor renews that file when
 * TrthIsStale says so, decodes it and fills Relats1, a relation list sorted by first concept so
 * that a concept's relations lie side by side. BuildStandardTree then walks that list recursively,
 * with Queue as the path from the root and CurrTree as the list of relations taken. Both are
 * members, so one object can run only one build at a time. LoadSynonyms needs the concepts loaded
 * first, and GetConceptId needs CreateConceptNameIndex.
 */
#include "core/memory_trees.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/pdx.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace core {
namespace {

// Snapshots written before this day predate the current layout and are
// rewritten from the tables.
constexpr int kSnapshotYear = 2017, kSnapshotMonth = 10, kSnapshotDay = 10;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Modification time in nanoseconds: tables copied in the second the
// snapshot was written are still seen as newer.
int64_t MtimeOr(const std::string& path, int64_t none) {
  // The caller picks the answer for a file that cannot be examined: -1 makes a missing snapshot
  // stale, 0 makes a missing table older than any snapshot.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return none;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool TrthIsStale(const std::string& ThesDir) {
  const int64_t snapshot = MtimeOr(JoinPath(ThesDir, kTrthFileName), -1);
  if (snapshot < 0) return true;
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so the day becomes 117, 9, 10. mktime reads it as
  // local midnight, and the -1 lets it work out summer time.
  tm.tm_year = kSnapshotYear - 1900;
  tm.tm_mon = kSnapshotMonth - 1;
  tm.tm_mday = kSnapshotDay;
  tm.tm_isdst = -1;
  if (snapshot < static_cast<int64_t>(std::mktime(&tm)) * 1000000000) return true;
  // Tables installed after the snapshot was written (a new thesaurus, an
  // edited one) must be seen: a snapshot older than one of them is redone.
  for (const char* table : {"Concepts.DB", "Relats.DB"})
    if (MtimeOr(JoinPath(ThesDir, table), 0) > snapshot) return true;
  return false;
}

namespace {

// 0 stands for an empty aspect, which the tree rules treat as no aspect at all.
uint8_t FirstChar(const std::string& s) { return s.empty() ? 0 : static_cast<uint8_t>(s[0]); }

bool IsPlainAssoc(const TRelat& r) {
  return (r.Flags & rfAssoc) != 0 && r.Aspect == kPlainAssocAspect;
}

}  // namespace

// Each code becomes one flag. Every code not listed, 70 included, falls to rfAssoc70.
int16_t RelationFlagsOfCode(int32_t code) {
  switch (code) {
    case 10:
      return rfBroader;
    case 20:
      return rfWhole;
    case 30:
      return rfNarrower;
    case 40:
      return rfPart;
    case 50:
      return rfAssoc;
    default:
      return rfAssoc70;
  }
}

// Loads the relations from Q, or with a null Q makes C blank entries to serve as a working array.
// Either way MaxCount is the size of Rlts, which the searches use as their bound.
TRelatsTree::TRelatsTree(TPdx* Q, int32_t C) {
  if (Q != nullptr) {
    Q->Open();
    for (Q->First(); !Q->Eof(); Q->Next()) {
      TRelat r;
      r.Concept1Id = static_cast<int32_t>(Q->AsInteger("Concept1Id"));
      r.Concept2Id = static_cast<int32_t>(Q->AsInteger("Concept2Id"));
      r.Flags = RelationFlagsOfCode(static_cast<int32_t>(Q->AsInteger("RelationId")));
      r.Aspect = FirstChar(Q->AsString("Aspect"));
      Rlts.push_back(r);
    }
    Q->Close();
  } else {
    Rlts.resize(std::max(C, 0));
  }
  MaxCount = static_cast<int32_t>(Rlts.size());
  CurrCount = 1;
  // BSearchConcept and FirstOf depend on this order by Concept1Id.
  if (MaxCount > 1) QuickSort(0, MaxCount - 1);
}

// The same two uses as above, but from decoded records. An empty snapshot is treated like a null
// one and gives C blank entries.
TRelatsTree::TRelatsTree(const std::vector<TTrthRelation>* snapshot, int32_t C) {
  if (snapshot != nullptr && !snapshot->empty()) {
    Rlts.reserve(snapshot->size());
    for (const auto& s : *snapshot) {
      TRelat r;
      r.Concept1Id = s.Concept1Id;
      r.Concept2Id = s.Concept2Id;
      r.Flags = RelationFlagsOfCode(s.RelationId);
      r.Aspect = s.Aspect;
      Rlts.push_back(r);
    }
  } else {
    Rlts.resize(std::max(C, 0));
  }
  MaxCount = static_cast<int32_t>(Rlts.size());
  CurrCount = 1;
  if (MaxCount > 1) QuickSort(0, MaxCount - 1);
}

// Sorts by Concept1Id alone. std::sort could leave the relations of one concept in another order,
// and with it change which of them a tree takes first.
void TRelatsTree::QuickSort(int32_t L, int32_t R) {
  // The runtime's list quicksort; ties end up in the order it produces.
  int32_t I;
  do {
    I = L;
    int32_t J = R;
    int32_t P = (L + R) / 2;
    do {
      while (Rlts[I].Concept1Id < Rlts[P].Concept1Id) ++I;
      while (Rlts[P].Concept1Id < Rlts[J].Concept1Id) --J;
      if (I <= J) {
        std::swap(Rlts[I], Rlts[J]);
        // The pivot is known by its index, so the index must follow when a swap moves it. With ids
        // 3, 1, 2 the pivot is at 1; swapping 0 and 1 gives 1, 3, 2, and P becomes 0.
        if (P == I) {
          P = J;
        } else if (P == J) {
          P = I;
        }
        ++I;
        --J;
      }
    } while (I <= J);
    // Recurses into the left part and loops on the right one.
    if (L < J) QuickSort(L, J);
    L = I;
  } while (I < R);
}

// Returns some relation of the concept, not necessarily the first; FirstOf steps back to that one.
int32_t TRelatsTree::BSearchConcept(int32_t ConceptId) const {
  int32_t lo = 0, hi = MaxCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t v = Rlts[mid].Concept1Id;
    if (v == ConceptId) return mid;
    if (v < ConceptId)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Linear because the working array is in the order of taking, not sorted. Only the CurrCount
// entries in use are looked at; ConcId 1 compares the first concept, any other value the second.
int32_t TRelatsTree::LSearchConcept(int32_t ConceptId, int32_t ConcId) const {
  const int32_t n = std::min(CurrCount, MaxCount);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = ConcId == 1 ? Rlts[i].Concept1Id : Rlts[i].Concept2Id;
    if (v == ConceptId) return i;
  }
  return -1;
}

int32_t TRelatsTree::FirstOf(int32_t ConceptId) const {
  int32_t i = BSearchConcept(ConceptId);
  if (i < 0) return -1;
  while (i > 0 && Rlts[i - 1].Concept1Id == ConceptId) --i;
  return i;
}

// Marks the relations whose far concept leads no further, so that a walk need not enter it:
// rfLeaf1 for going up, rfLeaf2 for going down. If A has a narrower concept B and B's only
// relation is the broader one back to A, then up is found but down is not, and A's relation to B
// gets rfLeaf2.
void TRelatsTree::InitLeafFlag() {
  for (auto& r : Rlts) {
    const bool plain = r.Aspect == 0 || r.Aspect == kPlainAssocAspect;
    bool up = false, down = false;
    // A far concept without relations of its own gives -1, the loop does not run, and both flags
    // are set.
    const int32_t first = FirstOf(r.Concept2Id);
    for (int32_t i = first; first >= 0 && i < MaxCount && Rlts[i].Concept1Id == r.Concept2Id; ++i) {
      const int16_t f = Rlts[i].Flags;
      // An association can be followed in both directions, but it counts only if the relation
      // leading here has no aspect or the plain one.
      if ((f & (rfBroader | rfWhole)) != 0 || ((f & rfAssoc) != 0 && plain)) up = true;
      if ((f & (rfNarrower | rfPart)) != 0 || ((f & rfAssoc) != 0 && plain)) down = true;
    }
    if (!up) r.Flags |= rfLeaf1;
    if (!down) r.Flags |= rfLeaf2;
  }
}

// abstract_sorted must be in ascending order for the binary search; the constructor sorts AbstConc
// before passing it.
void TRelatsTree::InitAbstract1Flag(const std::vector<int32_t>& abstract_sorted) {
  for (auto& r : Rlts)
    if (std::binary_search(abstract_sorted.begin(), abstract_sorted.end(), r.Concept1Id))
      r.Flags |= rfConcept1Abstract;
}

void TRelatsTree::InitAbstract2Flag(const std::vector<int32_t>& abstract_sorted) {
  for (auto& r : Rlts)
    if (std::binary_search(abstract_sorted.begin(), abstract_sorted.end(), r.Concept2Id))
      r.Flags |= rfConcept2Abstract;
}

// A missing table counts as one without records. Failures come out as exceptions, so the result is
// always 0.
int32_t SaveTrth(const std::string& ThesDir) {
  std::vector<TTrthConcept> concepts;
  std::vector<TTrthRelation> relations;
  // Each record of a table in order; a damaged table is named in the error
  // (the reader's own messages do not always say which file they read).
  auto each = [](const std::string& table, auto&& take) {
    if (!FileExists(table)) return;
    try {
      TPdx t;
      t.SetTableName(table);
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) take(t);
    } catch (const std::exception& e) {
      // An error that already names the table keeps its type and text; any other is wrapped so
      // that the name appears.
      const std::string what = e.what();
      if (what.find(table) != std::string::npos) throw;
      throw EParadoxError("Thesaurus table \"" + table + "\": " + what);
    }
  };
  each(ThesDir + "/Concepts.DB", [&](TPdx& t) {
    TTrthConcept c;
    c.ConceptId = static_cast<int32_t>(t.AsInteger("ConceptId"));
    c.DomainMask = static_cast<int32_t>(t.AsInteger("DomainMask"));
    c.IsAbstract = t.AsBoolean("IsAbstract");
    c.Name = t.AsString("ConceptStr");
    concepts.push_back(std::move(c));
  });
  each(ThesDir + "/Relats.DB", [&](TPdx& t) {
    TTrthRelation r;
    r.Concept1Id = static_cast<int32_t>(t.AsInteger("Concept1Id"));
    r.Concept2Id = static_cast<int32_t>(t.AsInteger("Concept2Id"));
    // The table's own code is stored, and it is turned into flags only when a TRelatsTree is built
    // from the snapshot.
    r.RelationId = static_cast<int16_t>(t.AsInteger("RelationId"));
    r.Aspect = FirstChar(t.AsString("Aspect"));
    relations.push_back(r);
  });
  std::string data = EncodeTrth(concepts, relations);
  // Scrambling comes last, over the encoded bytes, and the constructor undoes the two steps in the
  // opposite order.
  ScrambleTrth(data);
  // Readers in other processes must never see a half-written snapshot.
  WriteFileAtomic(JoinPath(ThesDir, kTrthFileName), data);
  return 0;
}

// The first parameter is ignored. The order of the steps matters: AbstConc is sorted before the
// abstract flags are set from it, and Relats1 is sorted as it is built, before InitLeafFlag
// searches it.
TMemoryTrees::TMemoryTrees(void* /*D*/, const std::string& AAliase) : FAliase(AAliase) {
  const std::string name = AAliase + "/" + kTrthFileName;
  // A data folder without a thesaurus folder has an empty thesaurus: there
  // is nothing to snapshot and nowhere to put it.
  if (TrthIsStale(AAliase) && IsDirectory(AAliase)) (void)SaveTrth(AAliase);
  // Stays empty when there is no snapshot, and still goes through the decoding below.
  std::string data;
  if (FileExists(name)) {
    TMemoryStream ms;
    ms.LoadFromFile(name);
    data = std::move(ms.MutableData());
  }
  UnscrambleTrth(data);
  std::vector<TTrthConcept> concepts;
  std::vector<TTrthRelation> relations;
  DecodeTrth(data, name, &concepts, &relations);
  for (const auto& c : concepts)
    if (c.IsAbstract) AbstConc.push_back(c.ConceptId);
  std::sort(AbstConc.begin(), AbstConc.end());
  Relats1 = TRelatsTree(&relations, 0);
  Relats1.InitLeafFlag();
  Relats1.InitAbstract1Flag(AbstConc);
  Relats1.InitAbstract2Flag(AbstConc);
  // Blank entries, as many as there are relations, for the builds to fill. The cast picks the
  // constructor, since a bare nullptr would fit both.
  CurrTree = TRelatsTree(static_cast<const std::vector<TTrthRelation>*>(nullptr), Relats1.MaxCount);
  // Names are moved out here, so nothing after this loop may read them from concepts. Each entry
  // of Concepts pairs an id with the position of its name and domain mask.
  for (auto& c : concepts) {
    const auto k = static_cast<int32_t>(ConceptsStr.size());
    ConceptsStr.push_back(std::move(c.Name));
    ConceptsDomain.push_back(c.DomainMask);
    Concepts.emplace_back(c.ConceptId, k);
  }
}

TMemoryTrees::~TMemoryTrees() = default;

int32_t TMemoryTrees::ConceptIndex(int32_t ConcId) const {
  // Concepts keep snapshot order; the tables deliver them by ascending id.
  auto it = std::lower_bound(
      Concepts.begin(), Concepts.end(), ConcId,
      [](const std::pair<int32_t, int32_t>& e, int32_t id) { return e.first < id; });
  // lower_bound gives the first id not below the one asked for, which may be a different concept.
  if (it == Concepts.end() || it->first != ConcId) return -1;
  return static_cast<int32_t>(it - Concepts.begin());
}

std::string TMemoryTrees::GetConcName(int32_t ConcId) const {
  const int32_t i = ConceptIndex(ConcId);
  if (i < 0) return {};
  return ConceptsStr[Concepts[i].second];
}

// Built once; a later call returns at once and does not pick up names added since. Sorting is
// switched on only after the names are in, and duplicates are allowed first because two concepts
// may share a name.
void TMemoryTrees::CreateConceptNameIndex() {
  if (ConceptNameIndex) return;
  ConceptNameIndex = std::make_unique<TStringList>();
  for (const auto& [id, k] : Concepts) ConceptNameIndex->AddObject(ConceptsStr[k], id);
  ConceptNameIndex->SetDuplicates(TDuplicates::dupAccept);
  ConceptNameIndex->SetSorted(true);
}

// Gives -1 both for an unknown name and while the index has not been built. Only the name asked
// for is put in upper case; the index holds names as they were loaded.
int32_t TMemoryTrees::GetConceptId(const std::string& ConcName) const {
  if (!ConceptNameIndex) return -1;
  int idx = 0;
  if (!ConceptNameIndex->Find(AnsiUpperCaseN(ConcName), &idx)) return -1;
  return static_cast<int32_t>(ConceptNameIndex->Objects(idx));
}

void TMemoryTrees::LoadConceptsFromAliase(const std::string& Aliase) {
  TPdx t;
  t.SetTableName(Aliase + "/Concepts.DB");
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    ConceptsDomain.push_back(static_cast<int32_t>(t.AsInteger("DomainMask")));
    ConceptsStr.push_back(t.AsString("ConceptStr"));
    Concepts.emplace_back(static_cast<int32_t>(t.AsInteger("ConceptId")),
                          static_cast<int32_t>(ConceptsStr.size()) - 1);
  }
}

// Builds three linked lists: TextEntryId maps an entry's id to its text, ConcSynonumsData pairs a
// concept with a position in TextEntryId, and ConcSynonumsInfo gives each concept its range in
// ConcSynonumsData. The last runs parallel to Concepts, so the concepts must be loaded before.
void TMemoryTrees::LoadSynonyms(const std::string& Aliase) {
  TextEntryId.clear();
  ConcSynonumsInfo.clear();
  ConcSynonumsData.clear();
  TextEntryStr.clear();
  {
    TPdx t;
    t.SetTableName(Aliase + "/TextEntr.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      const auto id = static_cast<int32_t>(t.AsInteger("TextEntryId"));
      TextEntryStr.emplace_back(t.AsString("TextEntryStr"), id);
      TextEntryId.emplace_back(id, static_cast<int32_t>(TextEntryStr.size()) - 1);
    }
  }
  auto by_first = [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
    return a.first < b.first;
  };
  // Must be finished before the synonyms are read, because they store positions in this sorted
  // list.
  std::stable_sort(TextEntryId.begin(), TextEntryId.end(), by_first);
  {
    TPdx t;
    t.SetTableName(Aliase + "/synonyms.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      const auto entry = static_cast<int32_t>(t.AsInteger("TextEntryId"));
      auto it = std::lower_bound(TextEntryId.begin(), TextEntryId.end(), std::make_pair(entry, 0),
                                 by_first);
      // A synonym whose text entry does not exist is dropped.
      if (it == TextEntryId.end() || it->first != entry) continue;
      ConcSynonumsData.emplace_back(static_cast<int32_t>(t.AsInteger("ConceptId")),
                                    static_cast<int32_t>(it - TextEntryId.begin()));
    }
  }
  // Brings each concept's synonyms together and keeps their table order within it.
  std::stable_sort(ConcSynonumsData.begin(), ConcSynonumsData.end(), by_first);
  // Each entry is a start and a count. For concepts 5 and 9 and the data (5,0), (5,3), (9,1) the
  // ranges are (0,2) and (2,1); a concept without synonyms gets (-1,0), which keeps the lists in
  // step.
  for (const auto& c : Concepts) {
    auto lo = std::lower_bound(ConcSynonumsData.begin(), ConcSynonumsData.end(),
                               std::make_pair(c.first, 0), by_first);
    auto hi = std::upper_bound(lo, ConcSynonumsData.end(), std::make_pair(c.first, 0), by_first);
    if (lo == hi) {
      ConcSynonumsInfo.emplace_back(-1, 0);
    } else {
      ConcSynonumsInfo.emplace_back(static_cast<int32_t>(lo - ConcSynonumsData.begin()),
                                    static_cast<int32_t>(hi - lo));
    }
  }
}

// Replaces the list that FindAbstractConcept searches. The abstract flags already set in Relats1
// are not redone.
void TMemoryTrees::LoadAbstractConceptsToMemory(const std::string& Aliase) {
  AbstConc.clear();
  TPdx t;
  t.SetTableName(Aliase + "/Concepts.DB");
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    if (t.AsBoolean("IsAbstract"))
      AbstConc.push_back(static_cast<int32_t>(t.AsInteger("ConceptId")));
  std::sort(AbstConc.begin(), AbstConc.end());
}

bool TMemoryTrees::FindAbstractConcept(int32_t ConceptId) const {
  return std::binary_search(AbstConc.begin(), AbstConc.end(), ConceptId);
}

std::string TMemoryTrees::ShowQueueFrom(int32_t I) const {
  std::string s;
  for (size_t k = std::max<int32_t>(I, 0); k < Queue.size(); ++k) {
    const int32_t id = Queue[k].ConceptId;
    s += (Concepts.empty() ? std::to_string(id) : GetConcName(id)) + "->";
  }
  return s;
}

void TMemoryTrees::AddConceptToQueue(int32_t ConceptId, bool IsAbstract, bool HasPartWithAspect) {
  Queue.push_back({ConceptId, IsAbstract, HasPartWithAspect});
}

// A hit means the walk has come back to a concept it is still inside, so BuildConceptTree uses
// this to break cycles.
int32_t TMemoryTrees::FindInQueue(int32_t ConceptId) const {
  for (size_t i = 0; i < Queue.size(); ++i)
    if (Queue[i].ConceptId == ConceptId) return static_cast<int32_t>(i);
  return -1;
}

// Restricts a walk only when its root is abstract. A step of the given kind must then lead to an
// abstract concept, and is refused altogether once the path below the root holds one that is not.
// Steps of other kinds pass.
bool TMemoryTrees::CheckRestr(const TRelat& R, int16_t kind) const {
  if (Queue.empty() || !Queue[0].IsAbstract) return true;
  const bool is_kind = (R.Flags & kind) != 0;
  for (size_t i = 1; i < Queue.size(); ++i)
    if (!Queue[i].IsAbstract && is_kind) return false;
  if (is_kind && (R.Flags & rfConcept2Abstract) == 0) return false;
  return true;
}

// Resets the state left by an earlier build and walks from the root. An exception gives false, and
// rows added before it stay in ResTree. A concept without relations gives true and no rows.
// BUseOnlyNarrow is not reset, so its current value applies.
bool TMemoryTrees::BuildStandardTree(int32_t ConceptId, TConceptTree& ResTree, bool UpTree) {
  BCutByAspectItem = true;
  Queue.clear();
  CurrTree.CurrCount = 0;
  ImmedExitFromBuildTree = false;
  WriteToTreeTable = true;
  CorConceptId = ConceptId;
  bool ok = true;
  try {
    BuildConceptTree(ConceptId, 0, false, 0, 0, ResTree, UpTree);
  } catch (...) {
    ok = false;
  }
  // An exception skips the pops of the nested calls, so the path may still hold concepts.
  Queue.clear();
  return ok;
}

// Works in two passes: it first takes all the allowed relations of ConceptId, then descends into
// each of them. So a concept reached directly is placed at this level before a deeper branch can
// claim it. The counts and Rel describe the path that led here; up selects broader and whole
// relations instead of narrower and part.
void TMemoryTrees::BuildConceptTree(int32_t ConceptId, int32_t CountAspects, bool HasPartWithAspect,
                                    int32_t CountNarrow, int32_t Rel, TConceptTree& ResTree,
                                    bool up) {
  if (CurrTree.MaxCount == 0 || ImmedExitFromBuildTree || FindInQueue(ConceptId) >= 0) return;
  const int32_t first = Relats1.FirstOf(ConceptId);
  // Leaves before the push, so that the pop at the end matches it.
  if (first < 0) return;
  AddConceptToQueue(ConceptId, (Relats1.At(first).Flags & rfConcept1Abstract) != 0,
                    HasPartWithAspect);
  const int16_t step_kind = up ? rfBroader : rfNarrower;  // counted by N
  const int16_t part_kind = up ? rfWhole : rfPart;
  const int16_t step_code = up ? 10 : 30;
  const int16_t part_code = up ? 20 : 40;
  auto real_aspect = [](const TRelat& r) { return r.Aspect != 0 && !IsPlainAssoc(r) ? 1 : 0; };
  auto code_of = [&](const TRelat& r) {
    int32_t code = (r.Flags & step_kind) != 0   ? step_code
                   : (r.Flags & part_kind) != 0 ? part_code
                   : IsPlainAssoc(r)            ? 70
                                                : 50;
    // A code never falls below that of the step before: a narrower relation (30) found below a
    // part (40) is reported as 40.
    return std::max(code, Rel);
  };
  const int32_t S = CurrTree.CurrCount;
  for (int32_t i = first; i < Relats1.MaxCount && Relats1.At(i).Concept1Id == ConceptId; ++i) {
    const TRelat& R = Relats1.At(i);
    const bool assoc = (R.Flags & rfAssoc) != 0;
    if ((R.Flags & (step_kind | part_kind)) == 0 &&
        !(assoc && (R.Aspect == 0 || R.Aspect == kPlainAssocAspect)))
      continue;
    const int32_t A = real_aspect(R);
    const int32_t N = (R.Flags & step_kind) != 0 ? 1 : 0;
    // A relation is passed over if it would be the second with a real aspect on the path, if
    // CheckRestr1 or CheckRestr2 refuses it, if it is a part or whole after two narrower or
    // broader steps, if its concept is already in the tree, if only narrower or broader steps are
    // wanted, or if it is an association away from the root.
    if ((BCutByAspectItem && CountAspects + A >= 2) || !(up ? CheckRestr2(R) : CheckRestr1(R)) ||
        (CountNarrow + N > 1 && (R.Flags & part_kind) != 0) ||
        CurrTree.LSearchConcept(R.Concept2Id, 2) >= 0 ||
        (BUseOnlyNarrow && (R.Flags & step_kind) == 0) || (assoc && Queue.size() > 1))
      continue;
    CurrTree.Rlts[CurrTree.CurrCount] = R;
    ++CurrTree.CurrCount;
    const uint8_t aspect = (Rel == 70 || IsPlainAssoc(R)) ? 0 : R.Aspect;
    // The first entry taken always belongs to the root, so its Concept1Id names the root in each
    // row. The length of the path is the level, 1 for the root's own relations, and CurrCount,
    // already raised, numbers the rows from 1.
    ResTree.Add(CurrTree.Rlts[0].Concept1Id, static_cast<int32_t>(Queue.size()), CurrTree.CurrCount,
                R.Concept2Id, R.Concept1Id, static_cast<int16_t>(code_of(R)), aspect);
    if (CurrTree.CurrCount >= CurrTree.MaxCount) {
      // The working array holds every relation once at most; a full array
      // ends the build (the tree is cut) instead of writing past it.
      ImmedExitFromBuildTree = true;
      break;
    }
  }
  // The nested calls append to the same array, so the end of this level is fixed before the first
  // of them.
  const int32_t taken_end = CurrTree.CurrCount;
  const int16_t leaf = up ? rfLeaf1 : rfLeaf2;
  for (int32_t j = S; j < taken_end; ++j) {
    const TRelat R = CurrTree.Rlts[j];
    // Nothing lies beyond a leaf, and a relation back to the root would only repeat the tree.
    if ((R.Flags & leaf) != 0 || R.Concept2Id == CorConceptId) continue;
    BuildConceptTree(R.Concept2Id, CountAspects + real_aspect(R),
                     up ? IsWholeWithAspect(R) : IsPartWithAspect(R),
                     CountNarrow + ((R.Flags & step_kind) != 0 ? 1 : 0), code_of(R), ResTree, up);
  }
  // Also reached after the break above, so the path always loses the concept pushed by this call.
  Queue.pop_back();
}

// Adds every relation of one concept as a single level, without the filters of BuildConceptTree
// and with the aspect as stored. All associations get the code 50, and a concept without relations
// adds nothing but still gives true.
bool TMemoryTrees::GetTreeLevel(int32_t ConceptId, TConceptTree& ResTree) {
  const int32_t first = Relats1.FirstOf(ConceptId);
  for (int32_t i = first;
       first >= 0 && i < Relats1.MaxCount && Relats1.At(i).Concept1Id == ConceptId; ++i) {
    const TRelat& R = Relats1.At(i);
    int16_t code = 50;
    if ((R.Flags & rfBroader) != 0)
      code = 10;
    else if ((R.Flags & rfWhole) != 0)
      code = 20;
    else if ((R.Flags & rfNarrower) != 0)
      code = 30;
    else if ((R.Flags & rfPart) != 0)
      code = 40;
    ResTree.Add(ConceptId, 1, CurrTree.CurrCount, R.Concept2Id, ConceptId, code, R.Aspect);
  }
  return true;
}

}  // namespace core
