// The arguments of a report request, read from the request's parameters
// once, with their defaults: a number that does not read takes its default,
// a switch is on only for "1".
//
// A rubricator and a thesaurus concept given together: the concept holds
// and the rubricator is dropped, so that labels and grouping agree.
#pragma once

#include <cstdint>
#include <string>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace reports {

struct TReportParams {
  std::string TxtReq, DopRepReq, SearchClsIds;
  int32_t MaxRepSent = 3, MaxWinLen = 200, TopDocCnt = 1000, MaxFragCnt = 10000, MaxShift = 10000,
          ReportType = 1;
  int32_t ThesConcId = -1, ThesConcK = -1, ThesConcExt = 1, DopDocSentCnt = 1;
  double MinWt = 0.01;
  bool MakeClust = false, ShowHighligth = false, MinusQueryForClust = false;
  std::string ThesConcChildIds, ListName;
  bool SaveFrToFolder = false;
  int32_t OrderBy = 1;
  bool IncludeHeadBody = true;
  // Read by the operation itself.
  bool Json = false, Xml = true;  // "show": json, html or (else) XML
  core::TDocIdList DocIds;        // sorted; only these documents when not empty
  core::TStringList OtherShowFields;
  bool FullText = false, UseNoWin = false, OtherRubr = false;
  std::string UserId, ClsData;
  int32_t OrderByFeatType = 0;

  // How many documents the collector is asked for: TopDocCnt x 10 without
  // overflow (0: all; a negative count: none).
  int32_t CollectCount() const;
};

// save_allowed: the collection's setting that lets requests write their
// fragments into the data folder ("report_frsave" is ignored without it).
TReportParams ReadReportParams(const core::TStringList& param_sl, bool save_allowed);

}  // namespace reports
