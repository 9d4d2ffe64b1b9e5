// Reading the builder's settings list: name=value lines looked up without
// regard to case, the first line of a name winning. A switch is on only when
// its upper-cased value is "TRUE"; a default-on switch is off only when its
// upper-cased value is "FALSE"; an integer that does not parse gives the
// key's default. Stateless helpers over core::TStringList.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}

namespace builder {

enum class TTrim { kNo, kYes };

// The value of the first line named key (empty when none).
std::string SettingValue(const core::TStringList& sl, std::string_view key,
                         TTrim trim = TTrim::kNo);
// On only for "TRUE" (any letter case).
bool SettingOn(const core::TStringList& sl, std::string_view key, TTrim trim = TTrim::kNo);
// On unless "FALSE" (any letter case).
bool SettingNotOff(const core::TStringList& sl, std::string_view key, TTrim trim = TTrim::kNo);
int32_t SettingInt(const core::TStringList& sl, std::string_view key, int32_t def,
                   TTrim trim = TTrim::kNo);
int64_t SettingInt64(const core::TStringList& sl, std::string_view key, int64_t def,
                     TTrim trim = TTrim::kNo);
double SettingFloat(const core::TStringList& sl, std::string_view key, double def);

// Decimal text of a whole 32-bit or 64-bit integer (optional leading blanks
// and sign); false for anything else or a value out of range.
bool ParseInt32(std::string_view s, int32_t* out);
bool ParseInt64(std::string_view s, int64_t* out);

// True when path names a regular file (a folder), following links.
bool IsFile(const std::string& path);
bool IsDir(const std::string& path);

// Writes one line to standard output at once (the builder's console lines).
void PrintLine(std::string_view s);

// A count with a blank every three digits, as the builder's messages print
// numbers ("1 234 567").
std::string FormatThousands(int64_t v, char sep = ' ');

}  // namespace builder
