// The features of a collection whose names match a mask, for the feature
// picker of the search page: index features with their collection
// frequencies, rubrics of the external rubricators, a date range typed as
// two dates joined by "-", or the features of an id list; written as a paged
// HTML table of several columns ("html"), a simple table ("htm1"), JSON,
// tab-separated text ("csv") or XML (anything else).
#pragma once

#include <cstdint>
#include <string>

#include "core/string_list.h"

namespace collection {
class TManyNearSearcher;
}
namespace views {
struct TRenameFeats;
}

namespace reports {

struct TFeatByMaskArgs {
  int32_t FT = 0;  // 0: all types; negative: the external rubricator FTName
  int32_t ZoneInd = 0;
  std::string FTName, IdsList, Mask;
  int64_t MinFreq = 0;
  std::string ShowFlag;
  bool UseConvert = false, CalcFullCnt = false;
  int32_t FirstNum = 1, MaxCnt = 100, ColCnt = 3;
  std::string PlusTFtNames;
};

// Appends the lines of the chosen form to res_sl (the XML rows as one item
// of lines joined by the list's line break: its text is the answer). Raises core::Exception for
// a MaxCnt below 1, and for a ColCnt below 1 in the "html" form; errors of
// the first index search (a feature the frequency function cannot count)
// pass on; the retry with the other keyboard layout never raises.
void GetFeatByMask(collection::TManyNearSearcher& ns, const TFeatByMaskArgs& a,
                   core::TStringList& res_sl, const views::TRenameFeats* rf = nullptr);

}  // namespace reports
