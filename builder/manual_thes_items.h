// TManualThesItems: thesaurus annotations made by hand in a document's
// header (terms, tree nodes, rubrics of several rubricators, keywords, each
// with an optional rank). Loaded per document from the header lines; the
// CIF and pre-index readers mark the items the automatic analysis found too,
// and the items left unmarked are indexed afterwards. One instance per run;
// Clear/LoadHdr per document. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace builder {

struct TManualItemInfo {
  int32_t Id = -1;  // thesaurus id; -1 for a keyword
  uint16_t FeatType = 0;
  std::string Name;
  uint8_t Rank = 99;
  bool Finded = false;
};

class TManualThesItems {
 public:
  explicit TManualThesItems(const core::TStringList& ini_sl);
  TManualThesItems(const TManualThesItems&) = delete;
  TManualThesItems& operator=(const TManualThesItems&) = delete;

  bool HasSettings() const { return FHasSettings; }
  // Splits the header text at CR, LF or CR LF and loads the lines.
  int32_t LoadHdr(std::string_view hdr_str);
  // Clears the items and reads them from the header lines; result 0.
  int32_t LoadHdr(const core::TStringList& sl);
  void Clear();
  bool CheckTerm(int32_t term_id);
  bool CheckTree(int32_t term_id);
  bool CheckRubr(int32_t rubr_id);
  bool CheckKw(const std::string& name);
  int32_t ItemCount() const { return static_cast<int32_t>(MA.size()); }
  const TManualItemInfo& GetItems(int index) const { return MA.at(static_cast<size_t>(index)); }
  int32_t AddInfo(int32_t id, uint16_t feat_type, std::string name, uint8_t rank);

 private:
  bool Check(core::TIntegerList& list, int32_t id);

  std::string FHdrTermTag, FHdrKeyWordTag, FHdrTreeTag;
  bool FHasSettings = false;
  core::TStringList FHdrRubrTag;     // sorted, byte-wise
  core::TStringList FHdrRubrPrefix;  // parallel to FHdrRubrTag
  core::TIntegerList TermIds, RubrIds, TreeIds;
  core::TStringList KWs;
  std::vector<TManualItemInfo> MA;
};

}  // namespace builder
