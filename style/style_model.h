// Scaling and prediction of the text-style classifier: the per-feature
// maxima ("max_values.txt"), the label names ("labels.txt") and the LIBLINEAR
// model ("text_style.model", LIBLINEAR's own file format). Features are
// divided by their maxima and handed to the model without a bias node; its
// label number names the style. Read-only after loading: one model may be
// shared by calls that do not overlap.
#pragma once

#include <linear.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "style/features.h"

namespace style {

using Maxima = std::map<int32_t, float>;
using Labels = std::map<int32_t, std::string>;

// "index<TAB>maximum" lines (atoi/atof rules, locale-free); a line without a
// tab gives both from the whole line. "Error opening file: <path>" when it
// cannot be read.
Maxima load_norm_const(const std::string& path);
// "name number" lines; the name is stored under number - 1. A line without
// a name or a number is skipped with a message.
bool loadLabels(const std::string& path, Labels& labels);

// The feature nodes in the map's (name) order, each value divided by the
// maximum of its index, closed by (-1, 0). A feature without a maximum, or
// with a maximum of 0, enters as 0: a division by 0 would hand the model an
// infinite or undefined value. The maxima are not changed.
std::vector<feature_node> convert(const FeatureMap& features, const Maxima& maxima);

struct ModelDeleter {
  void operator()(model* m) const;
};
using ModelPtr = std::unique_ptr<model, ModelDeleter>;

// The model of a LIBLINEAR model file, or null when it cannot be loaded.
ModelPtr LoadModel(const std::string& path);

// The label number the model predicts for the features (fraction dropped).
// Throws core::Exception when there is no model.
int32_t predictStyle(const model* m, const FeatureMap& features, const Maxima& maxima);

}  // namespace style
