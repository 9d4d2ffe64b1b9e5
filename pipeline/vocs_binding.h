// The pattern shared by the shingles binding TDraviksDic and the text-style
// binding TStelvinDic: a library loaded by file name from a configured
// folder, three exports (open, close, process) bound by name, and a handle
// the open export makes over a vocabulary folder. Open prints its progress
// on the console; a process call on a closed binding opens it first, so a
// binding whose open failed tries again, with its messages, for every
// document.
//
// Not thread-safe: one binding, and the text its library last returned,
// belong to one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace core {
class TStringList;
}

namespace pipeline {

// What tells the two bindings apart.
struct TVocsBindingKind {
  const char* DllKey;    // settings key of the library folder
  const char* VocsKey;   // settings key of the vocabulary folder
  const char* FileName;  // library file
  const char* OpenName;  // exports, bound in this order
  const char* CloseName;
  const char* ProcName;
  const char* Prefix;        // of the console messages
  const char* ErrorPrefix;   // of a failed process call's line
  bool ErrorOnLaterExports;  // "Error: " before the 2nd and 3rd missing export
  bool ReportLoadError;      // the loader's error text is printed
};

class TVocsBinding {
 public:
  TVocsBinding(const TVocsBindingKind& Kind, std::ostream* Out);
  virtual ~TVocsBinding();
  TVocsBinding(const TVocsBinding&) = delete;
  TVocsBinding& operator=(const TVocsBinding&) = delete;

  // Folders from the settings list (absent keys read as empty).
  void SetConfigParameters(const std::string& BasePath, const core::TStringList* ConfSL);
  // Path = BasePath + separator + ADllPath; VocsPath likewise, empty when
  // that folder does not exist.
  void SetConfigParameters(const std::string& BasePath, const std::string& ADllPath,
                           const std::string& AVocsPath);

  // Loads, binds and opens: 0; -1 already open or the vocabulary did not
  // open (also when its folder is missing); -2 the library cannot be
  // loaded. A missing export raises core::Exception.
  [[nodiscard]] int32_t Open();
  void Close();
  bool ViewIsOpen() const { return V != nullptr; }
  const std::string& Path() const { return Path_; }
  const std::string& VocsPath() const { return VocsPath_; }

 protected:
  // Opens a closed binding (with all its messages); whether it is open.
  bool EnsureOpen();
  void PrtWrite(const std::string& S) const;
  void PrtAdd(const std::string& S) const;

  void* V = nullptr;
  void* FOpen = nullptr;
  void* FClose = nullptr;
  void* FProc = nullptr;
  const TVocsBindingKind& Kind_;

 private:
  int32_t DllProcInit();
  int32_t DictOpen();
  bool DictClose();
  void UnloadDll();

  std::string Path_, VocsPath_;
  void* DllHandle_ = nullptr;
  std::ostream* Out_;
};

// The shingles library "shingle.so": 0 or 1 per text.
class TDraviksDic : public TVocsBinding {
 public:
  explicit TDraviksDic(std::ostream* Out);
  TDraviksDic(const std::string& BasePath, const core::TStringList* ConfSL, std::ostream* Out);
  // The shingles value of a text: 0 or 1; -1 on failure.
  int32_t ShinglesPChrProc(const char* ProcPChr);
  // The same for the lines of HtmSL, each followed by a line break.
  int32_t ShinglesPLMSLProc(const core::TStringList& HtmSL);
};

// The text-style classifier "stelvin.so": header lines per document.
class TStelvinDic : public TVocsBinding {
 public:
  explicit TStelvinDic(std::ostream* Out);
  TStelvinDic(const std::string& BasePath, const core::TStringList* ConfSL, std::ostream* Out);
  // The header lines the classifier computes for a text and its PLM text,
  // copied out of the library's buffer; false when there is none.
  bool StelvinPChrProc(const char* ProcPChr, const char* PlmPChar, std::string& Res);
  // The whole result as one item of ResSL: 0; -1 when there is none.
  int32_t StelvinPLMSLProc(const core::TStringList& HtmSL, const core::TStringList& PlmSL,
                           core::TStringList& ResSL);
};

}  // namespace pipeline
