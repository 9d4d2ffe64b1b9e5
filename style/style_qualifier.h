// CStyleQualifier: the text-style classifier behind the stelvin.so handle.
// Opening loads the vocabulary folder (grammatical table, tag patterns,
// labels, LIBLINEAR model, maxima, settings "stelvin.cfg"); process() turns
// one document's source text and PLM text into header lines: the tag lines
// QSTB_REG_TAG_n and QSTB_REG_TAG_SUM_n, the summary QSTB_REG_TAG_STR and the
// label QSTB_STYLE. The result stays in the object until the next call.
//
// Character classes are the system's Windows-1251 ones; the process locale
// is neither read nor changed. One object serves one caller at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "style/features.h"
#include "style/plm_reader.h"
#include "style/style_model.h"
#include "style/tag_patterns.h"

namespace style {

// Bytes of source text examined when the settings say nothing.
constexpr uint32_t kDefaultMaxTextLength = 1048576;

class CStyleQualifier {
 public:
  // Loads folder + "/" + each file name. Throws on a pattern that does not
  // compile and on a settings file with an unknown key or a bad value; a
  // missing file is reported by its loader and leaves its table empty.
  explicit CStyleQualifier(const std::string& folder);
  CStyleQualifier(const CStyleQualifier&) = delete;
  CStyleQualifier& operator=(const CStyleQualifier&) = delete;

  // The header lines of one document; valid until the next call. Throws when
  // there is no model (no prediction is made without one).
  const std::string& process(std::string_view text, std::string_view plm);

  // The feature map of a document (PLM features, then pattern features), as
  // the model sees it before scaling; the tag lines go to header.
  FeatureMap Features(std::string_view text, std::string_view plm, std::string& header) const;

  uint32_t MaxTextLength() const { return maxTextLength_; }
  const Maxima& MaximaTable() const { return maxima_; }
  const Labels& LabelTable() const { return labels_; }
  const model* Model() const { return model_.get(); }

 private:
  void ReadSettings(const std::string& path);

  uint32_t maxTextLength_ = 0;
  std::string result_;
  Labels labels_;
  Maxima maxima_;
  ModelPtr model_;
  TenseTable tenses_;
  std::vector<CTagPattern> patterns_;
};

}  // namespace style
