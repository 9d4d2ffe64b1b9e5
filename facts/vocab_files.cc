/*
 * Turns vocabulary text into phrases, weights and settings. SplitWeightedLine and TKoefIni::Get
 * both parse numbers through ReadDecimal, so a change there alters weights and coefficients alike.
 * TKoefIni keeps the raw lines and searches them anew on each lookup, so an unreadable value shows
 * up only as the caller's default.
 */
#include "facts/vocab_files.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"

namespace facts {

std::string VocFile(std::string_view Folder, std::string_view Name) {
  return core::JoinPath(Folder, Name);
}

bool VocFolderExists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_directory(Path, ec);
}

bool ReadDecimal(std::string_view Text, double* Value) {
  long double v = 0;
  // The point is tried before the comma; Value is written only on success.
  if (Text.empty() || !(core::TryStrToFloat(Text, &v, '.') || core::TryStrToFloat(Text, &v, ',')))
    return false;
  *Value = static_cast<double>(v);
  return true;
}

bool SplitWeightedLine(std::string_view Line, std::string* Phrase, double* Weight) {
  const std::string line = core::Trim(Line);
  const size_t blank = line.find_last_of(" \t");
  // "very good 0,7" splits at the second blank. Phrase is set only after the weight parses, so a
  // false return leaves both outputs untouched.
  if (blank == std::string::npos || !ReadDecimal(core::Trim(line.substr(blank + 1)), Weight))
    return false;
  *Phrase = core::Trim(line.substr(0, blank));
  return true;
}

core::TStringList RequiredLines(const std::string& Path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Path, ec))
    throw core::FileError("Cannot open file \"" + Path + "\"");
  core::TStringList lines;
  lines.LoadFromFile(Path);
  return lines;
}

TKoefIni::TKoefIni(const std::string& Path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Path, ec)) return;
  FLines.LoadFromFile(Path);
}

std::string TKoefIni::Text(std::string_view Name) const {
  for (int i = 0; i < FLines.Count(); ++i) {
    const std::string& line = FLines[i];
    const size_t eq = line.find('=');
    // The first matching line wins, and "a=b=c" yields "b=c".
    if (eq != std::string::npos && core::Trim(line.substr(0, eq)) == Name)
      return core::Trim(line.substr(eq + 1));
  }
  return {};
}

double TKoefIni::Get(std::string_view Name, double Default) const {
  double v = 0;
  return ReadDecimal(Text(Name), &v) ? v : Default;
}

int32_t TKoefIni::Int(std::string_view Name, int32_t Default) const {
  int64_t v = 0;
  // Range-checked in 64 bits before narrowing, so 3000000000 gives Default.
  if (!core::TryStrToInt64(Text(Name), &v) || v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int32_t>(v);
}

}  // namespace facts
