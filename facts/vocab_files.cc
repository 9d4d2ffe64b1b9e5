#include "facts/vocab_files.h"

#include <filesystem>
#include <system_error>

#include "core/cp1251.h"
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

TKoefIni::TKoefIni(const std::string& Path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Path, ec)) return;
  FLines.LoadFromFile(Path);
}

std::string TKoefIni::Text(std::string_view Name) const {
  for (int i = 0; i < FLines.Count(); ++i) {
    const std::string& line = FLines[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && core::Trim(line.substr(0, eq)) == Name)
      return core::Trim(line.substr(eq + 1));
  }
  return {};
}

double TKoefIni::Get(std::string_view Name, double Default) const {
  const std::string value = Text(Name);
  long double v = 0;
  if (!value.empty() &&
      (core::TryStrToFloat(value, &v, '.') || core::TryStrToFloat(value, &v, ',')))
    return static_cast<double>(v);
  return Default;
}

}  // namespace facts
