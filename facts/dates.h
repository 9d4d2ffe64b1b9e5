// TDates: the date extractor. An absolute-date scan over the tokens finds
// days with month names, day and month ranges, parts of a month, years
// after "в", their parts and quarters, and centuries; each date becomes a
// text entry of group 72 whose text is the range "yyyy-mm-dd@yyyy-mm-dd".
// Vocabularies are loaded by the constructor and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "core/string_list_n.h"

namespace core {
class TPLMFile;
}

namespace dictionaries {
class TAgramTab;
class TLEDic;
class TLERes;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

class TDates {
 public:
  // Folder: the "Dates" vocabulary folder. Raises when AGRAMTAB.TAB or
  // vek.txt cannot be read.
  explicit TDates(const std::string& Folder);
  ~TDates();
  TDates(const TDates&) = delete;
  TDates& operator=(const TDates&) = delete;

  void ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries,
               core::TDateTime DocDate);
  // Adds the absolute dates of P to Res as hits with LEIndex -1.
  void FindAbsoluteDates(const core::TPLMFile& P, dictionaries::TLERes& Res,
                         core::TDateTime DocDate) const;

  static int32_t DayOf(std::string_view Text);
  static int32_t DayRangeOf(std::string_view Text, int32_t& FirstDay);
  static int32_t YearValue(std::string_view Text, int32_t BaseYear);
  static int32_t MonthOfName(std::string_view Lemma);

 private:
  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  core::TStringListN FMinusVerbs;
  core::TStringListN FCenturies;  // object: the century's number
};

}  // namespace facts
