// A document's attributes as every page that lists documents shows them
// (title, date, source, image address, stored fields, additional-index
// values), taken from one place and in one order of sources, and the small
// text and date helpers those pages share.
//
// The getters read the collection object's settings and its indexes; they
// keep no state and run in the thread of the request holding the object.
// Their results are raw text: callers escape them for their own output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date_time.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace reports {

// Title, source and date: the stored data field when its key is set; else
// the additional-index value of the configured feature types (the last
// accepted type decides); else the text between the begin and end markers
// in doc_txt; else empty.
std::string GetDocZgl(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt);
std::string GetDocSrc(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt);
std::string GetDocDate(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt);
std::string GetDocImgUrl(collection::TManyNearSearcher& ns, int64_t doc_id);
std::string GetDocFields(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                         const std::string& fld_name);
std::string GetDocFields(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                         int32_t fld_ind);
// The value of the named feature type's additional index, or empty.
std::string GetDocDopFeatType(collection::TManyNearSearcher& ns, int64_t doc_id,
                              const std::string& feat_type);
// Empty for a zone number no zone has.
std::string GetZoneName(const collection::TManyNearSearcher& ns, int32_t zone_ind);

// Reads "y-m-d[ h:n:s]" (any equal separators, "T" or blanks between date
// and time), "d.m.y[ …]", "y.m", "m.y" or "y"; parts missing take the
// defaults (def_day -1: the month's last day). Raises core::ConvertError
// ("Error DateTime Value: " + str) when no form fits.
core::TDateTime StrToDateTime2(std::string_view str, int32_t def_hour, int32_t def_min,
                               int32_t def_sec, int32_t def_day, int32_t def_month);
// A value range in stored form: low "-" high, empty when either end does
// not convert. The last letter of feat_mask is the value kind: "D" dates
// (a year, month or day covers all of it), "F" decimals, else integers.
std::string GetDopIndexVal(std::string_view val1, std::string_view val2,
                           std::string_view feat_mask);
// The two numbers of a stored range "d1-d2"; raises core::ConvertError.
int32_t GetDateFromInteval(std::string_view dt_num_str, core::TDateTime& d1, core::TDateTime& d2);
// Without heading, bold, centre and header-block tags.
std::string ClearTegInStr(std::string_view s);
// The same text: s itself when it holds none of the tags, else the text
// made in buf.
std::string_view ClearTegInStr(std::string_view s, std::string& buf);
// Every markup tag, declaration, processing instruction, comment and
// script or style element (content included) replaced by blanks: the
// length stays, so positions into the text stay valid.
std::string ReplaceTegInStrSpace(std::string_view s);
// HTML option lines of the feature types (of the kinds listed in
// ft_dop_type, comma-separated; all when empty), def_val selected; labels
// HTML-escaped.
std::string GetOptionForSelectFeatType(const collection::TManyNearSearcher& ns, int32_t def_val,
                                       std::string_view ft_dop_type);

// About pos_count characters of the zone's stored text from word position
// beg_pos (unknown: the text's start), stretched or shortened to a sentence
// end, as HTML: markup blanked, "<" and ">" escaped, and every occurrence of
// the req_feats keys ("type_feature=shown text" lines; other lines are
// ignored) in a "spn-bold" span. Empty for a document without a stored
// text, a begin past the text or pos_count <= 0.
std::string GetDocFragment(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                           int32_t beg_pos, int32_t pos_count, const core::TStringList* req_feats);

}  // namespace reports
