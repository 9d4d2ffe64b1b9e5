/*
 * Finds and loads the converter library, then passes PLM texts to its makelm function. The
 * constructors first settle the path and then bind, dropping the bind result, so a caller learns
 * of a failure from Bound() or from the first conversion. Both ProcFile forms go through Call,
 * which checks the function pointer, and copy the result before returning.
 */
#include "pipeline/lurmex.h"

#include <dlfcn.h>

#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace pipeline {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

TLurmex::TLurmex(const std::string& BasePath, const std::string& DllPathDir) {
  SetConfigParameters(BasePath, DllPathDir);
  (void)DllProcInit();
}

TLurmex::TLurmex(const std::string& BasePath, const core::TStringList* ConfSL) {
  SetConfigParameters(BasePath, ConfSL);
  (void)DllProcInit();
}

TLurmex::~TLurmex() {
  DllPath_.clear();
  // The pointer leads into the library, so it is cleared before the library is unloaded.
  LurmexProc = nullptr;
  if (DllHandle_ != nullptr) ::dlclose(DllHandle_);
}

void TLurmex::SetConfigParameters(const std::string& BasePath, const core::TStringList* ConfSL) {
  if (ConfSL != nullptr) SetConfigParameters(BasePath, ConfSL->Values("LurmexDLLPath"));
}

// With base "/opt/app", "lib" gives "/opt/app/lib", while "//srv/lib" is kept as it stands; an
// empty base adds no separator.
void TLurmex::SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir) {
  const std::string sep = BasePath.empty() || BasePath.back() == '/' ? "" : "/";
  const bool share = DllPathDir.size() >= 2 && IsSep(DllPathDir[0]) && IsSep(DllPathDir[1]);
  DllPath_ = share ? DllPathDir : BasePath + sep + DllPathDir;
}

int32_t TLurmex::DllProcInit() {
  const std::string name = DllPath_ + "/liblurmex.so";
  if (!core::FileExists(name)) return -1;
  // The handle is kept, so a repeated call does not load the library again and the destructor's
  // single dlclose stays enough.
  if (DllHandle_ == nullptr) DllHandle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (DllHandle_ == nullptr) return -1;
  LurmexProc = reinterpret_cast<TMakeLm>(::dlsym(DllHandle_, "makelm"));
  return 0;
}

const char* TLurmex::Call(const char* Plm, const char* Sts, const char* FN) {
  if (LurmexProc == nullptr)
    throw core::Exception("Lemma converter not bound: " + DllPath_ + "/liblurmex.so (makelm)");
  return LurmexProc(Plm, Sts, FN, "", Sts != nullptr, false);
}

bool TLurmex::ProcFile(const std::string& PlmStr, const char* StsStr, std::string& ResStr) {
  const char* r = Call(PlmStr.c_str(), StsStr, "");
  ResStr = r != nullptr ? r : "";  // the library's buffer is replaced by its next call
  return !ResStr.empty() || PlmStr.empty();
}

bool TLurmex::ProcFile(const core::TStringList& PlmSL, core::TStringList& ResSL,
                       const core::TStringList& StsSL, const std::string& ResFile) {
  const std::string p = PlmSL.Text();
  const std::string s = StsSL.Count() > 0 ? StsSL.Text() : std::string();
  // An empty StsSL must become null, not "", because Call derives a flag for makelm from the
  // pointer.
  const char* r = Call(p.c_str(), StsSL.Count() > 0 ? s.c_str() : nullptr, ResFile.c_str());
  const std::string res = r != nullptr ? r : "";
  ResSL.SetText(res);
  return !res.empty() || p.empty();
}

}  // namespace pipeline
