// TQuorvy: the thematic library object behind every export. It owns the
// configurations and vocabularies, and for the one text it holds at a time
// its lemma entries and concepts; a processing run reads PLM text from a
// caller stream, finds the lemma entries and concepts, analyses them and
// writes the requested results into caller streams.
//
// Not thread-safe by itself: Mutex is the lock the exports take around every
// call on the object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/com_stream.h"
#include "core/string_list.h"

namespace core {
class TPLMFile;
class TStream;
}  // namespace core

namespace thematic {

class TConcepts;
class TIniParam;
class TIniParams;
class TLemEntrys;
class TQuorvyVocs;
class TQuorvyVocsArr;
class TThemInfo;

// Messages, CP1251.
extern const char kConfigLoadError[];
extern const char kVocsLoadError3[];
extern const char kPlmLoadError[];
extern const char kLemEntrysError[];
extern const char kConceptsError[];

// Inputs above this many bytes are refused (-30); the environment variable
// VOSTREL_QUORVY_MAX_INPUT sets another bound for the objects made after it.
inline constexpr int64_t kDefaultMaxInputBytes = int64_t{512} << 20;

class TQuorvy {
 public:
  // IniFile: configuration file names parted by ';' or line breaks. Raises
  // core::Exception kConfigLoadError or kVocsLoadError3.
  TQuorvy(const std::string& VocsDir, int32_t VocsMode, std::string_view IniFile);
  ~TQuorvy();
  TQuorvy(const TQuorvy&) = delete;
  TQuorvy& operator=(const TQuorvy&) = delete;

  void Clear();
  // False when a step failed; the object is then cleared.
  bool LoadText(const core::TStringList& Lines);
  int32_t Analyse(int32_t BegPos, int32_t EndPos);
  int32_t ReloadIni();
  void WriteResult(uint8_t Mode, uint8_t Flag, core::TStringList& List, int32_t BegPos,
                   int32_t EndPos);
  // 0, -30 (the text did not load), -20 (no text), or an analysis code.
  // Raises when a stream fails.
  int32_t Process(IStream* InputPLM, IStream* OutFile, IStream* Pd1File, IStream* PodFile,
                  IStream* RelFile, IStream* DisFile, IStream* AldFile, int32_t BegPos,
                  int32_t EndPos);
  void WriteCIF(IStream* CIFFile);
  // The batch call: PLM lines in, result files beside FN out.
  void Entry(std::string_view Value, const std::string& FN);

  // Edits: -1 when no configuration has that name (never another one's
  // vocabulary).
  int32_t AddConcept(std::string_view Config, int32_t Id, const std::string& Name,
                     const std::string& EngName, const std::string& RelStr, int32_t Domain);
  int32_t AddRel(std::string_view Config, int32_t Id, const std::string& RelStr);
  int32_t AddTextEntry(std::string_view Config, int32_t Id, int32_t Freq, const std::string& Text,
                       const std::string& ConcIds, bool Ambig);
  int32_t SaveVocs(std::string_view Config);
  // Queries: the bytes of the record written from position 0, 0 when
  // nothing was found.
  int32_t GetConcInfo(std::string_view Config, int32_t Id, const std::string& Name, IStream* Res);
  int32_t GetTEInfo(std::string_view Config, int32_t Id, IStream* Res);
  int32_t GetConcTreeDown(std::string_view Config, int32_t Id, const std::string& Name,
                          IStream* Res);
  int32_t GetRubricId(std::string_view Config, const std::string& Code, const std::string& Name,
                      IStream* Res);

  static void WriteStr(core::TStream& S, std::string_view Str);
  // The five XML entities ("&" first); bytes below 0x20 other than TAB are
  // dropped.
  static std::string XmlEscape(std::string_view S);

  TIniParam& CurrentParam() const;
  TQuorvyVocs* CurrentVocs() const;
  bool TextLoaded() const { return FLemEntrys != nullptr; }
  const TLemEntrys* LemEntrys() const { return FLemEntrys.get(); }
  const TConcepts* Concepts() const { return FConcepts.get(); }
  const TThemInfo* ThemInfo() const { return FThemInfo.get(); }

  // Tests: hand-made entries and concepts as the loaded text, and the
  // analysis to set by hand before a writer runs.
  void TEST_Adopt(std::unique_ptr<TLemEntrys> Entrys, std::unique_ptr<TConcepts> Concepts);
  TThemInfo* TEST_ThemInfo() { return FThemInfo.get(); }

  std::string FConfigName;
  int64_t MaxInputBytes = kDefaultMaxInputBytes;
  std::mutex Mutex;

 private:
  TQuorvyVocs* VocsOf(const TIniParam& p) const;
  TQuorvyVocs* EditVocs(std::string_view Config) const;
  void WriteLemEntries(bool Full, core::TStringList& List, int32_t BegPos, int32_t EndPos) const;
  void WriteRelations(core::TStringList& List) const;
  void WriteRubricLog(core::TStringList& List) const;
  // The result XML of the analysed text; the entries outside BegPos ..
  // EndPos (-1: open) are left out. Needs the text and its analysis.
  bool WriteResultXml(core::TStringList& List, int32_t BegPos, int32_t EndPos, bool ShowLems) const;
  // The results for people; each needs the text and its analysis.
  bool WriteAldXml(core::TStringList& List, int32_t BegPos, int32_t EndPos) const;
  bool WriteAld(core::TStringList& List, int32_t BegPos, int32_t EndPos) const;
  bool WriteTopicLines(core::TStringList& List, int32_t BegPos, int32_t EndPos) const;
  bool WriteHtmlPortrait(bool EnglishHeadings, core::TStringList& List) const;
  // The HTML portrait from its Russian terms heading on; empty when the
  // headings are English.
  bool WriteTerms(core::TStringList& List) const;
  bool WritePortrait(bool Html, core::TStringList& List, int32_t BegPos, int32_t EndPos) const;
  static void WriteList(IStream* Stream, const core::TStringList& List);

  std::unique_ptr<TIniParams> FIniParams;
  std::unique_ptr<TQuorvyVocsArr> FVocsArr;
  std::unique_ptr<core::TPLMFile> FPLMFile;
  std::unique_ptr<TLemEntrys> FLemEntrys;
  std::unique_ptr<TConcepts> FConcepts;
  std::unique_ptr<TThemInfo> FThemInfo;
  core::TStringList FLemFreqs;
};

// Splits text at CR, LF or CR LF.
void SplitLines(std::string_view Text, core::TStringList& Lines);

}  // namespace thematic
