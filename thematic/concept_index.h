// TConceptIndex: the concepts of a thematic vocabulary in memory, in file
// order ("Concepts.lst" and its four line-parallel partners), with sorted
// look-ups by id and by Russian name, the downward listing of a concept,
// and the two edits AddConcept and AddRel. Owned by one TQuorvyVocs.
//
// Not thread-safe; the owning library object serialises its calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"

namespace thematic {

class TConceptIndex {
 public:
  // Raises core::ListError when a partner list is shorter than Concepts.
  TConceptIndex(const core::TStringList& Concepts, const core::TStringList& ConcStrs,
                const core::TStringList& E_ConcStrs, const core::TStringList& ConcDoms,
                const core::TStringList& RelRel);

  int32_t Count() const { return static_cast<int32_t>(Ids.size()); }
  bool FindPos(int32_t Id, int32_t& Pos) const;
  // False for an absent id: empty strings and domain -3.
  bool GetConceptInfo(int32_t Id, std::string& Name, std::string& EngName, std::string& RelStr,
                      int32_t& Domain) const;
  int32_t GetDomain(int32_t Id) const;               // -1 when absent
  int32_t GetIdByName(std::string_view Name) const;  // -1 when absent
  // Id below 1 takes the next free id. Refuses (-1, nothing changed) texts
  // holding CR, LF or NUL, and a generated id past INT32_MAX.
  int32_t AddConcept(int32_t Id, const std::string& Name, const std::string& EngName,
                     const std::string& RelStr, int32_t Domain);
  // The number of relation items added; 0 for an absent id, -1 for a text
  // holding CR, LF or NUL.
  int32_t AddRel(int32_t Id, const std::string& RelStr);
  // The concepts that name Id in their relation string, each with the
  // relation reversed, as comma text. Always true.
  bool GetTreeDown(int32_t Id, std::string& Text) const;
  void GetLists(core::TStringList& Concepts, core::TStringList& ConcStrs,
                core::TStringList& E_ConcStrs, core::TStringList& ConcDoms,
                core::TStringList& RelRel) const;

  int32_t MaxId() const { return MaxId_; }
  const std::string& NameAt(int32_t Pos) const { return Names[Pos]; }
  const std::string& EngNameAt(int32_t Pos) const { return EngNames[Pos]; }
  const std::string& RelStrAt(int32_t Pos) const { return RelStrs[Pos]; }

 private:
  // File order.
  std::vector<int32_t> Ids, Domains;
  std::vector<std::string> Names, EngNames, RelStrs;
  // Ascending ids / names with the file position found for each; a repeated
  // id or name finds its last line.
  std::vector<int32_t> SortedIds, IdPos;
  std::vector<int32_t> NameOrder;  // file positions ordered by name bytes, last of equals kept
  int32_t MaxId_ = 0;
};

// A decimal number, or fallback when the text is none (or out of int32).
int32_t ParseIntOr(std::string_view text, int32_t fallback);
// True when text holds CR, LF or NUL: such text would break a line list.
bool BreaksLine(std::string_view text);

}  // namespace thematic
