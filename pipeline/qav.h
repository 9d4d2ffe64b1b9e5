// TQAV: the binding of the fact-extraction library "libqav.so". The
// constructor loads the library from a configured folder, binds its exports
// by name and opens its vocabularies; an instance exists only with open
// vocabularies. Every call copies the library's texts at once: they are
// process-wide storage of the library, overwritten by its next call.
//
// Not thread-safe, and calls through any two instances must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace core {
class TStringList;
}

namespace pipeline {

// The fifteen entity lists of one document, in the library's order.
enum TFactKind : int {
  fkFIO,
  fkORG,
  fkDSP,
  fkPSS,
  fkSUBGEO,
  fkDATE,
  fkREG,
  fkSMT,
  fkDSPFIO,
  fkFCT,
  fkANL,
  fkRFR,
  fkCNT,
  fkMRK,
  fkSGN,
  fkCount
};
using TFactTexts = std::array<std::string, fkCount>;

class TQAV {
 public:
  // Prints "Open QAV Vocs..." and "OK", or raises core::Exception
  // "Error open QAV vocs!!!" when the library or its vocabularies cannot be
  // opened.
  TQAV(const std::string& BasePath, const std::string& DllPathDir, const std::string& DicPathDir,
       std::ostream* Out);
  TQAV(const std::string& BasePath, const core::TStringList* ConfSL, std::ostream* Out);
  ~TQAV();
  TQAV(const TQAV&) = delete;
  TQAV& operator=(const TQAV&) = delete;

  const std::string& DllPath() const { return DllPath_; }
  const std::string& DicPath() const { return DicPath_; }

  // All fifteen lists for the PLM text P, the thematic result Cif and the
  // document date D; true when the library answers 0 or more. On a negative
  // answer every text is empty. Status, when given, receives the answer.
  // Raises when the export is not bound.
  bool ProcFile(const std::string& P, const std::string& Cif, double D, TFactTexts& Res,
                int32_t* Status = nullptr);
  // Only the sentiment list.
  bool ProcFileOnlySMT(const std::string& P, std::string& ResSMT, int32_t* Status = nullptr);
  // The facts of a document as one XML text: Htm its source text, P its PLM
  // text, Cif its thematic result, QAVParams the library's processing flags
  // (0x200: also parse e-mail signatures of Htm). False with ResXML
  // untouched when P is empty; true when the library answers 0 or more.
  // Status, when given, receives the answer (0 when the library was not
  // called). Raises when the export is not bound.
  bool ProcFile(const std::string& Htm, const std::string& P, const std::string& Cif, double D,
                std::string& ResXML, int64_t QAVParams, int32_t* Status = nullptr);

 private:
  void SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir,
                           const std::string& DicPathDir);
  void Construct();
  int32_t DllProcInit();
  void Destroy();

  std::string DllPath_, DicPath_;
  void* DllHandle_ = nullptr;
  void* OpenVocs_ = nullptr;
  void* Dic_ = nullptr;
  void* CloseVocs_ = nullptr;
  void* ProcQAV_NDX_ = nullptr;
  void* ProcSMT_NDX_ = nullptr;
  void* ProcQAV_XML_ = nullptr;
  std::ostream* Out_;
};

}  // namespace pipeline
