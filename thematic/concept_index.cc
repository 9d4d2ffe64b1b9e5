/*
 * Keeps the concepts as parallel vectors in which one file position addresses a concept's id,
 * domain, names and relation string. The constructor fills them and builds sorted layers of
 * positions on top; look-ups binary-search a layer and then read the vectors. New concepts are
 * appended, so existing positions stay valid, while the id layer is kept ascending by inserting in
 * the middle. Relation strings are edited in place, and GetLists turns the vectors back into line
 * lists.
 */
#include "thematic/concept_index.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/number_text.h"

namespace thematic {

int32_t ParseIntOr(std::string_view text, int32_t fallback) {
  // Parsing into 64 bits first lets a number such as 3000000000 be seen as out of range and
  // replaced by the fallback, rather than wrapped by the cast.
  int64_t n = 0;
  if (!core::TryStrToInt64(text, &n) || n < std::numeric_limits<int32_t>::min() ||
      n > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<int32_t>(n);
}

bool BreaksLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; a view built from the bare literal
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

TConceptIndex::TConceptIndex(const core::TStringList& Concepts, const core::TStringList& ConcStrs,
                             const core::TStringList& E_ConcStrs, const core::TStringList& ConcDoms,
                             const core::TStringList& RelRel) {
  const int n = Concepts.Count();
  Ids.reserve(n);
  for (int i = 0; i < n; ++i) {
    // An id that does not parse becomes -1, below the ids AddConcept hands out, while an
    // unreadable domain becomes 0.
    Ids.push_back(ParseIntOr(Concepts[i], -1));
    Domains.push_back(ParseIntOr(ConcDoms[i], 0));
    Names.push_back(ConcStrs[i]);
    EngNames.push_back(E_ConcStrs[i]);
    RelStrs.push_back(RelRel[i]);
  }
  // Stable sorts keep equal keys in file order, so the last of a run is the
  // later line, the one the look-ups find.
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return Ids[a] < Ids[b]; });
  for (int32_t k : order) {
    // Overwriting the position keeps one entry per id. Ids 7,5,7 sort to positions 1,0,2 and leave
    // SortedIds 5,7 with IdPos 1,2, so 7 leads to the later line.
    if (!SortedIds.empty() && SortedIds.back() == Ids[k]) {
      IdPos.back() = k;
      continue;
    }
    SortedIds.push_back(Ids[k]);
    IdPos.push_back(k);
  }
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return Names[a] < Names[b]; });
  for (int32_t k : order) {
    if (!NameOrder.empty() && Names[NameOrder.back()] == Names[k]) {
      NameOrder.back() = k;
      continue;
    }
    NameOrder.push_back(k);
  }
  // The last sorted id is the largest. The floor of 0 makes the first generated id 1 even when the
  // list is empty or holds only negative ids.
  MaxId_ = SortedIds.empty() ? 0 : std::max(0, SortedIds.back());
}

bool TConceptIndex::FindPos(int32_t Id, int32_t& Pos) const {
  auto it = std::lower_bound(SortedIds.begin(), SortedIds.end(), Id);
  if (it == SortedIds.end() || *it != Id) return false;
  Pos = IdPos[it - SortedIds.begin()];
  return Pos >= 0;
}

bool TConceptIndex::GetConceptInfo(int32_t Id, std::string& Name, std::string& EngName,
                                   std::string& RelStr, int32_t& Domain) const {
  int32_t pos = 0;
  if (!FindPos(Id, pos)) {
    Name.clear();
    EngName.clear();
    RelStr.clear();
    Domain = -3;
    return false;
  }
  Name = Names[pos];
  EngName = EngNames[pos];
  RelStr = RelStrs[pos];
  Domain = Domains[pos];
  return true;
}

int32_t TConceptIndex::GetDomain(int32_t Id) const {
  int32_t pos = 0;
  return FindPos(Id, pos) ? Domains[pos] : -1;
}

int32_t TConceptIndex::GetIdByName(std::string_view Name) const {
  // Both this comparison and the constructor's sort order names by bytes, which the binary search
  // depends on. The match is exact, including case.
  auto it = std::lower_bound(
      NameOrder.begin(), NameOrder.end(), Name,
      [&](int32_t k, std::string_view n) { return std::string_view(Names[k]) < n; });
  if (it == NameOrder.end() || Names[*it] != Name) return -1;
  return Ids[*it];
}

int32_t TConceptIndex::AddConcept(int32_t Id, const std::string& Name, const std::string& EngName,
                                  const std::string& RelStr, int32_t Domain) {
  // All texts are checked before anything is touched, so a refusal leaves MaxId_ and the vectors
  // as they were. It also means the AddRel call below cannot fail on RelStr.
  if (BreaksLine(Name) || BreaksLine(EngName) || BreaksLine(RelStr)) return -1;
  if (Id < 1) {
    if (MaxId_ == std::numeric_limits<int32_t>::max()) return -1;
    Id = MaxId_ + 1;
  }
  // Explicit ids raise MaxId too, so a generated id never meets one.
  MaxId_ = std::max(MaxId_, Id);
  auto it = std::lower_bound(SortedIds.begin(), SortedIds.end(), Id);
  // A known id keeps its position and its names; only the domain is replaced and the missing
  // relation items are appended.
  if (it != SortedIds.end() && *it == Id) {
    Domains[IdPos[it - SortedIds.begin()]] = Domain;
    AddRel(Id, RelStr);
    return Id;
  }
  const int32_t pos = static_cast<int32_t>(Ids.size());
  Ids.push_back(Id);
  Domains.push_back(Domain);
  Names.push_back(Name);
  EngNames.push_back(EngName);
  RelStrs.push_back(RelStr);
  // The offset is taken before the insert, which invalidates the iterator, so that IdPos gets its
  // entry at the same index as SortedIds.
  const auto at = it - SortedIds.begin();
  SortedIds.insert(it, Id);
  IdPos.insert(IdPos.begin() + at, pos);
  return Id;
}

int32_t TConceptIndex::AddRel(int32_t Id, const std::string& RelStr) {
  if (BreaksLine(RelStr)) return -1;
  int32_t pos = 0;
  if (!FindPos(Id, pos)) return 0;
  core::TStringList old;
  old.SetCommaText(RelStrs[pos]);
  // Find needs a sorted list. Items are compared whole, so with "12=10" present, "12=20" still
  // counts as new and is appended.
  old.SetDuplicates(core::TDuplicates::dupIgnore);
  old.SetSorted(true);
  core::TStringList add;
  add.SetCommaText(RelStr);
  std::string& s = RelStrs[pos];
  int32_t added = 0;
  for (int i = 0; i < add.Count(); ++i) {
    int found = 0;
    if (old.Find(add[i], &found)) continue;
    if (!s.empty()) s += ',';
    s += add[i];
    ++added;
  }
  return added;
}

bool TConceptIndex::GetTreeDown(int32_t Id, std::string& Text) const {
  const std::string id = std::to_string(Id);
  const std::string inner = "," + id + "=";
  const std::string head = id + "=";
  core::TStringList res;
  core::TStringList items;
  for (size_t i = 0; i < RelStrs.size(); ++i) {
    const std::string& r = RelStrs[i];
    // A cheap text test that spares most strings the parse. The leading comma, or the match at the
    // start, stops id 12 from matching inside "112=10".
    if (r.find(inner) == std::string::npos && r.compare(0, head.size(), head) != 0) continue;
    items.SetCommaText(r);
    for (int k = 0; k < items.Count(); ++k) {
      const std::string& item = items[k];
      size_t eq = item.find('=');
      std::string_view name = std::string_view(item).substr(0, eq);
      if (name != id) continue;
      std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      if (value.size() == 2) {
        char& c = value[0];
        // Turns the kind round and leaves the direction character alone: if concept 40 holds
        // "12=10", asking for 12 yields "40=30". Kinds other than 1, 2 and 6 pass unchanged, and
        // values that are not two characters long are left out.
        c = c == '1' ? '3' : c == '2' ? '4' : c == '6' ? '7' : c;
        res.Add(std::to_string(Ids[i]) + "=" + value);
      }
      break;  // only the first item for Id counts
    }
  }
  Text = res.CommaText();
  return true;
}

void TConceptIndex::GetLists(core::TStringList& Concepts, core::TStringList& ConcStrs,
                             core::TStringList& E_ConcStrs, core::TStringList& ConcDoms,
                             core::TStringList& RelRel) const {
  // Appends in file order without clearing the targets, so the five lists stay line-parallel only
  // if they come in with equal lengths.
  for (size_t i = 0; i < Ids.size(); ++i) {
    Concepts.Add(std::to_string(Ids[i]));
    ConcStrs.Add(Names[i]);
    E_ConcStrs.Add(EngNames[i]);
    ConcDoms.Add(std::to_string(Domains[i]));
    RelRel.Add(RelStrs[i]);
  }
}

}  // namespace thematic
