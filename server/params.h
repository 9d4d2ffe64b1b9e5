// Request parameter text as the dispatcher reads it: items split at "&"
// before decoding, each decoded ("+" → blank, %XX → byte, %00 and broken
// escapes dropped) and converted from UTF-8 to Windows-1251 (a malformed
// sequence gives "?"); the request path decoded; secrets stripped from text
// that is logged or carried over. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace server {

std::string ParseParamsEnc(std::string_view item);
// Clears res_sl and appends one decoded line per item (empty items too).
void ParseParamsSL(std::string_view prms, core::TStringList& res_sl);
// The items ParseParamsSL makes of prms, counted without decoding them.
size_t CountParams(std::string_view prms);
// The parameter text with the values of "login", "password" and "reqprm"
// left out (their names stay).
std::string StripSecretParams(std::string_view prms);
// Percent-decodes a request path; false for a NUL byte or a broken escape.
bool DecodePath(std::string_view doc, std::string* out);
// Whether a request parameter counts rows, documents, columns or cells that
// a request makes (doccnt, col_cnt, max_cnt, report_doccnt, v_count_limit,
// doc_beg_num, snip_size, ...): the parameters whose values a request's work
// and memory grow with.
bool IsCountParam(std::string_view name);
// The first "name=value" of params whose name is a count parameter and whose
// value, read as an integer, is above max_value; empty when there is none.
std::string CountParamOver(const core::TStringList& params, int64_t max_value);
// An HTTP date (RFC 7231) of a Unix time.
std::string HttpDate(std::time_t t);

}  // namespace server
