/*
 * Numbers texts and keeps two maps in step, one from text to id and one back. GetId draws new
 * numbers from next_id, which loading moves past the ids it reads. A saved table must therefore be
 * loaded before the first GetId call if its texts are to keep their ids.
 */
#include "clustertools/decode_table.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "clustertools/tool_units.h"
#include "core/file_util.h"

namespace clustertools {

uint32_t TDecodeTable::GetId(const std::string& text) {
  // emplace leaves an existing entry alone, so one call both finds a known text and claims next_id
  // for a new one; the counter moves only in the second case.
  const auto [it, added] = byText.emplace(text, next_id);
  if (added) {
    byId.emplace(next_id, text);
    ++next_id;
  }
  return it->second;
}

void TDecodeTable::SaveToFile(const std::string& path) const {
  std::cout << "Saving file: " << path << "\n";
  TProgressString progress(static_cast<uint32_t>(byId.size()));
  std::string bytes;
  for (const auto& [text, id] : byText) {
    progress.Inc();
    bytes += std::to_string(id) + "\t" + text + "\r\n";
  }
  MakeFolderFor(path);
  try {
    core::WriteFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

void TDecodeTable::LoadFromFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return;
  }
  std::cout << "Loading file: " << path << "\n";
  const std::vector<std::string> lines = TextLines(ReadWholeFile(path));
  TProgressString progress(static_cast<uint32_t>(lines.size()));
  for (const std::string& line : lines) {
    progress.Inc();
    const size_t tab = line.find('\t');
    const int32_t signedId = StrToToolInt(line.substr(0, tab));
    if (signedId < 0) throw ConvertError("'" + line.substr(0, tab) + "' is not a valid id");
    const std::string text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    const auto id = static_cast<uint32_t>(signedId);
    byId.emplace(id, text);
    byText.emplace(text, id);
    // Keeps new ids clear of loaded ones: after ids 3 and 7 the next new text gets 8.
    if (id >= next_id) next_id = id + 1;
  }
}

}  // namespace clustertools
