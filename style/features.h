// The feature map of one classification: feature name to (index, value),
// ordered by name, which is also the order in which the features are handed
// to the linear model. The document features (44, from the PLM text) take
// the indices 1-44; each tag-pattern name adds one more (tag_patterns.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "style/plm_reader.h"

namespace style {

using FeatureMap = std::map<std::string, std::pair<int32_t, float>>;

constexpr int32_t kDocumentFeatures = 44;

// Computes the 44 document features of a PLM text into the map, with the
// indices M + 1 to M + 44 where M is the map's size on entry. The model
// file weighs exactly these formulas, so they stay as trained, odd ones
// included (a ratio over sentences, five spreads that are always 0).
void processPlm(std::string_view plm, const TenseTable& tenses, FeatureMap& features);

// Vowel letters of a token text, capital and small Russian (Ё/ё included).
int32_t SlogNum(std::string_view text);

}  // namespace style
