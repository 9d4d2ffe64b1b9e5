// Rubricators: named lists of rubrics, each a name with a request in the
// user query language. TRubricator is read from the small tag format
// analysts write ("<rubricator name=…>" with "<item name=… >request</item>"
// items) or from plain "name=request" lines; TThesRubricator gives the host
// rubric of every rubric of one thesaurus rubricator, read from the
// thesaurus tables "Rubcator.DB" and "<folder>/Rubrics.DB".
//
// Both are built once and then only read; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace reports {

// One rubric, copied out of a rubricator.
struct TRubric {
  int32_t Index = -1;  // rubric number in item order; -1: none found
  std::string Name;
  std::string Req;
  std::string ReqOrder;
  std::string SortOrder;
  double Duplicate = 0;
  double Mu = 0;
};

class TRubricator {
 public:
  // Reads the rubrics of sl's lines (tag form when the first line, trimmed,
  // begins with "<rubricator "; plain form otherwise). sl is not changed.
  explicit TRubricator(const core::TStringList& sl);

  int32_t GetCount() const { return static_cast<int32_t>(Names.size()); }
  // Index 0..GetCount()-1; others raise core::ListError.
  TRubric GetItem(int32_t index) const;
  // Any letter case; Index -1 when absent.
  TRubric GetItemByName(const std::string& name) const;
  // The rubric at place index of the request order (show_order keys).
  TRubric GetItemReq(int32_t index) const;
  // The rubric at place index of the show order (req_order keys).
  TRubric GetItemShow(int32_t index) const;
  const std::string& Name() const { return FName; }

  std::vector<std::string> Names, Reqs, DopReqs, ReqOrder, SortOrder;
  std::vector<float> Duplicates, Mu;
  std::vector<int32_t> SrtIndexShow, SrtIndexReq;
  core::TStringList SrtIndexName;  // sorted, duplicates kept: name, rubric number

 private:
  void ReadTagForm(const core::TStringList& sl);
  void ReadPlainForm(const core::TStringList& sl);
  void AddItem(const std::string& item_line, const std::string& req);
  std::vector<int32_t> OrderBy(const std::vector<std::string>& keys) const;
  void Check(int32_t index) const;

  std::string FName;
};

class TThesRubricator {
 public:
  // Reads rubricator rubricator_id of the thesaurus folder thes_dir; missing
  // tables give an empty name and no rubrics. A damaged table raises the
  // table reader's error.
  TThesRubricator(const std::string& thes_dir, int32_t rubricator_id);

  const std::string& RubricatorName() const { return FName; }
  // Rubric ids ascending (equal ids kept), the host rubric id as object.
  const core::TIntegerList& HostRubric() const { return FHostRubric; }

 private:
  std::string FThesDir;
  std::string FName;
  int32_t FRubricatorId = 0;
  core::TIntegerList FHostRubric;
};

}  // namespace reports
