/*
 * Loads a morphology library at run time, binds its entry points by name and passes text through
 * its engine. SetConfigParameters chooses the library and dictionary folders; Open then loads the
 * library, looks up the functions and obtains the engine handle V, which alone decides whether the
 * object counts as open. MorphPChrProc opens on demand, and MorphPLMSLProc wraps it for string
 * lists. Close works in the reverse order, engine first and library last.
 */
#include "core/pelgor_dic.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/string_list.h"

namespace core {
namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// A setting with a drive part: on this platform one that begins with two
// path separators. Such a setting leaves the folder as it was.
bool HasDrivePart(const std::string& s) { return s.size() >= 2 && IsSep(s[0]) && IsSep(s[1]); }

}  // namespace

TPelgorDic::TPelgorDic() = default;

TPelgorDic::TPelgorDic(const std::string& BasePath, const std::string& ADllPath,
                       const std::string& AVocsPath) {
  SetConfigParameters(BasePath, ADllPath, AVocsPath);
}

TPelgorDic::TPelgorDic(const std::string& BasePath, const TStringList* ConfSL) {
  SetConfigParameters(BasePath, ConfSL);
}

// The flavour must be set before SetConfigParameters runs, because that method consults it when it
// decides whether a folder is absolute.
TPelgorDic::TPelgorDic(const std::string& BasePath, const TStringList* ConfSL, Flavor AFlavor)
    : FFlavor(AFlavor) {
  SetConfigParameters(BasePath, ConfSL);
}

std::string TPelgorDic::Msg(const char* Default, const char* Pipeline) const {
  return FFlavor == Flavor::kPipeline ? Cp(Pipeline) : std::string(Default);
}

TPelgorDic::~TPelgorDic() {
  Path_.clear();
  VocsPath_.clear();
  if (ViewIsOpen()) {
    Close();
  } else {
    // A failed Open can leave the library loaded; release it with the object
    // instead of leaking the loader's handle.
    UnloadDll(DllHandle);
  }
}

void TPelgorDic::SetConfigParameters(const std::string& BasePath, const TStringList* ConfSL) {
  if (ConfSL == nullptr) return;
  try {
    SetConfigParameters(BasePath, ConfSL->Values("MorphDLLPath"), ConfSL->Values("MorphVocsPath"));
  } catch (...) {
    // Settings problems leave the folders as they were; Open reports later.
  }
}

void TPelgorDic::SetConfigParameters(const std::string& BasePath, const std::string& ADllPath,
                                     const std::string& AVocsPath) {
  // With base "/opt/app" and setting "lib" the result is "/opt/app/lib". A base that already ends
  // in a separator gets no second one, and an empty base adds none, so the setting stays relative.
  const std::string Sep = (!BasePath.empty() && !IsSep(BasePath.back())) ? "/" : "";
  // In the pipeline's build one leading separator names an absolute folder.
  auto absolute = [this](const std::string& s) {
    return FFlavor == Flavor::kPipeline && !s.empty() && IsSep(s[0]) && !HasDrivePart(s);
  };
  if (absolute(ADllPath)) {
    Path_ = ADllPath;
  } else if (!HasDrivePart(ADllPath)) {
    Path_ = BasePath + Sep + ADllPath;
  }
  // An empty dictionary setting means a search beside the library, where vocs_64 wins over vocs.
  // If neither folder exists, VocsPath_ keeps its earlier value. If Path_ is no folder, the
  // branches below treat the empty setting as the base folder itself.
  if (AVocsPath.empty() && IsDir(Path_)) {
    if (IsDir(Path_ + "/" + kVocs64Dir)) {
      VocsPath_ = Path_ + "/" + kVocs64Dir;
    } else if (IsDir(Path_ + "/" + kVocsDir)) {
      VocsPath_ = Path_ + "/" + kVocsDir;
    }
  } else if (absolute(AVocsPath)) {
    VocsPath_ = AVocsPath;
  } else if (!HasDrivePart(AVocsPath)) {
    VocsPath_ = BasePath + Sep + AVocsPath;
  }
  if (!IsDir(VocsPath_)) VocsPath_.clear();
}

void TPelgorDic::PrtWrite(const std::string& S) {
  if (IsConsoleProgram()) std::cout << S << std::flush;
}

void TPelgorDic::PrtAdd(const std::string& S) {
  if (IsConsoleProgram()) std::cout << S << '\n' << std::flush;
}

bool TPelgorDic::LoadDll(void*& Handle, const std::string& DllName) {
  // A library that is already loaded is kept whatever name is passed, so a new Open after a failed
  // one reuses the earlier handle.
  if (Handle != nullptr) return true;
  std::string error = "No such file: " + DllName;
  if (IsFile(DllName)) {
    PrtWrite("LoadLibrary[" + DllName + "]...");
    ::dlerror();
    // RTLD_NOW resolves the library's symbols at load time, so an unresolved one fails here and
    // not in the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded afterwards.
    Handle = ::dlopen(DllName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle != nullptr) {
      PrtAdd("OK.");
    } else {
      // dlerror may return null, and a std::string must not be built from a null pointer.
      const char* e = ::dlerror();
      error = e != nullptr ? e : "";
    }
  }
  if (Handle == nullptr) {
    PrtAdd("ERROR.");
    PrtAdd(error);
    return false;
  }
  return true;
}

void TPelgorDic::UnloadDll(void*& NDllHandle) {
  if (NDllHandle != nullptr) {
    ::dlclose(NDllHandle);
    NDllHandle = nullptr;
  }
}

int32_t TPelgorDic::MorphDllProcInit(const std::string& DllPath) {
  try {
    std::string Name = DllPath + "/" + kDllName;
    if (FFlavor == Flavor::kPipeline && !IsFile(Name) && IsFile(DllPath + "/" + kUtf8DllName))
      Name = DllPath + "/" + kUtf8DllName;
    if (!LoadDll(DllHandle, Name)) {
      // Numbered names are tried in ascending order, for example morph.so.0 to morph.so.9, and the
      // first that loads wins. One that exists but fails to load does not end the search.
      bool loaded = false;
      for (int i = 0; i <= 9 && !loaded; ++i) {
        const std::string variant = Name + "." + std::to_string(i);
        if (IsFile(variant)) loaded = LoadDll(DllHandle, variant);
      }
      if (!loaded) return -2;
    }
    PrtWrite("GetProc...");
    // Entry points are bound again on every Open, so a stale binding from an
    // earlier attempt never survives a failed lookup.
    FMorphOpen = reinterpret_cast<TPelgorOpenProcedure>(::dlsym(DllHandle, kOpenMorphName));
    if (FMorphOpen == nullptr) return -3;
    FMorphClose = reinterpret_cast<TPelgorCloseProcedure>(::dlsym(DllHandle, kCloseMorphName));
    if (FMorphClose == nullptr) return -4;
    FMorph = reinterpret_cast<TPelgorProcProcedure>(::dlsym(DllHandle, kProcessMorphName));
    if (FMorph == nullptr) return -8;
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t TPelgorDic::MorphDictOpen() {
  if (FMorphOpen == nullptr) return -1;
  V = FMorphOpen(VocsPath_.c_str());
  return V != nullptr ? 0 : -1;
}

// V is cleared even when the engine's close function throws, so the object counts as closed and
// the handle is not passed on a second time.
bool TPelgorDic::MorphDictClose() {
  try {
    if (FMorphClose != nullptr && V != nullptr) FMorphClose(V);
    V = nullptr;
    return true;
  } catch (...) {
    V = nullptr;
    return false;
  }
}

int32_t TPelgorDic::Open() {
  if (ViewIsOpen()) {
    PrtAdd(Msg("Pelgor allready open.", "Словари морфологии уже загружены."));
    return -1;
  }
  PrtWrite(Msg("Pelgor DLL init...", "Загрузка библиотеки морфологии..."));
  int32_t status = MorphDllProcInit(Path_);
  if (status != 0) {
    PrtAdd(Msg("Init ERROR!", "Ошибка загрузки библиотеки морфологии!"));
    return status;
  }
  PrtAdd("Ok.");
  PrtWrite(Msg("Pelgor open vocs...", "Открытие словарей морфологии..."));
  status = MorphDictOpen();
  PrtAdd(status == 0 ? "Ok." : Msg("Open ERROR!", "Ошибка открытия словарей морфологии!"));
  return status;
}

// The engine handle must be closed before the library is unloaded, because FMorphClose points into
// the library. The function pointers are nulled afterwards, since they would refer to unmapped
// code.
void TPelgorDic::Close() {
  (void)MorphDictClose();
  UnloadDll(DllHandle);
  FMorph = nullptr;
  FMorphOpen = nullptr;
  FMorphClose = nullptr;
  PrtAdd(Msg("Pelgor free memory.", "Память морфологии освобождена."));
}

// On the early return *StsRes is not written, so the caller must set it beforehand, as
// MorphPLMSLProc does.
const char* TPelgorDic::MorphPChrProc(const char* ProcPChr, char** StsRes) {
  if (!ViewIsOpen()) (void)Open();
  if (!ViewIsOpen() || FMorph == nullptr) {
    PrtAdd(Cp("!!!Error! Словари закрыты и не могут быть запущены!"));
    return nullptr;
  }
  char* result = nullptr;
  int32_t plm_len = 0;
  int32_t sts_len = 0;
  // The length comes from strlen, so the text ends at its first zero byte; a null pointer is
  // processed as empty text.
  const auto in_len = static_cast<int32_t>(ProcPChr != nullptr ? std::strlen(ProcPChr) : 0);
  FMorph(V, ProcPChr != nullptr ? ProcPChr : "", in_len, &result, &plm_len, StsRes, &sts_len);
  if (result == nullptr) {
    if (FFlavor == Flavor::kPipeline) {
      PrtAdd("Morph process Error!");
      PrtAdd(ProcPChr != nullptr ? ProcPChr : "");
      return nullptr;
    }
    PrtWrite("Morph Error!");
    return nullptr;
  }
  return result;
}

int32_t TPelgorDic::MorphPLMSLProc(const TStringList* HTMSL, TStringList* PLMSL, TStringList* STSSL,
                                   TStringList* /*REFSL*/) {
  try {
    std::string text;
    if (HTMSL != nullptr) {
      for (int i = 0; i < HTMSL->Count(); ++i) {
        if (i > 0) text += HTMSL->LineBreak();
        text += HTMSL->Strings(i);
      }
    }
    char* sts = nullptr;
    const char* plm = MorphPChrProc(text.c_str(), &sts);
    if (plm == nullptr) return -3;
    if (PLMSL != nullptr) PLMSL->SetText(plm);
    // STSSL keeps its former content when no sentence table comes back, and the call still returns
    // 0.
    if (STSSL != nullptr && sts != nullptr) STSSL->SetText(sts);
    return 0;
  } catch (...) {
    return -1;
  }
}

TMorphSLProc TPelgorDic::AsCallback() {
  return [this](const TStringList* HTMSL, TStringList* PLMSL, TStringList* STSSL,
                TStringList* REFSL) { return MorphPLMSLProc(HTMSL, PLMSL, STSSL, REFSL); };
}

}  // namespace core
