// TIniParams and TIniParam: the named configurations of the thematic
// library. Each configuration is read once from one file of name=value
// lines (CP1251): thresholds and switches of the analysis, the rubricators
// with their own settings, the vocabulary folder and the names of the rule
// and polysemy files. A library object owns one TIniParams; a configuration
// never changes after it was read (Reload replaces it whole).
//
// Reading stops at the first key that fails (a required key missing, a
// number that is none): the configuration keeps what was read before it and
// one line on standard output names the file and the key.
//
// Not thread-safe; the owning library object serialises its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"

namespace thematic {

class TOutResPolysemy;
class TPostRubr;

// The settings of one rubricator of a configuration.
struct RubricatorDet {
  int32_t RubricatorId = 0;
  bool Hierarchy = false;
  std::string RName;
  std::string REngName;
  bool UpperRubrs = false;
  double LowLimit = 0;
  // Rule and class-vocabulary files of keys PostRubrFile_N / PostRubrDic_N,
  // resolved; empty when the key is absent.
  std::string PostRubrFileName;
  std::string PostRubrDicName;
  // The loaded rules, null when none are configured or they failed to load.
  std::shared_ptr<TPostRubr> PostRubr;
};

using RubricatorDetArr = std::vector<RubricatorDet>;

class TIniParam {
 public:
  // Reads FileName. Never raises for a bad value or an unreadable file (see
  // the opening comment).
  explicit TIniParam(const std::string& FileName);
  ~TIniParam();
  TIniParam(const TIniParam&) = delete;
  TIniParam& operator=(const TIniParam&) = delete;

  // "," and "." both read as the decimal separator; raises core::ConvertError
  // for a text that is no number (the empty text included).
  static double ReadFloat(std::string_view Text);

  bool IsAllowedDomain(int32_t Domain) const;
  bool IsCenterAllowedDomain(int32_t Domain) const;
  bool IsNoJunctionDomain(int32_t Domain) const;
  // Applies the rules of rubricator RubricatorIndex (its position in
  // RubricatorDets) when it has its own, else the configuration-wide ones.
  void ApplyPostRubr(core::TIntegerList& RubricIds, core::TIntegerList& RubricRanks,
                     int32_t RubricatorIndex) const;

  // The key at which reading stopped, empty when the whole file was read.
  const std::string& FailedKey() const { return FailedKey_; }

  int32_t VocsType = 0;
  std::string ConfigName;
  core::TStringList AnnotColors;
  core::TIntegerList AllowedDomains;
  core::TIntegerList CenterAllowedDomains;
  core::TIntegerList IrregularTextrelatDomains;
  core::TIntegerList Rubricators;
  core::TIntegerList StopIds;
  core::TIntegerList NoJunctionDomains;
  std::string FileName;
  std::string StopListFile;
  std::string VocsDir;
  // Key VocsPassPhrase: the pass phrase of an enciphered vocabulary folder;
  // empty (the default) reads the lists plain. Never written anywhere.
  std::string VocsPassPhrase;
  char Lang_In = '\0';
  char Lang_Out = '\0';
  uint8_t EndOfSent = 0;
  uint8_t Space = 0;
  double MjuLimit = 0, LowLimit = 0, MaxMainCenter = 0, MaxMainLine = 0, MaxLocalCenter = 0,
         MainFreqFactor = 0, LocalFreqFactor = 0, MaxLocalLine = 0, MaxMentioned = 0,
         MaxAmbigious = 0, MinAmbigious = 0;
  int32_t StopListParam = 0, TextRelBound = 0, TextRelStep = 0, SentRelStep = 0;
  bool Rel = false, StopList = false, AddThemes = false, OldType = false, UpperRubrs = false,
       XMLDataFile = false, ShowOut = false, ShowCIF = false, CheckForm = false,
       PosDefFullLen = false;
  RubricatorDetArr RubricatorDets;
  bool CenterBitMask = false;
  std::string PostRubrFileName;  // resolved; empty when the key is absent
  std::string PostRubrDicName;
  std::shared_ptr<TPostRubr> PostRubr;
  bool BitMask = false;
  // The polysemy library's settings, library and dictionary files, resolved;
  // all empty unless the three keys are given.
  std::string ResPolysIniName, ResPolysDLLName, ResPolysDicName;
  // The bound polysemy library; null when the keys are not all given or the
  // library could not be bound (the configuration is read on regardless).
  std::shared_ptr<TOutResPolysemy> ResPolysemy;
  int32_t MaxAnno = 0;
  bool MaxAnnoPercent = false;
  bool ShowLemInfoInCIF = false;
  int32_t MaxSentWithMestSent = 0, ABZ_POS_INCREMENT = 0, WordPosForMestSent = 0;
  std::string HDRTag;
  double LikenessHeaderCoef = 0;
  int32_t IdenticalHeaderBegLem = 0, MaxLemInQuote = 0;
  bool AddHeaderInAnnotation = false;
  core::TStringListN MestLems;
  core::TStringList BadSentBeg, BadSentEnd, BadSentPosl;
  std::string AnnoAbzStr;
  core::TStringList KeyWordConc, KeyWordTE;

 private:
  // Reads the keys in their fixed order; key names the one being read.
  void ReadKeys(const core::TStringList& L, const std::string& AFileName, std::string& key);
  std::string FailedKey_;
};

class TIniParams {
 public:
  // ListText: configuration file names parted by ";" or line breaks. Raises
  // core::Exception "Нет ini-файлов" (CP1251) when none was read.
  explicit TIniParams(std::string_view ListText);
  ~TIniParams();
  TIniParams(const TIniParams&) = delete;
  TIniParams& operator=(const TIniParams&) = delete;

  // Appends the configuration of FileName and answers its index; -1 when
  // the file does not exist or cannot be read.
  int32_t AddParam(const std::string& FileName);
  // The first configuration named Name, else the first one. Raise
  // "Ini-файлы не загружены" when there is none.
  TIniParam* GetParamByName(std::string_view Name) const;
  // Null outside 0 .. Count - 1.
  TIniParam* GetParamByIndex(int32_t Index) const;
  // The configuration named Name exactly, null when none is: edits must not
  // fall back to another configuration's vocabulary.
  TIniParam* FindParamByName(std::string_view Name) const;
  // Re-reads every configuration whose file still exists; 0, or -1 when a
  // failure interrupted it.
  int32_t Reload();

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }

 private:
  void CheckLoaded() const;
  std::vector<std::unique_ptr<TIniParam>> Items;
};

// Messages of the configurations, CP1251.
extern const char kNoIniFiles[];
extern const char kIniNotLoaded[];

}  // namespace thematic
