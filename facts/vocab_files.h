// Small readers shared by the extractors' constructors: the path of a file
// in a vocabulary folder and the optional "name=value" settings files whose
// numbers may be written with a comma or a point. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "core/string_list.h"

namespace facts {

// Folder + "/" + name: vocabulary paths always use "/".
std::string VocFile(std::string_view Folder, std::string_view Name);

// True when Path names an existing directory.
bool VocFolderExists(const std::string& Path);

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

 private:
  core::TStringList FLines;
};

}  // namespace facts
