#include "shingles/shingle_model.h"

#include "shingles/formulas.h"

namespace shingles {

CShingleModel::CShingleModel(const std::string& folder) {
  for (size_t i = 0; i < sets_.size(); ++i) loadShinglesFromFile(folder + kFileNames[i], sets_[i]);
  for (CShingleSet& set : sets_) set.ConvertToSet();
}

bool CShingleModel::IsProtected(std::string_view text) {
  CShingleSet words, pairs;
  BuildShinglesFromText(text, words, 1);
  BuildShinglesFromText(text, pairs, 2);
  return Formula1(words, pairs, sets_[kProtected1], sets_[kUnprotected1], sets_[kProtected2],
                  sets_[kUnprotected2]);
}

}  // namespace shingles
