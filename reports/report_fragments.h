// Pieces of the report's fragments that do not depend on the window walk:
// the fragment's text cut from a window's character bounds, its clustering
// text, its date and order key, and the fragment saved as a page of its own
// in the data folder's "SAVEDOC".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date_time.h"

namespace collection {
class TManyNearSearcher;
}

namespace reports {

inline constexpr char kFragTextError[] = "****GET FRAGMENT TEXT ERROR ****";

// The text from character b (from 1) to the first white-space character at
// or after character e, that character included, or to the text's end; a
// leading "CIR_HDR>" and then "cirpar>" cut off (b moves on with them); the
// error text when nothing but blanks is left. b and e come back as the
// fragment's bounds (its length is e - b + 2). Empty for a b outside the
// text or an e before it.
std::string CutFragmentText(std::string_view text, int64_t& b, int64_t& e);

// What clustering reads of a fragment: markup blanked, and every double
// quotation mark, "&", "<", ">", "-" and apostrophe a blank.
std::string FragmentClusterText(std::string_view text);

// The fragment's date: its date text read with the day and month taken
// from the text itself, or now when it is empty or does not read.
core::TDateTime FragmentDate(const std::string& date_text);

// The order key: 1 rank with the additional-request factor c (best first),
// 2 newest first, 4 rank (best first), else oldest first.
float FragmentOrderKey(int32_t order_by, double rank, double c, core::TDateTime dt);

// "SAVEDOC/R_yyyymmdd_hhnnss.zzz" in the data folder, created; the path.
// Raises core::Exception("RepErr part 26: …") naming it relative to the
// data folder when it cannot be made.
std::string MakeReportSaveFolder(const collection::TManyNearSearcher& ns);

// Writes the fragment k (from 0) of a document as the page "<doc_id>_<k +
// 1>.htm" of the save folder, in UTF-8 as its head declares. Raises
// core::Exception("RepErr part 26: …") naming the file relative to the
// data folder when it cannot be written.
void SaveReportFragment(const collection::TManyNearSearcher& ns, const std::string& folder,
                        int64_t doc_id, int32_t k, const std::string& title,
                        const std::string& rank, const std::string& date, const std::string& src,
                        const std::string& text);

}  // namespace reports
