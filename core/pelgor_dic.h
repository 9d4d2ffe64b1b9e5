// TPelgorDic: the run-time client of the morphology library ("morph.so").
// It finds the library file in a configured folder, loads it with dlopen,
// binds the three entry points "_OpenMorph", "_ProcessMorph" and
// "_CloseMorph" by name, opens the dictionaries and turns plain text into
// PLM text and a sentence table. A missing file or entry point is a status
// code, never a call through a null pointer.
//
// Texts returned by MorphPChrProc belong to the library's engine handle and
// stay valid until the next call or until Close; the caller never frees them.
// One object serves one call at a time; it holds no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/morph_api.h"

namespace core {

class TStringList;

// Entry points of the library, as core/morph_api.h declares them.
using TPelgorOpenProcedure = OpenMorphFn;
using TPelgorProcProcedure = ProcessMorphFn;
using TPelgorCloseProcedure = CloseMorphFn;

// The morphology callback the search service stores: input lines, PLM lines,
// sentence-table lines, references (unused); returns a status.
using TMorphSLProc = std::function<int32_t(const TStringList* HTMSL, TStringList* PLMSL,
                                           TStringList* STSSL, TStringList* REFSL)>;

class TPelgorDic {
 public:
  // The pipeline's build prints its messages in Russian, follows
  // "Morph process Error!" with the input, loads "morph_utf8.so" when
  // "morph.so" is missing, and takes a folder setting that begins with one
  // "/" as an absolute folder.
  enum class Flavor { kDefault, kPipeline };
  static constexpr const char* kUtf8DllName = "morph_utf8.so";

  // File name of the library inside its folder, and its dictionary folders.
  static constexpr const char* kDllName = "morph.so";
  static constexpr const char* kVocs64Dir = "vocs_64";
  static constexpr const char* kVocsDir = "vocs";

  TPelgorDic();
  TPelgorDic(const std::string& BasePath, const std::string& ADllPath,
             const std::string& AVocsPath);
  // ConfSL: name=value settings ("MorphDLLPath", "MorphVocsPath"); may be null.
  TPelgorDic(const std::string& BasePath, const TStringList* ConfSL);
  TPelgorDic(const std::string& BasePath, const TStringList* ConfSL, Flavor AFlavor);
  ~TPelgorDic();
  TPelgorDic(const TPelgorDic&) = delete;
  TPelgorDic& operator=(const TPelgorDic&) = delete;

  void SetConfigParameters(const std::string& BasePath, const TStringList* ConfSL);
  void SetConfigParameters(const std::string& BasePath, const std::string& ADllPath,
                           const std::string& AVocsPath);

  // 0 open; -1 already open / null engine handle / unexpected failure;
  // -2 library not loadable; -3, -4, -8 entry point missing.
  [[nodiscard]] int32_t Open();
  void Close();
  [[nodiscard]] bool ViewIsOpen() const { return V != nullptr; }

  // PLM text of ProcPChr, or null; *StsRes receives the sentence table.
  const char* MorphPChrProc(const char* ProcPChr, char** StsRes);
  // 0 success, -3 no PLM text came back, -1 any other failure.
  int32_t MorphPLMSLProc(const TStringList* HTMSL, TStringList* PLMSL, TStringList* STSSL,
                         TStringList* REFSL);
  // MorphPLMSLProc of this object as a callback; the object must outlive it.
  TMorphSLProc AsCallback();

  const std::string& Path() const { return Path_; }
  const std::string& VocsPath() const { return VocsPath_; }
  bool DllLoaded() const { return DllHandle != nullptr; }

 private:
  bool LoadDll(void*& Handle, const std::string& DllName);
  void UnloadDll(void*& NDllHandle);
  int32_t MorphDllProcInit(const std::string& DllPath);
  int32_t MorphDictOpen();
  bool MorphDictClose();
  static void PrtWrite(const std::string& S);
  static void PrtAdd(const std::string& S);
  // The message of the default build, or its pipeline wording.
  std::string Msg(const char* Default, const char* Pipeline) const;

  std::string Path_;
  std::string VocsPath_;
  void* V = nullptr;
  void* DllHandle = nullptr;
  TPelgorProcProcedure FMorph = nullptr;
  TPelgorOpenProcedure FMorphOpen = nullptr;
  TPelgorCloseProcedure FMorphClose = nullptr;
  Flavor FFlavor = Flavor::kDefault;
};

}  // namespace core
