// Small readers shared by the extractors' constructors: the path of a file
// in a vocabulary folder and the optional "name=value" settings files whose
// numbers may be written with a comma or a point. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace facts {

// Folder + "/" + name: vocabulary paths always use "/".
std::string VocFile(std::string_view Folder, std::string_view Name);

// True when Path names an existing directory.
bool VocFolderExists(const std::string& Path);

// A decimal number written with "," or "." as the decimal point.
bool ReadDecimal(std::string_view Text, double* Value);

// A weighted phrase line: the trimmed line split at its last blank or tab,
// the trimmed text before it the phrase, the text after it the weight.
// False when the line has no blank or tab or the weight is no number;
// Phrase may come back empty.
bool SplitWeightedLine(std::string_view Line, std::string* Phrase, double* Weight);

// The lines of a vocabulary file that must exist: raises core::FileError
// naming the file when it cannot be read.
core::TStringList RequiredLines(const std::string& Path);

// A "name=value" settings file; a missing file is an empty one.
class TKoefIni {
 public:
  explicit TKoefIni(const std::string& Path);
  // The number under Name (names and values trimmed, "," or "." as the
  // decimal separator); Default when the name or a readable number is
  // missing.
  double Get(std::string_view Name, double Default) const;
  // The trimmed value under Name, empty when absent.
  std::string Text(std::string_view Name) const;
  // The integer under Name; Default when absent or no integer.
  int32_t Int(std::string_view Name, int32_t Default) const;

 private:
  core::TStringList FLines;
};

}  // namespace facts
