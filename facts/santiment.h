// Document sentiment (TSantiment, folder "Santiment") and analytics
// (TAnalytics, folder "Analytics"): one scorer over two pairs of weighted
// phrase lists. Adjacent phrases form a group, operator words before it
// scale it, conditional and doubting forms of its clause lower it and a
// question cancels it; every scored clause becomes an entry (95 or 85) and
// the whole document one more (195 or 185). The vocabularies are read only
// while processing, but the dictionary's look-ups write its caches: one
// scorer serves one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kSantimentGroup = 95;
inline constexpr int32_t kSantimentDocGroup = 195;
inline constexpr int32_t kAnalyticsGroup = 85;
inline constexpr int32_t kAnalyticsDocGroup = 185;

class TPhraseScorer {
 public:
  virtual ~TPhraseScorer();
  TPhraseScorer(const TPhraseScorer&) = delete;
  TPhraseScorer& operator=(const TPhraseScorer&) = delete;

  // Without Entries the scoring runs and nothing is written. A failure
  // propagates; the entries written before it stay.
  void ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries);

  int32_t OperDist() const { return FOperDist; }

 protected:
  struct TOptions {
    bool Analytics;            // unweighted phrase lines, operator distance, groups
    const char* SettingsFile;  // "sant.ini" or "conf.ini"
    bool SettingsRequired;
    int32_t ItemGroup;
    int32_t DocGroup;
  };
  // Raises core::FileError when pos.txt, neg.txt, OPERATORS.txt,
  // stopwords.txt, AGRAMTAB.TAB or a required settings file is missing.
  TPhraseScorer(const std::string& Folder, const TOptions& Options);

 private:
  class TPass;
  void LoadPhrases(const std::string& Path, int32_t Type);

  TOptions FOptions;
  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  int32_t FOperDist = 3;
};

class TSantiment : public TPhraseScorer {
 public:
  explicit TSantiment(const std::string& Folder);
};

class TAnalytics : public TPhraseScorer {
 public:
  explicit TAnalytics(const std::string& Folder);
};

}  // namespace facts
