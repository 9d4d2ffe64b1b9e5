// The shingles library's handle: the four learning sets of one vocabulary
// folder ("p.bin", "p.bin.2", "u.bin", "u.bin.2") with their digest indexes,
// and the decision for one document. The handle only reads its sets while
// deciding, so one model may serve any number of documents; it keeps no
// state between them. Not thread-safe (the decision writes to the standard
// streams and reads process-wide parameters).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shingles/shingle.h"

namespace shingles {

class CShingleModel {
 public:
  enum Slot { kProtected1 = 0, kProtected2 = 1, kUnprotected1 = 2, kUnprotected2 = 3 };
  static constexpr std::array<const char*, 4> kFileNames = {"/p.bin", "/p.bin.2", "/u.bin",
                                                            "/u.bin.2"};

  // Reads the four files of folder; a missing one writes "Error opening
  // file: <path>" on standard error and leaves its set empty.
  explicit CShingleModel(const std::string& folder);
  CShingleModel(const CShingleModel&) = delete;
  CShingleModel& operator=(const CShingleModel&) = delete;

  // Texts above this many megabytes are not judged (unless the environment
  // variable SHINGLES_MAX_TEXT_MB, read when the model opens, names another
  // bound): the decision holds every word and pair of the text, about 20
  // bytes for each byte of text (16 MB of the sample's text take 317 MB).
  static constexpr int64_t kDefaultMaxTextMB = 8;

  // True when the text (Windows-1251) is judged protected; a text above the
  // bound is false with an error line.
  bool IsProtected(std::string_view text);

  const CShingleSet& Set(Slot slot) const { return sets_[slot]; }

 private:
  std::array<CShingleSet, 4> sets_;
  int64_t maxTextMB_ = kDefaultMaxTextMB;
};

}  // namespace shingles
