/*
 * Loads a text-analysis library at run time, binds its three exports and keeps the handle its open
 * export returns, so that a text can be passed through the process export. The paths must be set
 * first. Open then loads the library, binds the exports and opens the vocabulary, and Close undoes
 * this in reverse. The two derived classes supply a table of names and cast the shared process
 * pointer to their own signature; both open the binding on demand.
 */
#include "pipeline/vocs_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace pipeline {
namespace {

using TOpenFn = void* (*)(const char*);
using TCloseFn = void (*)(void*);
using TShinglesFn = int32_t (*)(void*, const char*, uint32_t);
using TStelvinFn = const char* (*)(void*, const char*, const char*);

// Bindings keep a reference to this table, not a copy, so it needs static lifetime.
const TVocsBindingKind kDraviks = {"ShinglesDLLPath",
                                   "ShinglesVocsPath",
                                   "shingle.so",
                                   "_openShingles",
                                   "_closeShingles",
                                   "_processShingles",
                                   "Shingles: ",
                                   "ShinglesError: ",
                                   true,
                                   false};
const TVocsBindingKind kStelvin = {
    "StelvinDLLPath", "StelvinVocsPath", "stelvin.so",     "_Open", "_Close",
    "_Process",       "Stelvin: ",       "StelvinError: ", false,   true};

bool IsSep(char c) { return c == '/' || c == '\\'; }
// A drive or network-share prefix: "C:" or two leading separators.
bool HasDrivePart(const std::string& s) {
  // "C:/vocs" and "//host/vocs" match; "/vocs" has a single leading separator and does not, so it
  // is still joined to the base path.
  return (s.size() >= 2 && s[1] == ':') || (s.size() >= 2 && IsSep(s[0]) && IsSep(s[1]));
}
bool IsDir(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// dlerror returns null when nothing has failed since its last call, and a std::string must not be
// built from null. Reading the text also clears it, so a second call would lose the message.
std::string LastDlError() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "";
}

}  // namespace

TVocsBinding::TVocsBinding(const TVocsBindingKind& Kind, std::ostream* Out)
    : Kind_(Kind), Out_(Out != nullptr ? Out : &std::cout) {}

TVocsBinding::~TVocsBinding() {
  Path_.clear();
  VocsPath_.clear();
  Close();
}

void TVocsBinding::SetConfigParameters(const std::string& BasePath,
                                       const core::TStringList* ConfSL) {
  if (ConfSL == nullptr) return;
  SetConfigParameters(BasePath, ConfSL->Values(Kind_.DllKey), ConfSL->Values(Kind_.VocsKey));
}

void TVocsBinding::SetConfigParameters(const std::string& BasePath, const std::string& ADllPath,
                                       const std::string& AVocsPath) {
  // Both "/srv/app" and "/srv/app/" with "vocs" give "/srv/app/vocs".
  const std::string sep = BasePath.empty() || IsSep(BasePath.back()) ? "" : "/";
  if (!HasDrivePart(ADllPath)) Path_ = BasePath + sep + ADllPath;
  VocsPath_.clear();
  if (!HasDrivePart(AVocsPath)) VocsPath_ = BasePath + sep + AVocsPath;
  // An empty VocsPath_ is the mark DictOpen tests to refuse the open.
  if (!IsDir(VocsPath_)) VocsPath_.clear();
}

void TVocsBinding::PrtWrite(const std::string& S) const { *Out_ << S << std::flush; }
void TVocsBinding::PrtAdd(const std::string& S) const { *Out_ << S << "\n" << std::flush; }

int32_t TVocsBinding::DllProcInit() {
  const std::string name = Path_ + "/" + Kind_.FileName;
  // A handle kept from an earlier failed Open is reused, so a retry binds the exports again
  // without loading the library twice.
  if (DllHandle_ == nullptr && core::FileExists(name)) {
    ::dlerror();
    DllHandle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (DllHandle_ == nullptr && Kind_.ReportLoadError) PrtAdd(LastDlError());
  }
  if (DllHandle_ == nullptr) return -2;
  const char* names[3] = {Kind_.OpenName, Kind_.CloseName, Kind_.ProcName};
  void** slots[3] = {&FOpen, &FClose, &FProc};
  for (int i = 0; i < 3; ++i) {
    ::dlerror();
    *slots[i] = ::dlsym(DllHandle_, names[i]);
    if (*slots[i] == nullptr) {
      std::string error = LastDlError();
      if (error.empty()) error = std::string("undefined symbol: ") + names[i];
      // With kDraviks a missing "_openShingles" gives the bare loader text, and a missing
      // "_closeShingles" gets "Error: " in front. The throw leaves the library loaded and V null,
      // so the binding still counts as closed.
      throw core::Exception(i > 0 && Kind_.ErrorOnLaterExports ? "Error: " + error : error);
    }
  }
  return 0;
}

int32_t TVocsBinding::DictOpen() {
  // A missing vocabulary folder is a failed open: the library would start
  // with empty sets and give every document a plausible but empty answer.
  if (VocsPath_.empty()) return -1;
  V = reinterpret_cast<TOpenFn>(FOpen)(VocsPath_.c_str());
  return V != nullptr ? 0 : -1;
}

bool TVocsBinding::DictClose() {
  try {
    // Skipped when nothing is open, so closing twice does no harm. V becomes null on both paths,
    // and a handle whose close threw is not used again.
    if (V != nullptr && FClose != nullptr) reinterpret_cast<TCloseFn>(FClose)(V);
    V = nullptr;
    return true;
  } catch (...) {
    V = nullptr;
    return false;
  }
}

void TVocsBinding::UnloadDll() {
  if (DllHandle_ != nullptr) {
    ::dlclose(DllHandle_);
    DllHandle_ = nullptr;
  }
  // These point into the unloaded library and would dangle.
  FOpen = FClose = FProc = nullptr;
}

void TVocsBinding::Close() {
  // The close export is code inside the library, so it must run before the unload.
  DictClose();
  UnloadDll();
}

int32_t TVocsBinding::Open() {
  const std::string prefix = Kind_.Prefix;
  if (ViewIsOpen()) {
    PrtAdd(prefix + core::Cp("Словари анализа уже загружены."));
    return -1;
  }
  // Written without a line break, so that "Ok." or "Error!" ends the same line.
  PrtWrite(prefix + core::Cp("Инициализация DLL анализа..."));
  int32_t r = DllProcInit();
  if (r != 0) {
    PrtAdd("Error!");
    PrtAdd(prefix + core::Cp("Ошибка инициализации DLL анализа! Словари анализа не могут "
                             "быть загружены!"));
    return r;
  }
  PrtAdd("Ok.");
  PrtWrite(prefix + core::Cp("Загрузка словарей анализа..."));
  // On failure the library stays loaded with its exports bound; only V tells whether the binding
  // is open.
  r = DictOpen();
  if (r != 0) {
    PrtAdd("Error!");
    PrtAdd(prefix + core::Cp("Ошибка загрузки словарей анализа!"));
  } else {
    PrtAdd("Ok.");
  }
  return r;
}

bool TVocsBinding::EnsureOpen() {
  // The result is ignored because Open also returns -1 for a binding that is already open; the
  // handle gives the real answer.
  if (!ViewIsOpen()) (void)Open();
  return ViewIsOpen();
}

// VocsPath_ stays empty here, so no open succeeds until SetConfigParameters is called.
TDraviksDic::TDraviksDic(std::ostream* Out) : TVocsBinding(kDraviks, Out) {}

TDraviksDic::TDraviksDic(const std::string& BasePath, const core::TStringList* ConfSL,
                         std::ostream* Out)
    : TVocsBinding(kDraviks, Out) {
  SetConfigParameters(BasePath, ConfSL);
}

int32_t TDraviksDic::ShinglesPChrProc(const char* ProcPChr) {
  // Outside the try block, so a missing export raises its exception to the caller rather than
  // returning -1.
  if (!EnsureOpen()) return -1;
  try {
    const char* text = ProcPChr != nullptr ? ProcPChr : "";
    // The length is in bytes and ends at the first zero byte.
    return reinterpret_cast<TShinglesFn>(FProc)(V, text, static_cast<uint32_t>(std::strlen(text)));
  } catch (const std::exception& e) {
    PrtAdd(std::string(Kind_.ErrorPrefix) + e.what());
    return -1;
  }
}

int32_t TDraviksDic::ShinglesPLMSLProc(const core::TStringList& HtmSL) {
  try {
    const std::string text = HtmSL.Text();
    return ShinglesPChrProc(text.c_str());
  } catch (...) {
    return -1;
  }
}

TStelvinDic::TStelvinDic(std::ostream* Out) : TVocsBinding(kStelvin, Out) {}

TStelvinDic::TStelvinDic(const std::string& BasePath, const core::TStringList* ConfSL,
                         std::ostream* Out)
    : TVocsBinding(kStelvin, Out) {
  SetConfigParameters(BasePath, ConfSL);
}

bool TStelvinDic::StelvinPChrProc(const char* ProcPChr, const char* PlmPChar, std::string& Res) {
  if (!EnsureOpen()) return false;
  try {
    const char* r = reinterpret_cast<TStelvinFn>(FProc)(V, ProcPChr != nullptr ? ProcPChr : "",
                                                        PlmPChar != nullptr ? PlmPChar : "");
    if (r == nullptr) return false;
    Res = r;  // the library's buffer lives only until its next call
    return true;
  } catch (const std::exception& e) {
    PrtAdd(std::string(Kind_.ErrorPrefix) + e.what());
    return false;
  }
}

int32_t TStelvinDic::StelvinPLMSLProc(const core::TStringList& HtmSL,
                                      const core::TStringList& PlmSL, core::TStringList& ResSL) {
  try {
    std::string res;
    // Temporaries live to the end of the full expression, so both text pointers stay valid during
    // the call. ResSL is left untouched on failure.
    if (!StelvinPChrProc(HtmSL.Text().c_str(), PlmSL.Text().c_str(), res)) return -1;
    ResSL.Add(res);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace pipeline
