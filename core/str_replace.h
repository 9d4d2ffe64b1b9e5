// The "fast" whole-document text routines on CP1251 byte strings: substring
// replacement with the runtime's flags and the decoding of the five XML
// entities. Each builds its result in one allocation (the exact length is
// computed first) and never modifies its input. Stateless and thread-safe.
#pragma once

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

}  // namespace core
