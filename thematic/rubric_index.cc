/*
 * Turns parallel lists of key lines and detail lines into arrays sorted by id, then answers
 * lookups from them. The constructor works in stages: the name lists fix which rubricators and
 * rubrics exist, hosted ids, formula lines, concepts and conjuncts are attached to those, and
 * required concepts come last because they need the conjuncts in place. Lines for a rubricator
 * that has no name line are dropped. The Find methods halve the arrays, so anything that adds a
 * record must keep the order by id.
 */
#include "thematic/rubric_index.h"

#include <algorithm>
#include <map>

#include "core/cp1251.h"
#include "thematic/concept_index.h"

namespace thematic::vocs_index {

// "A12:345" gives 12 and 345. The search for the colon starts at the second byte, so a colon in
// first place is taken as the leading byte: ":5:7" gives 5 and 7. On false both outputs keep their
// old values.
bool ParseKeyLine(std::string_view Line, int32_t& First, int32_t& Second) {
  if (Line.size() < 2) return false;
  size_t colon = Line.find(':', 1);
  if (colon == std::string_view::npos) return false;
  First = ParseIntOr(Line.substr(1, colon - 1), -1);
  Second = ParseIntOr(Line.substr(colon + 1), -1);
  return true;
}

std::vector<int32_t> ParseIdList(std::string_view Line) {
  core::TStringList items;
  items.SetCommaText(Line);
  std::vector<int32_t> out;
  out.reserve(items.Count());
  // An item that is no number keeps its place as -1 instead of being dropped, so "4,x,9" becomes
  // 4, -1, 9.
  for (int i = 0; i < items.Count(); ++i) out.push_back(ParseIntOr(items[i], -1));
  return out;
}

namespace {

template <class T>
int32_t Search(const std::vector<T>& a, int32_t id) {
  // lower_bound stops at the first Id not below id, so equality still has to be tested. In 3, 8,
  // 20 a search for 8 answers 1; a search for 9 stops at 20 and answers -1.
  auto it =
      std::lower_bound(a.begin(), a.end(), id, [](const T& x, int32_t v) { return x.Id < v; });
  return it != a.end() && it->Id == id ? static_cast<int32_t>(it - a.begin()) : -1;
}

// Inserts a record for id into a sorted array unless one is there (the
// first line of a repeated key wins); answers it, or null when present.
template <class T>
T* InsertNew(std::vector<T>& a, int32_t id) {
  auto it =
      std::lower_bound(a.begin(), a.end(), id, [](const T& x, int32_t v) { return x.Id < v; });
  if (it != a.end() && it->Id == id) return nullptr;
  // Inserting at the found place keeps the array sorted, but shifts the later records. The pointer
  // answered is good only until the next insertion into the same array.
  it = a.insert(it, T{});
  it->Id = id;
  return &*it;
}

}  // namespace

TRubricIndex::TRubricIndex(const core::TStringList& ConjInds, const core::TStringList& ConjDets,
                           const core::TStringList& CRubInds, const core::TStringList& CRubDets,
                           const core::TStringList& RCjInds, const core::TStringList& RCjDets,
                           const core::TStringList& RNamInds, const core::TStringList& RNamDets,
                           const core::TStringList& E_RNamDets, const core::TStringList& RMarkInds,
                           const core::TStringList& RMarkDets, const core::TStringList& RubrIds,
                           const core::TStringList& RubHosts) {
  // Rubrics are gathered per rubricator first so that a big rubricator is
  // not built by inserting into the middle of an array line by line.
  std::map<int32_t, std::map<int32_t, TRubric>> named;
  for (int k = 0; k < RNamInds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    if (!ParseKeyLine(RNamInds[k], rr, id)) continue;
    auto& rubrics = named[rr];
    const std::string& name = RNamDets[k];
    const std::string& eng = E_RNamDets[k];
    // The first line of a key supplies both names; a repeat changes neither of them.
    if (rubrics.count(id) != 0) continue;
    TRubric& r = rubrics[id];
    r.Id = id;
    r.Name = name;
    r.EngName = eng;
  }
  // Maps iterate in ascending key order, so both arrays come out sorted without a sort.
  // Rubricators gets no further elements after this loop, which keeps the indexes used below
  // valid.
  for (auto& [rr, rubrics] : named) {
    TRubricator& t = Rubricators.emplace_back();
    t.Id = rr;
    t.Rubrics.reserve(rubrics.size());
    for (auto& [id, r] : rubrics) t.Rubrics.push_back(std::move(r));
  }
  // Hosted rubrics and formula lines; each key line is paired with its own
  // detail line even when it is skipped.
  std::vector<std::vector<bool>> hosted_set(Rubricators.size()), formula_set(Rubricators.size());
  // Separate flags are needed because an empty value does not show that a key was seen: a first
  // line with an empty detail must still shut out later repeats.
  for (size_t i = 0; i < Rubricators.size(); ++i) {
    hosted_set[i].assign(Rubricators[i].Rubrics.size(), false);
    formula_set[i].assign(Rubricators[i].Rubrics.size(), false);
  }
  for (int k = 0; k < RubrIds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    // Read before the key line is parsed, so a detail list that is too short raises even where the
    // key line would be skipped.
    const std::string& det = RubHosts[k];
    if (!ParseKeyLine(RubrIds[k], rr, id)) continue;
    int32_t ri = FindRubricator(rr);
    // A rubricator index of -1 must not reach FindRubric, which would use it as a subscript. The
    // later loops guard their lookups for the same reason.
    int32_t r = ri < 0 ? -1 : FindRubric(ri, id);
    if (r < 0 || hosted_set[ri][r]) continue;
    hosted_set[ri][r] = true;
    Rubricators[ri].Rubrics[r].HostedIds = ParseIdList(det);
  }
  for (int k = 0; k < RCjInds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    const std::string& det = RCjDets[k];
    if (!ParseKeyLine(RCjInds[k], rr, id)) continue;
    int32_t ri = FindRubricator(rr);
    int32_t r = ri < 0 ? -1 : FindRubric(ri, id);
    if (r < 0 || formula_set[ri][r]) continue;
    formula_set[ri][r] = true;
    Rubricators[ri].Rubrics[r].FormulaText = det;
  }
  for (int k = 0; k < ConjInds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    const std::string& det = ConjDets[k];
    if (!ParseKeyLine(ConjInds[k], rr, id)) continue;
    int32_t ri = FindRubricator(rr);
    if (ri < 0) continue;
    // A null answer means the concept has its line already, and this one is ignored.
    if (TConcept* c = InsertNew(Rubricators[ri].Concepts, id)) c->RubricIds = ParseIdList(det);
  }
  for (int k = 0; k < CRubInds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    const std::string& det = CRubDets[k];
    if (!ParseKeyLine(CRubInds[k], rr, id)) continue;
    int32_t ri = FindRubricator(rr);
    if (ri < 0) continue;
    // Conjuncts come into being here only; a required-concept line for any other id finds nothing
    // to attach to.
    if (TConjunct* c = InsertNew(Rubricators[ri].Conjuncts, id))
      c->FormulaRubricIds = ParseIdList(det);
  }
  std::vector<std::vector<bool>> marks_set(Rubricators.size());
  // The flags go by conjunct position, so they are sized only now: each insertion in the loop
  // above could still move the positions.
  for (size_t i = 0; i < Rubricators.size(); ++i)
    marks_set[i].assign(Rubricators[i].Conjuncts.size(), false);
  for (int k = 0; k < RMarkInds.Count(); ++k) {
    int32_t rr = 0, id = 0;
    const std::string& det = RMarkDets[k];
    if (!ParseKeyLine(RMarkInds[k], rr, id)) continue;
    int32_t ri = FindRubricator(rr);
    int32_t c = ri < 0 ? -1 : FindConjunct(ri, id);
    if (c < 0 || marks_set[ri][c]) continue;
    marks_set[ri][c] = true;
    Rubricators[ri].Conjuncts[c].RequiredConceptIds = ParseIdList(det);
  }
}

int32_t TRubricIndex::FindRubricator(int32_t Id) const { return Search(Rubricators, Id); }
int32_t TRubricIndex::FindRubric(int32_t RubricatorIndex, int32_t Id) const {
  // RubricatorIndex must be a valid position; it is not checked here.
  return Search(Rubricators[RubricatorIndex].Rubrics, Id);
}
int32_t TRubricIndex::FindConcept(int32_t RubricatorIndex, int32_t Id) const {
  return Search(Rubricators[RubricatorIndex].Concepts, Id);
}
int32_t TRubricIndex::FindConjunct(int32_t RubricatorIndex, int32_t Id) const {
  return Search(Rubricators[RubricatorIndex].Conjuncts, Id);
}

// Takes ids where the Find methods take an index, and gives null if either id is unknown. The
// pointer leads into the index itself, so it must not outlive it.
const TRubric* TRubricIndex::Rubric(int32_t RubricatorId, int32_t RubricId) const {
  int32_t ri = FindRubricator(RubricatorId);
  int32_t r = ri < 0 ? -1 : FindRubric(ri, RubricId);
  return r < 0 ? nullptr : &Rubricators[ri].Rubrics[r];
}

const TConjunct* TRubricIndex::Conjunct(int32_t RubricatorId, int32_t RubricId) const {
  int32_t ri = FindRubricator(RubricatorId);
  int32_t c = ri < 0 ? -1 : FindConjunct(ri, RubricId);
  return c < 0 ? nullptr : &Rubricators[ri].Conjuncts[c];
}

namespace {
bool AddAll(const std::vector<int32_t>& ids, core::TIntegerList& List) {
  for (int32_t id : ids) List.Add(id);
  // Reports whether List holds anything at all, including what it held before the call. A caller
  // who wants to know about these ids alone must pass an empty list.
  return List.Count() > 0;
}
}  // namespace

bool TRubricIndex::GetConceptRubrics(int32_t RubricatorId, int32_t ConceptId,
                                     core::TIntegerList& List) const {
  int32_t ri = FindRubricator(RubricatorId);
  int32_t c = ri < 0 ? -1 : FindConcept(ri, ConceptId);
  // An unknown rubricator or concept gives false and leaves List untouched.
  if (c < 0) return false;
  return AddAll(Rubricators[ri].Concepts[c].RubricIds, List);
}

bool TRubricIndex::GetRubricConjConcepts(int32_t RubricatorId, int32_t RubricId,
                                         core::TIntegerList& List) const {
  const TConjunct* c = Conjunct(RubricatorId, RubricId);
  return c != nullptr && AddAll(c->RequiredConceptIds, List);
}

bool TRubricIndex::GetRubricConjIds(int32_t RubricatorId, int32_t RubricId,
                                    core::TIntegerList& List) const {
  const TConjunct* c = Conjunct(RubricatorId, RubricId);
  return c != nullptr && AddAll(c->FormulaRubricIds, List);
}

bool TRubricIndex::GetRubricMarks(int32_t RubricatorId, int32_t RubricId,
                                  core::TStringList& Items) const {
  // Cleared before the lookup, so an unknown rubric leaves Items empty. The integer-list queries
  // append instead.
  Items.Clear();
  const TRubric* r = Rubric(RubricatorId, RubricId);
  if (r == nullptr) return false;
  Items.SetCommaText(r->FormulaText);
  return Items.Count() > 0;
}

std::string TRubricIndex::GetRubricName(int32_t RubricatorId, int32_t RubricId,
                                        bool Russian) const {
  const TRubric* r = Rubric(RubricatorId, RubricId);
  // An unknown rubric and one with an empty name both give an empty string.
  if (r == nullptr) return {};
  return Russian ? r->Name : r->EngName;
}

// Adds the rubrics that host the given ones, each with the highest rank among those it hosts. Ids
// 5, 6 with ranks 10, 30 and a rubric 2 hosting both give ids 5, 6, 2 and ranks 10, 30, 30. Had
// rubric 2 been listed with rank 20, it would be raised to 30 in place. RubricIds and Ranks are
// paired by position and must be equally long.
void TRubricIndex::AddUpperRubrics(int32_t RubricatorId, core::TIntegerList& RubricIds,
                                   core::TIntegerList& Ranks) const {
  // Position of each id in RubricIds.
  std::map<int32_t, int32_t> where;
  // emplace keeps the first position of an id listed twice, so the rank at that position is the
  // one passed up.
  for (int32_t i = 0; i < RubricIds.Count(); ++i) where.emplace(RubricIds.Get(i), i);
  std::map<int32_t, int32_t> offered;  // rubric id → highest rank offered
  int32_t ri = FindRubricator(RubricatorId);
  if (ri >= 0) {
    for (const TRubric& r : Rubricators[ri].Rubrics) {
      for (int32_t h : r.HostedIds) {
        auto w = where.find(h);
        if (w == where.end()) continue;
        // Ranks is not written until all offers are gathered, so each call climbs one level: a
        // host added or raised here passes nothing on to its own hosts.
        int32_t rank = Ranks.Get(w->second);
        auto [it, fresh] = offered.emplace(r.Id, rank);
        if (!fresh && rank > it->second) it->second = rank;
      }
    }
  }
  // A list that sorts itself would break the pairing with RubricIds once Put and Add store new
  // ranks.
  Ranks.SetSorted(false);
  for (int32_t i = 0; i < RubricIds.Count(); ++i) {
    auto o = offered.find(RubricIds.Get(i));
    if (o != offered.end() && o->second > Ranks.Get(i)) Ranks.Put(i, o->second);
  }
  // Listed hosts were dealt with above; the new ones are appended in ascending id order.
  for (const auto& [id, rank] : offered) {
    if (where.count(id) != 0) continue;
    RubricIds.Add(id);
    Ranks.Add(rank);
  }
}

// Scans all rubrics in id order and answers the first match, so a part found in several
// rubricators goes to the one with the lowest id. "01.02 Civil law" splits at its first blank into
// the code "01.02" and the name "Civil law". A name without a blank has neither part and is passed
// over. The comparison is exact, and Text is not trimmed.
int32_t TRubricIndex::FindByPart(std::string_view Text, bool ByName, int32_t& RubricatorId) const {
  for (const TRubricator& t : Rubricators) {
    for (const TRubric& r : t.Rubrics) {
      size_t blank = r.Name.find(' ');
      if (blank == std::string::npos) continue;
      std::string part =
          ByName ? core::Trim(std::string_view(r.Name).substr(blank + 1)) : r.Name.substr(0, blank);
      if (part == Text) {
        RubricatorId = t.Id;
        return r.Id;
      }
    }
  }
  // Both results are -1 on failure, whatever RubricatorId held before.
  RubricatorId = -1;
  return -1;
}

int32_t TRubricIndex::FindRubricByName(std::string_view Text, int32_t& RubricatorId) const {
  return FindByPart(Text, true, RubricatorId);
}

int32_t TRubricIndex::FindRubricByCode(std::string_view Text, int32_t& RubricatorId) const {
  return FindByPart(Text, false, RubricatorId);
}

}  // namespace thematic::vocs_index
