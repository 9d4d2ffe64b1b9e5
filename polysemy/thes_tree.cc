/*
 * Loads the relation table and answers queries on it. Both constructors leave table_ ordered by
 * concept, which lets FindFirst locate a concept's run of relations by binary search; HasBroader
 * and BuildTree then walk that run. BuildTree grows a tree level by level, with Takes choosing the
 * relations of a direction and ChainStep deciding whether a path may continue through them.
 * ComparePair prices two trees built beforehand and returns to the table only to ask HasBroader.
 */
#include "polysemy/thes_tree.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <iostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/pdx.h"

namespace polysemy {

namespace {

constexpr const char* kCacheName = "RelFile.lst";
constexpr const char* kRelatsName = "Relats.DB";
constexpr const char* kConceptsName = "Concepts.DB";

std::vector<TRelation> LoadCache(const std::string& path) {
  std::string bytes;
  if (!core::ReadWholeFile(path, bytes)) throw core::FileError("Cannot read file " + path);
  return DecodeRelationTable(bytes, path);
}

// Child code and text of one step of a path (the chain rule); code -1
// rejects the step.
int ChainStep(int direction, int parentCode, int relation, const std::string& parentText,
              const std::string& aspect, std::string& text) {
  const std::string t = parentText == std::string(1, '\0') ? std::string() : parentText;
  const int p = parentCode, r = relation;
  text.clear();
  // Only the root has code 0, so the first step is accepted as it is: from 5 to its whole 2 with
  // aspect '1' gives code 20 and text "1".
  if (p == 0) {
    text = aspect;
    return r;
  }
  // When both the path and the step carry text, neither flag is set and the step is rejected.
  const bool noText = t.empty() && aspect.empty();
  const bool oneText = t.empty() != aspect.empty();
  // Going up, the path takes the code of its newest step. Broader may turn into whole but not
  // back, so 10 then 20 gives 20 while 20 then 10 is rejected. No rule accepts a parent code of
  // 50, so an association ends the path.
  if (direction == 0) {
    if (noText && ((p == r && p != kRelAssoc) || (p == kRelBroader && r == kRelWhole) ||
                   ((p == kRelBroader || p == kRelWhole) && r == kRelAssoc)))
      return r;
    if (oneText && ((p == r && p < kRelAssoc) || (p == kRelBroader && r == kRelWhole))) {
      text = t + aspect;
      return r;
    }
    // An association brings its own aspect, possibly empty, and drops the one gathered so far.
    if (oneText && (p == kRelBroader || p == kRelWhole) && r == kRelAssoc) {
      text = aspect;
      return r;
    }
    return -1;
  }
  // Going down, the path keeps the code of its first step: 40 then 30 stays 40, while 30 then 40
  // is rejected. After an association both narrower and part may follow, and the code stays 50.
  if (noText && ((p == r && p != kRelAssoc) || (p == kRelPart && r == kRelNarrower) ||
                 (p == kRelAssoc && (r == kRelNarrower || r == kRelPart))))
    return p;
  if (oneText && ((p == r && r < kRelAssoc) || (p == kRelPart && r == kRelNarrower))) {
    text = t + aspect;
    return p;
  }
  if (oneText && p == kRelAssoc && (r == kRelNarrower || r == kRelPart)) {
    text = t;
    return p;
  }
  return -1;
}

// Associations can belong to either tree; their aspect decides, '2' barring a relation from the
// upper tree and '1' from the lower. Codes not listed here, such as 60, are ignored.
bool Takes(int direction, const TRelation& r) {
  const int code = r.RelationId;
  if (direction == 0)
    return (code == kRelBroader || code == kRelWhole || code == kRelAssoc) && r.Aspect != '2';
  return (code == kRelNarrower || code == kRelPart || code == kRelAssoc) && r.Aspect != '1';
}

}  // namespace

// The binary search relies on BuildTree inserting each id at its sorted place.
int TConceptTree::IndexOf(int32_t id) const {
  const auto it = std::lower_bound(Ids.begin(), Ids.end(), id);
  return it != Ids.end() && *it == id ? static_cast<int>(it - Ids.begin()) : -1;
}

std::string TConceptTree::Describe() const {
  std::string s;
  for (size_t i = 0; i < Ids.size(); ++i) {
    if (i > 0) s += ' ';
    s += std::to_string(Ids[i]) + ":" + std::to_string(Level[i]) + "/" + std::to_string(Code[i]) +
         "/" + Text[i];
  }
  return s;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be opened looks the same as one without the file.
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* e = readdir(dir)) {
    // If several names differ only in case, the first in directory order wins, and that order is
    // not sorted.
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = core::JoinPath(folder, e->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

std::vector<TRelation> ReadRelatsTable(const std::string& path) {
  core::TPdx table;
  table.SetTableName(path);
  table.Open();
  std::vector<TRelation> out;
  // A negative count would turn into a huge size in the cast, hence the floor of 0.
  out.reserve(static_cast<size_t>(std::max(0, table.GetRecordCount())));
  for (table.First(); !table.Eof(); table.Next()) {
    TRelation r;
    r.Concept1Id = static_cast<int32_t>(table.AsInteger("Concept1Id"));
    r.Concept2Id = static_cast<int32_t>(table.AsInteger("Concept2Id"));
    r.RelationId = static_cast<int16_t>(table.AsInteger("RelationId"));
    const std::string aspect = table.AsString("Aspect");
    r.Aspect = aspect.empty() ? '\0' : aspect[0];
    out.push_back(r);
  }
  table.Close();
  return out;
}

TThesTree::TThesTree(const std::string& folder) {
  const std::string cache = FindFileNoCase(folder, kCacheName);
  const std::string relats = FindFileNoCase(folder, kRelatsName);
  // A cache that decodes is used without comparing its age with the table, so a changed Relats.DB
  // takes effect only once the cache is removed.
  if (!cache.empty()) {
    try {
      table_ = LoadCache(cache);
      return;
    } catch (const core::Exception& e) {
      // A cache that does not decode is rebuilt from the table when there is
      // one; it is never used as it stands.
      if (relats.empty()) throw;
      std::cerr << "Warning; " << e.what() << "; rebuilt from " << relats << "\n";
    }
  }
  if (relats.empty()) {
    std::cerr << core::Cp("Нет файлов Relats или Concepts!") << "\n";
    throw core::Exception(core::Cp("Нет файлов Rel!"));
  }
  std::vector<TRelation> table = ReadRelatsTable(relats);
  // The searches need this order, and the decoder refuses records out of order. A stable sort
  // keeps rows with equal keys in table order, so the same table gives the same cache.
  std::stable_sort(table.begin(), table.end(), RelationBefore);
  // The concepts table only has to be readable.
  if (const std::string concepts = FindFileNoCase(folder, kConceptsName); !concepts.empty()) {
    // This stands before the write, so an exception here leaves the cache file as it was. A
    // missing Concepts.DB is accepted.
    core::TPdx c;
    c.SetTableName(concepts);
    c.Open();
    c.Close();
  }
  // A damaged cache is replaced under the spelling found on disk, which avoids a second file
  // differing only in case.
  const std::string path = cache.empty() ? core::JoinPath(folder, kCacheName) : cache;
  core::WriteFileAtomic(path, EncodeRelationTable(table));
  // The table is always the one the cache holds.
  table_ = LoadCache(path);
}

TThesTree::TThesTree(std::vector<TRelation> table) : table_(std::move(table)) {
  std::stable_sort(table_.begin(), table_.end(), RelationBefore);
}

int TThesTree::FindFirst(int32_t conceptId) const {
  const auto it =
      std::lower_bound(table_.begin(), table_.end(), conceptId,
                       [](const TRelation& r, int32_t id) { return r.Concept1Id < id; });
  return it != table_.end() && it->Concept1Id == conceptId ? static_cast<int>(it - table_.begin())
                                                           : -1;
}

// The aspect is not looked at, unlike in Takes: any relation with code 10 counts.
bool TThesTree::HasBroader(int32_t conceptId) const {
  const int first = FindFirst(conceptId);
  if (first < 0) return false;
  for (size_t i = static_cast<size_t>(first);
       i < table_.size() && table_[i].Concept1Id == conceptId; ++i)
    if (table_[i].RelationId == kRelBroader) return true;
  return false;
}

// Breadth first, so a concept is entered at the smallest level that an accepted path reaches. From
// 7 upwards, level 1 adds 4 and level 2 adds 2; the step from 2 to its broader concept 1 is
// rejected because the path has code 20.
TConceptTree TThesTree::BuildTree(int32_t rootId, int depth, int direction) const {
  TConceptTree t;
  // All seven lists must grow at the same position, or their shared index breaks.
  auto insertAt = [&t](size_t k, int32_t id, int level, int code, std::string text, int32_t parent,
                       int relation, std::string aspect) {
    t.Ids.insert(t.Ids.begin() + k, id);
    t.Level.insert(t.Level.begin() + k, level);
    t.Code.insert(t.Code.begin() + k, code);
    t.Text.insert(t.Text.begin() + k, std::move(text));
    t.Parent.insert(t.Parent.begin() + k, parent);
    t.Relation.insert(t.Relation.begin() + k, relation);
    t.Aspect.insert(t.Aspect.begin() + k, std::move(aspect));
  };
  insertAt(0, rootId, 0, 0, "", -1, 0, "");
  for (int level = 0; level < depth; ++level) {
    // The ids of the level are copied first, since insertions shift positions in the lists.
    std::vector<int32_t> layer;
    for (size_t i = 0; i < t.Ids.size(); ++i)
      if (t.Level[i] == level) layer.push_back(t.Ids[i]);
    for (int32_t k : layer) {
      // Looked up anew for each id because earlier insertions may have moved it. The text is
      // copied for the same reason: inserting may reallocate the list.
      const int ki = t.IndexOf(k);
      const int parentCode = t.Code[ki];
      const std::string parentText = t.Text[ki];
      const int first = FindFirst(k);
      if (first < 0) continue;
      for (size_t i = static_cast<size_t>(first); i < table_.size() && table_[i].Concept1Id == k;
           ++i) {
        const TRelation& r = table_[i];
        if (!Takes(direction, r)) continue;
        const std::string aspect = r.Aspect == 0 ? std::string() : std::string(1, r.Aspect);
        std::string text;
        const int code = ChainStep(direction, parentCode, r.RelationId, parentText, aspect, text);
        if (code < 0) continue;
        const auto it = std::lower_bound(t.Ids.begin(), t.Ids.end(), r.Concept2Id);
        const size_t at = static_cast<size_t>(it - t.Ids.begin());
        if (it == t.Ids.end() || *it != r.Concept2Id) {
          insertAt(at, r.Concept2Id, level + 1, code, text, k, r.RelationId, aspect);
        } else if (t.Level[at] == level + 1 &&
                   (direction == 0 ? code < t.Code[at] : code > t.Code[at])) {
          // Reached only for a concept already found at this same new level, so Level stays. The
          // smaller code wins going up and the greater going down; on a tie the first path stays.
          t.Code[at] = code;
          t.Text[at] = text;
          t.Parent[at] = k;
          t.Relation[at] = r.RelationId;
          t.Aspect[at] = aspect;
        }
      }
    }
  }
  return t;
}

TPairPrice TThesTree::ComparePair(const TConceptTree& a, const TConceptTree& b, int32_t rootA,
                                  int32_t rootB, int markPrice, int topPrice) const {
  // An empty text and the single aspects "1" and "2" cost nothing; any other text costs markPrice.
  auto mark = [markPrice](const std::string& text) {
    return text.empty() || text == "1" || text == "2" ? 0 : markPrice;
  };
  TPairPrice result;
  // One root lying in the other's tree settles the price before common concepts are considered,
  // and the codes stay 0. At level 1 without a mark the price is 10 - 0 - 1 = 9.
  if (const int k = a.IndexOf(rootB); k >= 0) {
    result.Price = std::max(0, 10 - mark(a.Text[k]) - a.Level[k]);
    return result;
  }
  if (const int k = b.IndexOf(rootA); k >= 0) {
    result.Price = std::max(0, 10 - mark(b.Text[k]) - b.Level[k]);
    return result;
  }
  ForEachCommonConcept(a, b, [&](size_t i, size_t j) {
    int u = 10 - a.Level[i] - b.Level[j] - mark(a.Text[i]) - mark(b.Text[j]);
    // The deduction applies only if both sides arrive by broader links. With topPrice 3, a meeting
    // point worth 7 that has a broader concept drops to 4 and loses to a topmost one worth 5.
    if (a.Code[i] == kRelBroader && b.Code[j] == kRelBroader && HasBroader(a.Ids[i])) u -= topPrice;
    // Price starts at 0, so a result of 0 or less is never taken; among equal prices the smallest
    // id wins, as ids come in ascending order.
    if (u > result.Price) {
      result.Price = u;
      result.CodeA = a.Code[i];
      result.CodeB = b.Code[j];
    }
  });
  return result;
}

}  // namespace polysemy
