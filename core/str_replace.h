// The "fast" whole-document text routines on CP1251 byte strings: substring
// replacement with the runtime's flags and the decoding of the five XML
// entities. Each builds its result in one allocation (the exact length is
// computed first) and never modifies its input. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Flags of StringReplaceN; combine with |.
enum TReplaceFlags : unsigned {
  rfNone = 0,
  rfReplaceAll = 1,  // every match, not only the first
  rfIgnoreCase = 2,  // match through the CP1251 upper-case mapping
};
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
  return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// S with the first (or, with rfReplaceAll, every non-overlapping) occurrence
// of OldPattern replaced by NewPattern, scanning left to right. With
// rfIgnoreCase the bytes are compared after AnsiUpperCaseN; the bytes copied
// keep their own case and NewPattern is written as given. An empty S or
// OldPattern gives S.
[[nodiscard]] std::string StringReplaceN(std::string_view s, std::string_view old_pattern,
                                         std::string_view new_pattern, TReplaceFlags flags);

// The first place in [S, EndStr) where the bytes of the zero-terminated,
// non-empty SubStr stand, or null. The byte at EndStr is never compared;
// zero bytes inside the range do not stop the search.
[[nodiscard]] const char* StrPosN(const char* S, const char* SubStr, const char* EndStr);
// 1-based position of SubStr in Str up to Str's first zero byte; 0 when absent.
[[nodiscard]] int32_t PosN(std::string_view SubStr, std::string_view Str);

// Decodes "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" (exact spelling,
// case-sensitive) in one left-to-right pass; the output is never rescanned,
// so "&amp;lt;" gives "&lt;". Every other byte, numeric references
// included, is copied.
[[nodiscard]] std::string ReplaceXMLStrBackFast(std::string_view s);

// The text after the first occurrence of start_mark up to the next
// occurrence of end_mark after it; empty when start_mark is absent or no
// end_mark follows it.
[[nodiscard]] std::string StrBetween(std::string_view s, std::string_view start_mark,
                                     std::string_view end_mark);

// S with "&", "<", ">" and the double quote (and, when asked, the
// apostrophe as "&apos;") written as "&amp;", "&lt;",
// "&gt;" and "&quot;", so it can stand inside a double-quoted attribute.
[[nodiscard]] std::string EscapeXmlAttribute(std::string_view s, bool apostrophe = false);

}  // namespace core
