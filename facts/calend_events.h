// TCalendEvents: the extractor of the "Events" folder. Its document step
// adds the regions its dictionary finds (text entries of group 30), weighs
// and prunes them against the other entities of the document, and removes
// the organisation entries its minus lists name. Opening the folder also
// reads the event and situation vocabularies and settings, which no
// operation uses but whose required files must exist. Loaded once, only
// read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/string_list_n.h"

namespace core {
class TPLMFile;
}

namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

class TSetPrilEnds;

// The settings of "event.ini".
struct TEventSettings {
  bool ShowEmptyEvent = false;
  bool BreakOrAnd = false;
  bool FullInfo = false;
  int32_t MaxSourceLength = 30;
  int32_t MaxFragmentLength = 15;
  int32_t DatePrParam = 2;
  int32_t MaxLemKv = 15;
  std::map<std::string, double> Reals;  // coef_padej .. min_w
};

class TCalendEvents {
 public:
  // Folder: the "Events" folder; Root (the vocabulary folder) is not read.
  // Raises when a required file is missing.
  TCalendEvents(const std::string& Folder, const std::string& Root);
  ~TCalendEvents();
  TCalendEvents(const TCalendEvents&) = delete;
  TCalendEvents& operator=(const TCalendEvents&) = delete;

  void ProcRegions(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries);

  bool IsMinusOrg(std::string_view Text) const;
  bool IsMinusOrgWithPart(std::string_view Text, int32_t N) const;
  const TEventSettings& Settings() const { return FSettings; }

 private:
  std::unique_ptr<dictionaries::TLEDic> FRegions;
  std::unique_ptr<dictionaries::TLEDic> FOrgParts;
  std::unique_ptr<dictionaries::TLEDic> FSituations;
  std::unique_ptr<dictionaries::TLEDic> FEventMinus;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  std::unique_ptr<TSetPrilEnds> FPrilEnds;
  core::TStringListN FLemAfterPrilGeo;
  core::TStringListN FMinusOrg;
  core::TStringListN FMinusOrgPart;
  // Read for the folder's layout; nothing uses them.
  std::map<std::string, std::string> FActRubrics;
  std::map<std::string, std::string> FSituationExt;
  std::map<std::string, std::vector<std::string>> FRubrRelations;
  std::vector<core::TStringListN> FOtherLists;
  TEventSettings FSettings;
};

}  // namespace facts
