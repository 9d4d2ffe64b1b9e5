// TMarker: weighted phrases summed per named marker over a whole document.
// "markers.ini" names each marker's phrase list (a file of the "Markers"
// folder); every marker gets one entry of group 188 per document with the
// sign and the sum of its hits and their positive and negative parts and
// counts. The dictionary's look-ups write its caches: one call at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kMarkerGroup = 188;

class TMarker {
 public:
  // Folder: the "Markers" vocabulary folder. Without "markers.ini" there
  // are no markers; a marker whose file is missing, absolute or outside the
  // folder is left out.
  explicit TMarker(const std::string& Folder);
  ~TMarker();
  TMarker(const TMarker&) = delete;
  TMarker& operator=(const TMarker&) = delete;

  // One entry per marker, in name order; nothing without Entries.
  void ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries);

  // The number in Text, with "," or "." as the decimal point; Default when
  // it is none.
  static double ReadNumber(std::string_view Text, double Default);
  int32_t MarkerCount() const { return static_cast<int32_t>(FNames.size()); }

 private:
  std::unique_ptr<dictionaries::TLEDic> FDic;
  // Marker names, byte order, each with the number of its first file.
  std::map<std::string, int32_t> FNames;
};

}  // namespace facts
