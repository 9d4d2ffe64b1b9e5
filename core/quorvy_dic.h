// TQuorvyDic: the run-time client of the thematic-analysis library
// ("libquorvy.so"), shared by the document pipeline, the index builder and
// the search server. It loads the library with dlopen from a configured
// folder (always by a path, never through the loader's search list), binds
// its exports by name, opens the thematic vocabularies through a list of
// configuration files, runs PLM texts through the analysis and copies the
// results (CIF, ALD and the reports) out of its own memory streams before it
// returns. It also asks the vocabularies about concepts, text entries and
// rubrics, and edits them.
//
// The exports InitQuorvy, CloseQuorvy, ProcQuorvy and GetQuorvyRes are
// required: a library without one of them does not open. The others may be
// missing; a call that needs one raises core::Exception, never a call
// through a null pointer.
//
// The library keeps one analysis object for the whole process, so one open
// instance per process is the working case. Every call that reaches the
// library holds one process-wide mutex until its results are copied, so an
// analysis and the fetch of its CIF are never split by another thread's
// call. The instance's own state (settings, Open, Close) belongs to one
// thread at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/quorvy_api.h"
#include "core/string_list.h"
#include "core/typed_list.h"

namespace core {

class TStream;

enum class TDicOpenType : uint8_t { otDir = 0, otAliaseWork = 1, otAliaseLoadIndex = 2 };

// The answer of GetConcInfo: a vocabulary concept and its relations.
class TConcept {
 public:
  TConcept() = default;
  virtual ~TConcept() = default;

  const std::string& Name() const { return FName; }
  int32_t DomainMask() const { return FDomainMask; }
  bool Ambig() const { return FAmbig; }
  bool Arguable() const { return FArguable; }
  int32_t Id() const { return FId; }
  const std::string& EngName() const { return FEngName; }
  int32_t GetRelCount() const { return Rels.Count(); }

  std::string FName;
  int32_t FDomainMask = 0;
  bool FAmbig = false;     // not filled by the binding
  bool FArguable = false;  // not filled by the binding
  int32_t FId = 0;
  std::string FEngName;
  TIntegerList Rels;     // related concept ids, in the order of the answer
  TStringList RelNames;  // relation names, item i belongs to Rels item i
};

// The answer of GetTEInfo: a vocabulary text entry.
class TTextEntry {
 public:
  TTextEntry() = default;
  virtual ~TTextEntry() = default;

  bool Ambig() const { return FAmbig; }
  int32_t Id() const { return FId; }
  const std::string& Name() const { return FName; }
  int32_t Freq() const { return FFreqId; }
  int32_t MainWordNum() const { return FMainWordNum; }
  const std::string& MainWordMorph() const { return FMainWordMorph; }
  int32_t GetConceptCount() const { return ConcIL.Count(); }
  int32_t GetConceptItem(int32_t Index) const { return ConcIL.Get(Index); }

  bool FAmbig = false;
  int32_t FId = 0;
  std::string FName;
  int32_t FFreqId = 0;
  int32_t FMainWordNum = -1;   // 1-based; -1 when no word is marked
  std::string FMainWordMorph;  // two letters, or empty
  TIntegerList ConcIL;
};

class TQuorvyDic {
 public:
  // kPipeline prints its messages on the console and raises an error for a
  // library that is missing, not loadable or lacks a required export. The
  // server's and the builder's build (kDefault) prints nothing and answers
  // -101, -2 and -3 from Open instead.
  enum class Flavor { kDefault, kPipeline };

  static constexpr const char* kDllName = kQuorvyLibraryName;

  // Out receives the console lines (standard output when null).
  explicit TQuorvyDic(Flavor AFlavor = Flavor::kDefault, std::ostream* Out = nullptr);
  TQuorvyDic(const std::string& BasePath, const std::string& DllPathDir,
             const std::string& DicPathDir, const std::string& ConfFileName,
             TDicOpenType DicOpenType, Flavor AFlavor = Flavor::kDefault,
             std::ostream* Out = nullptr);
  // ConfSL: the settings list ("QuorvyDLLPath", "QuorvyDicPath",
  // "QuorvyConfFileName", "QuorvyDicOpenType"); null sets nothing.
  TQuorvyDic(const std::string& BasePath, const TStringList* ConfSL,
             Flavor AFlavor = Flavor::kDefault, std::ostream* Out = nullptr);
  // Reads the settings file ConfFN (relative to the program's folder unless
  // it begins with "/") and constructs over the program's folder.
  static std::unique_ptr<TQuorvyDic> FromSettingsFile(const std::string& ConfFN,
                                                      Flavor AFlavor = Flavor::kDefault,
                                                      std::ostream* Out = nullptr);
  virtual ~TQuorvyDic();
  TQuorvyDic(const TQuorvyDic&) = delete;
  TQuorvyDic& operator=(const TQuorvyDic&) = delete;

  // Settings. A folder or file name that begins with "/" is absolute; any
  // other is joined to BasePath. A changed setting closes and reopens an
  // open instance.
  void SetConfigParameters(const std::string& BasePath, const TStringList* ConfSL);
  void SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir,
                           const std::string& DicPathDir, const std::string& ConfFileName,
                           TDicOpenType DicOpenType);
  void GetConfigParameters(const std::string& BasePath, std::string& DllPathDir,
                           std::string& DicPathDir, std::string& ConfFileName,
                           TDicOpenType& DicOpenType) const;
  void GetConfigParameters(const std::string& BasePath, TStringList* ConfSL) const;
  static std::string GetRelativePath(const std::string& BaseDir, const std::string& FileNameOrPath);
  // "ALIASEWORK" / "ALIASELOADINDEX" in any letter case; anything else otDir.
  static TDicOpenType OpenTypeFromText(const std::string& S);

  // 0 opened, 1 already open, -200 the vocabularies did not open; in the
  // default build also -101 no library file, -2 not loadable, -3 a required
  // export missing (the pipeline's build raises core::Exception for these).
  [[nodiscard]] int32_t Open();
  void Close();
  [[nodiscard]] bool ViewIsOpen() const { return PIsOpen; }
  [[nodiscard]] int32_t ReloadIni();
  [[nodiscard]] int32_t QuorvyDllProcInit();
  [[nodiscard]] bool QuorvyDictOpen();
  bool QuorvyDictClose();
  // The library file as Open loads it.
  std::string DllFileName() const;

  // Processing. Every library result but 0 is a failure; results are copied
  // out before the call returns.
  bool QuorvySLProcFull(const std::string& PLM, const std::string& IniConfName, std::string& OutF,
                        std::string& Pd1, std::string& Pod, std::string& Rel, std::string& Dis,
                        std::string& Ald, std::string& Cif);
  // Code, when given, receives the library's answer (0 when it was not
  // called for an empty text).
  bool QuorvySLProc2CIFAndALD(const std::string& PLM, const std::string& IniConfName,
                              std::string& CIF, std::string& ALD, int32_t* Code = nullptr);
  std::string QuorvySLProc2CIFStr(const std::string& PLM, const std::string& IniConfName);
  bool QuorvySLProc2CIF(const TStringList* PlmSL, TStringList* CifSL,
                        const std::string& IniConfName);
  bool QuorvySLProc(const TStringList* PlmSL, TStringList* OutSL, TStringList* Pd1SL,
                    TStringList* PodSL, TStringList* RelSL, TStringList* DisSL, TStringList* AldSL,
                    const std::string& IniConfName);
  bool QuorvyPartSLProc(TStringList* OutSL, TStringList* Pd1SL, TStringList* PodSL,
                        TStringList* RelSL, TStringList* DisSL, TStringList* AldSL, int32_t BegPos,
                        int32_t EndPos, const std::string& IniConfName);
  // Results are written into the caller's non-null streams at their
  // current positions. Any error gives false.
  bool QuorvyStrProc(const char* PlmStr, TStream* OutS, TStream* Pd1S, TStream* PodS, TStream* RelS,
                     TStream* DisS, TStream* AldS, TStream* CifS, const std::string& IniConfName);
  bool QuorvyPChrProc(const std::string& PlmFileName);

  // Vocabulary queries; the caller owns the returned objects.
  std::unique_ptr<TConcept> GetConcInfo(const std::string& IniConfName, int32_t ConcId);
  std::unique_ptr<TConcept> GetConcInfo(const std::string& IniConfName,
                                        const std::string& ConcName);
  std::unique_ptr<TTextEntry> GetTEInfo(const std::string& IniConfName, int32_t TEId);
  bool GetConcTreeDown(const std::string& IniConfName, const std::string& ConcName,
                       const std::string& Ext, TIntegerList& ResConcepts);
  std::string ConceptInTree(int32_t MainConceptId, int32_t ChildConceptId);
  bool GetRubricId(const std::string& IniConfName, const std::string& SNumb,
                   const std::string& Name, int32_t& RubricId, int32_t& RubricatorId);
  // One string or one int32 of the answer records, at the stream's position.
  static std::string ReadStringFromStream(TStream& S);
  static int32_t ReadIntegerFromStream(TStream& S);

  // Vocabulary editing: the library's results.
  int32_t AddConcept(const std::string& IniConfName, int32_t ConcId, const std::string& ConcStr,
                     const std::string& ConcEngStr, const std::string& ConcRel, int32_t ConcDom);
  int32_t AddRel(const std::string& IniConfName, int32_t ConcId, const std::string& ConcRel);
  int32_t AddTextEntry(const std::string& IniConfName, int32_t TEId, int32_t Freq,
                       const std::string& LEStr, const std::string& ConcIds, bool Ambig);
  void SaveVocs(const std::string& IniConfName);

  const std::string& DicPath() const { return FDicPath; }
  const std::string& DllPath() const { return FDllPath; }
  const TStringList& ConfFN() const { return FConfFN; }
  TDicOpenType DicType() const { return FDicType; }
  bool ParameterChanged() const { return FParameterChanged; }
  bool DllLoaded() const { return QuorvyDllHandle != nullptr; }

 private:
  using TGetLastErrorQuorvyProc = const char* (*)();

  void PrtAdd(const std::string& S) const;
  [[noreturn]] void Unbound(const char* Name) const;
  void UnloadDll();
  void ClearEntryPoints();
  // Runs a query export into a fresh memory stream; the answer's bytes.
  std::string Query(const char* Name, GetConcInfoFn Fn, const std::string& IniConfName, int32_t Id,
                    const std::string& Text);

  std::string FDicPath;
  std::string FDllPath;
  TStringList FConfFN;
  TDicOpenType FDicType = TDicOpenType::otDir;
  bool PIsOpen = false;
  void* QuorvyDllHandle = nullptr;
  LoadIniFn QuorvyLoadIni = nullptr;
  LoadLstFn QuorvyLoadLst = nullptr;
  EntryFn QuorvyEntry = nullptr;
  FinishFn QuorvyFinish = nullptr;
  TGetLastErrorQuorvyProc GetLastErrorQuorvy = nullptr;
  InitQuorvyFn InitQuorvy = nullptr;
  ProcQuorvyFn ProcQuorvy = nullptr;
  ProcPartQuorvyFn ProcPartQuorvy = nullptr;
  CloseQuorvyFn CloseQuorvy = nullptr;
  ClearQuorvyFn ClearQuorvy = nullptr;
  ReloadIniQuorvyFn ReloadIniQuorvy = nullptr;
  GetQuorvyResFn GetQuorvyRes = nullptr;
  AddConceptFn FAddConcept = nullptr;
  AddRelFn FAddRel = nullptr;
  AddTextEntryFn FAddTextEntry = nullptr;
  GetConcInfoFn FGetConcInfo = nullptr;
  GetConcTreeDownFn FGetConcTreeD = nullptr;
  GetTEInfoFn FGetTEInfo = nullptr;
  SaveVocsFn FSaveVocs = nullptr;
  GetRubricIdFn FGetRubricId = nullptr;
  bool FParameterChanged = false;
  Flavor FFlavor;
  std::ostream* Out_;
};

}  // namespace core
