#include "style/style_qualifier.h"

#include <algorithm>
#include <boost/program_options.hpp>
#include <exception>
#include <iostream>
#include <sstream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"

namespace style {

namespace po = boost::program_options;

CStyleQualifier::CStyleQualifier(const std::string& folder) {
  const std::string base = folder + "/";
  LoadAgramTab(base + "AGRAMTAB.TAB", tenses_);
  LoadPatterns(base + "patterns.txt", patterns_);
  loadLabels(base + "labels.txt", labels_);
  model_ = LoadModel(base + "text_style.model");
  maxima_ = load_norm_const(base + "max_values.txt");
  ReadSettings(base + "stelvin.cfg");
}

void CStyleQualifier::ReadSettings(const std::string& path) {
  // Without a readable settings file the default limit still applies: an
  // unlimited scan of a huge page would cost time out of all proportion.
  maxTextLength_ = kDefaultMaxTextLength;
  std::string bytes;
  if (!core::ReadWholeFile(path, bytes)) {
    std::cerr << "Warning; can not open config file: " << path << "\n";
    return;
  }
  std::istringstream in(bytes);
  std::string value;
  po::options_description options("Configuration");
  options.add_options()("max-text-length", po::value<std::string>(&value), "max text length");
  po::variables_map vm;
  po::store(po::parse_config_file(in, options), vm);
  po::notify(vm);
  if (vm.count("max-text-length") == 0) return;
  uint64_t parsed = 0;
  bool ok = !value.empty() && value.size() <= 10;
  for (const char c : value) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) parsed = parsed * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok || parsed > UINT32_MAX)
    throw core::Exception("max-text-length in " + path + " is not an unsigned integer: " + value);
  maxTextLength_ = static_cast<uint32_t>(parsed);
}

FeatureMap CStyleQualifier::Features(std::string_view text, std::string_view plm,
                                     std::string& header) const {
  FeatureMap features;
  processPlm(plm, tenses_, features);
  processTxt(text, maxTextLength_, patterns_, features, header);
  return features;
}

const std::string& CStyleQualifier::process(std::string_view text, std::string_view plm) {
  if (!model_) throw core::Exception("no style model loaded");
  std::string header;
  const FeatureMap features = Features(text, plm, header);
  // A text without a single letter has no style: every feature is zero and
  // the model's answer for it ("faq") said nothing about the document.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return core::IsLetterCp1251(static_cast<unsigned char>(c)); })) {
    result_.assign(header);
    return result_;
  }
  std::string name = "??";
  try {
    const auto label = labels_.find(predictStyle(model_.get(), features, maxima_));
    if (label != labels_.end()) name = label->second;
  } catch (const std::exception&) {
    std::cerr << "Error occured in predictStyle()\n";
  }
  header += "QSTB_STYLE             = " + name + "\n";
  result_.assign(header);  // a shorter result reuses the block
  return result_;
}

}  // namespace style
