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
  // 1 to 4 for a quarter's ordinal as written ("первом", "II", "3"), else 0.
  static int32_t OrdinalOf(std::string_view Upper);
  static int32_t MonthOfName(std::string_view Lemma);
  // A date written in digits: "12.03.2010", "1.03.2010", "12/03/2010",
  // "12.03.10" (two-digit years from 1950 to 2049) and "2010-03-12"; false
  // for anything else ("2.6.32", "192.168.1.10", "12.03", "31.04.2010").
  static bool NumericDate(std::string_view Text, int32_t& Year, int32_t& Month, int32_t& Day);

  // The range of a relative phrase (its vocabulary line) against the
  // document date; both empty for a line outside the table. Tense: 0 past,
  // 1 present, 2 future; Year -1 when no year follows the phrase.
  static void RelativeDate(std::string_view Phrase, core::TDateTime DocDate, int32_t Tense,
                           int32_t Year, std::string& Begin, std::string& End);
  // The tense governing a phrase that ends at token X; Hits: the
  // document's dictionary hits.
  // Verb, when given, receives the deciding verb's token or -1.
  int32_t PhraseTense(const core::TPLMFile& P, const dictionaries::TLERes& Hits, int32_t X,
                      int32_t* Verb = nullptr) const;
  // -1 when token N is no verb that decides a tense, else 0, 1 or 2.
  int32_t VerbTense(const core::TPLMFile& P, const dictionaries::TLERes& Hits, int32_t N) const;

 private:
  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  core::TStringListN FMinusVerbs;
  core::TStringListN FCenturies;  // object: the century's number
};

}  // namespace facts
