// Reading of settings keys as the server and its collection objects read
// them from the lines of "Vostrel.ini": the first line whose name (the text
// before the first "=") equals the key without regard to letter case counts,
// the value is the rest of the line unchanged, a missing key is empty.
// Numbers that do not read give the default. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace collection {

std::string KeyValue(const core::TStringList& sl, std::string_view key);
// On when the upper-cased value is "TRUE"; with def true, on unless it is
// "FALSE".
bool BoolKey(const core::TStringList& sl, std::string_view key, bool def);
// trim: blanks (bytes <= 0x20) around the value are allowed.
int32_t IntKey(const core::TStringList& sl, std::string_view key, int32_t def, bool trim);
// A decimal number with "." or "," as separator.
double FloatKey(const core::TStringList& sl, std::string_view key, double def, bool trim);
// Replaces the first line of key by key=value, or appends one.
void SetKey(core::TStringList& sl, std::string_view key, std::string_view value);
// Clears out and adds the pieces of s between delimiters, untrimmed (empty
// pieces kept, also after a delimiter at the end; nothing for an empty s);
// no quoting.
void SplitAt(std::string_view s, char delimiter, core::TStringList& out);
inline void SplitAtComma(std::string_view s, core::TStringList& out) { SplitAt(s, ',', out); }

}  // namespace collection
