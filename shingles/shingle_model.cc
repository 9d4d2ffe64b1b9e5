/*
 * Loads the four learning sets of one folder at construction, then answers each question by
 * cutting the text into word and pair shingles and passing them with those sets to Formula1.
 */
#include "shingles/shingle_model.h"

#include <cstdlib>
#include <iostream>

#include "core/number_text.h"
#include "shingles/formulas.h"

namespace shingles {

CShingleModel::CShingleModel(const std::string& folder) {
  // kFileNames follows the order of Slot, so index i puts each file where IsProtected looks for
  // it.
  for (size_t i = 0; i < sets_.size(); ++i) loadShinglesFromFile(folder + kFileNames[i], sets_[i]);
  for (CShingleSet& set : sets_) set.ConvertToSet();
  if (const char* bound = std::getenv("SHINGLES_MAX_TEXT_MB")) {
    int64_t mb = 0;
    if (core::TryStrToInt64(bound, &mb) && mb > 0)
      maxTextMB_ = mb;
    else
      std::cerr << "Error: SHINGLES_MAX_TEXT_MB=" << bound << " is not a positive number; "
                << kDefaultMaxTextMB << " MB taken\n";
  }
}

bool CShingleModel::IsProtected(std::string_view text) {
  // The shift turns megabytes into bytes: 8 << 20 is 8388608, and a text of exactly that size is
  // still judged.
  if (text.size() > static_cast<uint64_t>(maxTextMB_) << 20) {
    std::cerr << "Error: text of " << text.size() << " bytes is above the bound of " << maxTextMB_
              << " MB (SHINGLES_MAX_TEXT_MB); not judged\n";
    return false;
  }
  CShingleSet words, pairs;
  BuildWordAndPairShingles(text, words, pairs);
  return Formula1(words, pairs, sets_[kProtected1], sets_[kUnprotected1], sets_[kProtected2],
                  sets_[kUnprotected2]);
}

}  // namespace shingles
