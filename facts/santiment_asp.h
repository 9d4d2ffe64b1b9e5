// TSantimentAsp: aspect sentiment (folder "SantimentAsp"). Sentiment
// phrases are found and weighed (operators, conditional mood, doubting
// particles, questions); aspect words (the parts of a thing that people
// judge) take the weight of the nearest phrase of their sentence when they
// carry none; the weights are summed per aspect, per aspect group and for
// the document. Entries: 301 phrase, 302 aspect mention, 303 sentiment
// word, 304 aspect (and "@", all aspects), 305 aspect group, 306 the
// document's phrases. The dictionaries' look-ups write their caches: one
// call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kAspPhraseGroup = 301;
inline constexpr int32_t kAspMentionGroup = 302;
inline constexpr int32_t kAspWordGroup = 303;
inline constexpr int32_t kAspectGroup = 304;
inline constexpr int32_t kAspRubricGroup = 305;
inline constexpr int32_t kAspDocGroup = 306;

class TSantimentAsp {
 public:
  // Every vocabulary file must be there (core::FileError); a group whose
  // weights sum to zero raises core::Exception naming it.
  explicit TSantimentAsp(const std::string& Folder);
  ~TSantimentAsp();
  TSantimentAsp(const TSantimentAsp&) = delete;
  TSantimentAsp& operator=(const TSantimentAsp&) = delete;

  // A failure propagates; the entries written before it stay.
  void ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries);

  struct TGroup {
    std::string Name;
    bool HasPairs = false;
    std::vector<std::pair<double, int32_t>> Pairs;  // normalised weight, aspect
  };
  const std::vector<std::string>& AspectNames() const { return FAspects; }
  // Per aspect, the ordinal of its group or -1.
  const std::vector<int32_t>& AspectGroups() const { return FAspectGroup; }
  const std::vector<TGroup>& Groups() const { return FGroups; }
  double UnrealFactor() const { return FUnrealFactor; }
  int32_t AspDist() const { return FAspDist; }

 private:
  class TPass;
  void LoadAspects(const std::string& Path);
  void LoadGroups(const std::string& Path);

  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TLEDic> FAspDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  int32_t FAspDist = 10;
  double FUnrealFactor = 1;
  std::vector<std::string> FAspects;  // sorted, unique
  std::vector<int32_t> FAspectGroup;
  std::vector<TGroup> FGroups;  // sorted by name
};

}  // namespace facts
