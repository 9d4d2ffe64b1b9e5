/*
 * Loads the classifier's numeric tables and model, and turns a feature map into a predicted label
 * number. predictStyle has convert scale the features by the maxima from load_norm_const, then
 * hands the nodes to LIBLINEAR. The feature index links the map, the maxima and the model, so all
 * three have to come from the same numbering. The number returned is looked up in the table filled
 * by loadLabels.
 */
#include "style/style_model.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/errors.h"
#include "core/file_util.h"

namespace style {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi: leading blanks, a sign, digits up to the first other byte; 0 when none.
int32_t AtoI(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && IsBlank(s[p])) ++p;
  // from_chars accepts neither leading blanks nor a plus sign, so both are passed over first.
  // Without digits, or with a number out of range, it leaves value at 0.
  if (p < s.size() && s[p] == '+') ++p;
  int32_t value = 0;
  std::from_chars(s.data() + p, s.data() + s.size(), value);
  return value;
}

// atof: leading blanks, then the longest number prefix; 0 when none.
double AtoF(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && IsBlank(s[p])) ++p;
  if (p < s.size() && s[p] == '+') ++p;
  double value = 0;
  // from_chars takes a point as the decimal sign whatever the locale.
  std::from_chars(s.data() + p, s.data() + s.size(), value);
  return value;
}

}  // namespace

Maxima load_norm_const(const std::string& path) {
  Maxima maxima;
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return maxima;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    const std::string_view whole(line);
    const int32_t index = AtoI(tab == std::string::npos ? whole : whole.substr(0, tab));
    const double maximum = AtoF(tab == std::string::npos ? whole : whole.substr(tab + 1));
    // "3<TAB>12.5" sets the maximum of feature 3 to 12.5; a later line with the same index
    // replaces it.
    maxima[index] = static_cast<float>(maximum);
  }
  return maxima;
}

bool loadLabels(const std::string& path, Labels& labels) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line) || !line.empty()) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    // Without a blank after the name, find_first_of returns npos, which is cut to the line's end;
    // the number is then missing and the line is skipped.
    const size_t nameEnd = std::min(line.find_first_of(" \t\v\f", p), line.size());
    const std::string name = line.substr(p, nameEnd - p);
    p = nameEnd;
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p < line.size() && line[p] == '+') ++p;
    int32_t number = 0;
    const auto r = std::from_chars(line.data() + p, line.data() + line.size(), number);
    if (name.empty() || r.ec != std::errc()) {
      if (!line.empty())
        std::cerr << "Warning; line \"" << line << "\" of " << path
                  << " lacks a label name or number; skipped.\n";
    } else {
      // The file numbers labels one higher than the model does: "news 3" is stored under 2 and
      // found when the model predicts 2.
      labels[number - 1] = name;
    }
    // Tested only after the line is handled, because a last line without a line feed sets eof
    // while still delivering its text.
    if (in.eof()) break;
    line.clear();
  }
  return true;
}

std::vector<feature_node> convert(const FeatureMap& features, const Maxima& maxima) {
  std::vector<feature_node> nodes;
  nodes.reserve(features.size() + 1);
  for (const auto& [name, feature] : features) {
    const auto [index, value] = feature;
    const auto max = maxima.find(index);
    // A value of 12 with a maximum of 48 enters as 0.25. Nothing is clamped, so a value above its
    // maximum gives more than 1.
    const double scaled = max == maxima.end() || max->second == 0.0f
                              ? 0.0
                              : static_cast<double>(value) / static_cast<double>(max->second);
    nodes.push_back(feature_node{index, std::isfinite(scaled) ? scaled : 0.0});
  }
  // LIBLINEAR finds the end of the node array by index -1; without this node it would read past
  // the vector.
  nodes.push_back(feature_node{-1, 0.0});
  return nodes;
}

void ModelDeleter::operator()(model* m) const {
  // The library function takes the address of the pointer, here that of the local parameter.
  if (m != nullptr) free_and_destroy_model(&m);
}

ModelPtr LoadModel(const std::string& path) { return ModelPtr(load_model(path.c_str())); }

int32_t predictStyle(const model* m, const FeatureMap& features, const Maxima& maxima) {
  if (m == nullptr) throw core::Exception("no style model loaded");
  const std::vector<feature_node> nodes = convert(features, maxima);
  return static_cast<int32_t>(predict(m, nodes.data()));
}

}  // namespace style
