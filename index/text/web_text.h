// The conversions shared by every XML, JSON and HTML output of the search
// server and by its request reading: XML and JSON escaping and their
// reverse, the list-of-rows JSON writer, URL encoding and decoding, the
// content type of the "show" parameter, number text with "." whatever the
// locale, number reading with "." or ",", and the fixed date forms found in
// documents. Text is CP1251 bytes unless a routine says otherwise. Every
// routine depends only on its arguments; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/cp1251.h"
#include "core/date_time.h"

namespace core {
class TStringList;
}

namespace idx {

using core::AnsiToUtf8;
using core::Utf8ToAnsi;

// Bytes below 32 other than tab, LF and CR become blanks; then "&", "<",
// ">", the double quote and the apostrophe become their five entities.
// Safe inside XML (and HTML) content and attribute values.
[[nodiscard]] std::string ReplaceXMLStr(std::string_view str);
// Appends ReplaceXMLStr(str) to out without a string of its own.
void AppendXMLStr(std::string& out, std::string_view str);
// Writes ReplaceXMLStr(str) at out, which has room for 6 * str.size() + 8
// bytes (bytes are written in blocks of 8 and 16); returns the end of the
// text.
char* WriteXMLStr(char* out, std::string_view str);
// The five entities back to characters, one level ("&amp;lt;" → "&lt;");
// numeric references stay.
[[nodiscard]] std::string ReplaceXMLStrBack(std::string_view str);
// "&AMP;", "&LT;", "&GT;", "&QUOT;", "&APOS;" to lower case; mixed case stays.
[[nodiscard]] std::string NormalizeXMLSym(std::string_view str);

// Backslash, double quote, tab, backspace, form feed, CR and LF as JSON
// escapes; other bytes below 32 become blanks; "/" and bytes >= 128 stay.
[[nodiscard]] std::string ReplaceJSONStr(std::string_view str);
// Appends ReplaceJSONStr(str) to out without a string of its own.
void AppendJSONStr(std::string& out, std::string_view str);
// Writes ReplaceJSONStr(str) at out, which has room for 2 * str.size() + 8
// bytes; returns the end of the text.
char* WriteJSONStr(char* out, std::string_view str);
// Undoes exactly \" \\ \b \f \n \r \t; every other backslash (\u, \/, a
// final one) is copied as it is.
[[nodiscard]] std::string ReplaceJSONStrBack(std::string_view str);

// JSON array of objects: item i of `list` carries, as its object, a
// non-owning pointer to a core::TStringList of name=value rows (split at the
// first "="; a row without one has an empty name). Names and values are both
// escaped with ReplaceJSONStr. One output line per piece, each ended by LF;
// with show_count the array is wrapped as {"total":N,"rows":[ ... ]}.
// An item without a row list raises core::ListError.
[[nodiscard]] std::string SL2JSON(const core::TStringList& list, bool show_count);

// 0-9 A-Z a-z * - . _ stay, blank → "+", every other byte → %XX (upper hex).
[[nodiscard]] std::string URLEncode(std::string_view str);
// "+" → blank, %XX → the byte (%00 gives nothing), a "%" without two hex
// digits is dropped with the next two characters. Raw bytes out.
[[nodiscard]] std::string URLDecode(std::string_view str);

// "application/json; charset=UTF-8", "text/xml" or "text/html" for the value
// of the show parameter (def when it is empty); exact, case-sensitive.
[[nodiscard]] std::string GetContentTypeByShowParam(std::string_view prm, std::string_view def);

// core::FloatToStr: 15 significant digits, "." as separator.
[[nodiscard]] std::string FloatToStrDot(long double d);
// Accepts "." or "," as decimal separator (one of them, once). StrToFloat2
// raises core::ConvertError on bad text; StrToFloatDef2 returns def.
[[nodiscard]] long double StrToFloat2(std::string_view d);
[[nodiscard]] double StrToFloatDef2(std::string_view d, double def);

// Reads "dd?mm?yyyy hh?nn?ss", "dd?mm?yyyy", "yyyy?mm?dd hh?nn?ss" or
// "yyyy?mm?dd" by fixed positions (tried in that order); def when none fits
// or the fields form no valid date and time.
[[nodiscard]] core::TDateTime Str2DateTime(std::string_view str, core::TDateTime def);

}  // namespace idx
