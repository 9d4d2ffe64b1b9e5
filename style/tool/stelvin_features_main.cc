// Training aid of the text-style classifier: prints the unscaled features of
// documents as LIBLINEAR data lines, "<label> <index>:<value> ...", in index
// order, zeros left out; each document is read with the PLM file beside it.
// scripts/train_style.sh derives the maxima and the model from these lines.
//
// usage: Stelvin_features VOCS_FOLDER LABEL FILE...
#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

#include "core/file_util.h"
#include "style/style_qualifier.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  core::ReadWholeFile(path, bytes);  // unreadable: features of an empty text
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: Stelvin_features VOCS_FOLDER LABEL FILE...\n";
    return 2;
  }
  try {
    const style::CStyleQualifier classifier(argv[1]);
    for (int i = 3; i < argc; ++i) {
      std::string header;
      const style::FeatureMap features = classifier.Features(
          ReadWhole(argv[i]), ReadWhole(core::ChangeFileExt(argv[i], ".plm")), header);
      std::vector<std::pair<int32_t, float>> byIndex;
      for (const auto& [name, feature] : features) byIndex.push_back(feature);
      std::sort(byIndex.begin(), byIndex.end());
      std::cout << argv[2];
      for (const auto& [index, value] : byIndex) {
        if (value == 0.0f) continue;
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        std::cout << ' ' << index << ':' << std::string(buf, r.ptr);
      }
      std::cout << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return std::cout ? 0 : 1;
}
