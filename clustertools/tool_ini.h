// The settings file of the offline cluster tools ("config.ini", one section
// per tool) and the number rules the tools share. Section and key names
// match without regard to case, values are trimmed and cut to 2047 bytes, as
// the Windows profile-string reader does. The file is read once, when the
// object is built; WriteString replaces one key in the file on disk (a temp
// file renamed into place). Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clustertools {

// Decimal ("-12") or hexadecimal after "0x", "0X" or "$"; nothing else.
std::optional<int64_t> ParseToolInteger(std::string_view text);
// Sign, digits, one decimal separator ("." or ","), optional exponent;
// blanks around it allowed. "inf", "nan", hex floats and values out of the
// double range are refused.
std::optional<double> ParseToolDecimal(std::string_view text);
// ParseToolDecimal, throwing the conversion error of the tools.
double StrToToolDecimal(std::string_view text);
// A whole decimal number of 32 bits, optional sign; throws the conversion
// error otherwise.
int32_t StrToToolInt(std::string_view text);
// 0 .. 4294967295, decimal; throws the conversion error otherwise.
uint32_t StrToToolUnsigned(std::string_view text);

class TToolIni {
 public:
  // A missing file reads as empty: every key gets its default.
  explicit TToolIni(std::string path);

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& def) const;
  // An empty or non-numeric value gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // Read as an integer: 0 is off, any other number on.
  bool ReadFlag(std::string_view section, std::string_view key, bool def) const;
  // "." and "," both serve as the decimal point; a value that is no number
  // throws the conversion error.
  double ReadDecimal(std::string_view section, std::string_view key, double def) const;
  // A path: "\" becomes "/" (the tools' defaults are Windows paths).
  std::string ReadPath(std::string_view section, std::string_view key,
                       const std::string& def) const;

  // Sets the key in the file on disk, adding the section or the key when
  // missing and keeping every other line; throws the file error.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string path_;
  std::vector<std::string> lines_;
  bool unreadable_ = false;
};

}  // namespace clustertools
