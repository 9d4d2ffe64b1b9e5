// Small scanning routines on CP1251 text shared by the index description
// reader, the operator-language parser, the query layers and the document
// views: delimited text with quoting, name=value parameter strings,
// attribute values in tag text, bracket matching, substring counting and
// search, sort comparisons, file masks and regular expressions, keyboard
// layout repair, the request-extension switches, and the HTML writer of
// highlight spans. Every routine depends only on its arguments; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}

namespace idx {

// Request-extension switches of GetReqExtParams (bit 1 is "reqext" itself).
inline constexpr int64_t ReStopWords = 2;
inline constexpr int64_t ReConc = 16;
inline constexpr int64_t ReConcAmb = 32;
inline constexpr int64_t ReConcTreeL = 128;
inline constexpr int64_t ReConcTreeE = 256;
inline constexpr int64_t ReUseInformer = 512;

// Appends the text s to res_span_html as lines (split at CR LF pairs where
// no highlight starts or ends) with <span> elements around the highlights:
// highlight i covers the 1-based inclusive positions b_pos[i]..e_pos[i]
// (ordered by b_pos), with class class_s[i], title titles[i] and, when ids
// is given and long enough, id (*ids)[i]. Spans never nest: each run of
// text with the same covering set gets one element combining them.
// replace_html_sym: "<" and ">" are written as entities, so that no markup
// of s is taken for a tag while entities stored in s ("&nbsp;") still show
// as characters; off: s is already HTML and is copied as it is (the caller
// answers for it). Class, id and title values are always written escaped.
void CreateHLSpanHTMLPart(std::string_view s, std::string_view any_class_name,
                          core::TStringList& res_span_html, std::span<const int32_t> b_pos,
                          std::span<const int32_t> e_pos, const core::TStringList& class_s,
                          const core::TStringList& titles, const core::TStringList* ids,
                          bool replace_html_sym);

// str as a name=value list (comma: split at every comma without quoting;
// else split into lines); names compare ignoring case. Set replaces the
// value of the first row named param (keeping its spelling) or appends
// param=val, and returns the comma text (comma) or the lines each ended by
// LF.
[[nodiscard]] std::string SetStrParamValue(std::string_view str, std::string_view param,
                                           std::string_view val, bool comma);
[[nodiscard]] std::string GetStrParamValue(std::string_view str, std::string_view param,
                                           bool comma);

// Clears sl and adds the fields of str between delimiters, untrimmed; a
// trailing delimiter adds an empty field; an empty str adds none. With
// use_quote_char a field that starts with quote_char is quoted (doubled
// quote for one; an unclosed quote takes the rest).
void DelimTextToSL(std::string_view str, core::TStringList& sl, char delimiter, bool use_quote_char,
                   char quote_char);
// Field num (from 1) of str split at every delim; empty when there is none.
[[nodiscard]] std::string GetValFromDelimStr(std::string_view str, std::string_view delim, int num);
// Non-overlapping occurrences; 0 for an empty sub_str.
[[nodiscard]] int32_t SubStrCount(std::string_view sub_str, std::string_view str);
[[nodiscard]] int32_t GetSymCntInStr(std::string_view str, char sym);

// Value of ` name="` up to the next double quote (or the end); empty if
// absent. Case-sensitive.
[[nodiscard]] std::string GetXMLParam(std::string_view str, std::string_view prm_name);
// In the range: the first `param="` (anything may precede the name) whose
// name starts no later than range end minus the name's length; the value
// runs to the next double quote or the range end. Nothing is read outside
// the range.
[[nodiscard]] std::string GetXMLParamValue(std::string_view range, std::string_view param);

// use_reg_exp: true when the Perl-syntax expression mask matches somewhere
// in str; an invalid expression, or one whose matching exceeds the
// complexity bound of the engine, gives false and, when error is given, the
// reason. Otherwise: the whole of str against a file mask ("*", "?",
// "[set]", "[!set]", ranges a-z), CP1251 letter case ignored; a malformed
// mask gives false.
[[nodiscard]] bool CheckMaskStr(std::string_view str, std::string_view mask, bool use_reg_exp,
                                std::string* error = nullptr);

// str retyped in the other keyboard layout (US ↔ Russian); lang_name "RUS"
// (to Cyrillic), "ENG" (to Latin) or "AUTO" (by the last letter), any case;
// any other name gives an empty text.
[[nodiscard]] std::string ConvertStrLang(std::string_view str, std::string_view lang_name);

// 0 unless "reqext" is exactly "1"; then 1 plus the bit of every switch
// whose parameter is exactly "1".
[[nodiscard]] int64_t GetReqExtParams(const core::TStringList& param_sl);

// First occurrence of the zero-terminated, non-empty sub_str that ends no
// later than end_str; nullptr when none. Reads nothing at or beyond end_str.
[[nodiscard]] const char* MyStrPos(const char* s, const char* sub_str, const char* end_str);

// 1-based position of the bracket closing the one at beg_pos; length + 1
// when it never closes.
[[nodiscard]] int32_t FindCloseSkob(std::string_view str, int32_t beg_pos, char sk_char_op,
                                    char sk_char_close);

// Unsigned byte comparison up to the first zero byte (the end of a counted
// text counts as one): negative, 0 or positive.
[[nodiscard]] int CompareStrings(std::string_view a, std::string_view b);
[[nodiscard]] int CompareStrings(const char* a, const char* b);
// -1, 0 or 1 by bytes; a proper prefix sorts first.
[[nodiscard]] int StringSortCompare(std::string_view s1, std::string_view s2);
// For TStringList::CustomSort: StringSortCompare, ties broken by the
// items' objects as numbers (object of index1 minus object of index2).
[[nodiscard]] int NxStringListSortCompare(const core::TStringList& list, int index1, int index2);
// Skips tab, LF, CR and blank in both texts and compares the next bytes;
// their difference when they differ, 0 as soon as either text ends.
[[nodiscard]] int CompareBegStringWithoutSpace(const char* p1, const char* p2);

[[nodiscard]] char CharUpper(char c);
[[nodiscard]] char CharLower(char c);

// code when it is 0 or more; raises core::CorruptionError
// ("Decompress Error <code>!") otherwise.
int DCheck(int code);

}  // namespace idx
