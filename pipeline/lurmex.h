// TLurmex: the binding of the lemma converter "liblurmex.so" and its one
// export makelm, which turns a morphology (PLM) text into lemma-list
// sections. The library is loaded in the constructor and stays loaded until
// the destructor; a missing or unloadable library is not reported there,
// but every process call on it then raises.
//
// Not thread-safe: makelm's result lives in one buffer of the library.
#pragma once

#include <cstdint>
#include <string>

namespace core {
class TStringList;
}

namespace pipeline {

class TLurmex {
 public:
  TLurmex(const std::string& BasePath, const std::string& DllPathDir);
  TLurmex(const std::string& BasePath, const core::TStringList* ConfSL);
  ~TLurmex();
  TLurmex(const TLurmex&) = delete;
  TLurmex& operator=(const TLurmex&) = delete;

  void SetConfigParameters(const std::string& BasePath, const core::TStringList* ConfSL);
  // DllPath = DllPathDir with a share prefix ("//"), else BasePath +
  // separator + DllPathDir.
  void SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir);
  // 0 bound; -1 library missing or not loadable; -3 look-up failed.
  int32_t DllProcInit();
  bool Bound() const { return LurmexProc != nullptr; }
  const std::string& DllPath() const { return DllPath_; }

  // ResStr = a copy of makelm's sections for PlmStr and the offsets StsStr
  // (null: no offsets, no sentences). Raises core::Exception when makelm is
  // not bound; false when it gives nothing for a non-empty PLM text.
  bool ProcFile(const std::string& PlmStr, const char* StsStr, std::string& ResStr);
  // The list form: the lines of PlmSL and StsSL (none: null), the result's
  // lines into ResSL; a non-empty ResFile also gets the sections appended
  // to it with the extension ".lm".
  bool ProcFile(const core::TStringList& PlmSL, core::TStringList& ResSL,
                const core::TStringList& StsSL, const std::string& ResFile);

 private:
  using TMakeLm = const char* (*)(const char*, const char*, const char*, const char*, bool, bool);
  const char* Call(const char* Plm, const char* Sts, const char* FN);

  std::string DllPath_;
  void* DllHandle_ = nullptr;
  TMakeLm LurmexProc = nullptr;
};

}  // namespace pipeline
