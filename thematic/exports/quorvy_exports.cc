// The exports of libquorvy.so. Every export catches everything and answers
// with its failure value; none runs before an object exists (no-op or -1).
// The plain family shares one process-wide object under one mutex; the _Ptr
// family locks the handle's own mutex.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/file_util.h"
#include "core/quorvy_api.h"
#include "thematic/quorvy.h"

namespace {

using thematic::TQuorvy;

std::mutex g_mutex;
std::unique_ptr<TQuorvy> GlobalQuorvy;  // guarded by g_mutex
// Outlives the object: CloseQuorvy leaves both saved paths in place, and Finish empties them.
std::string SavedVocsDir;               // guarded by g_mutex
std::string SavedIniFile;               // guarded by g_mutex

// A C caller may pass null for a text; building a std::string from a null pointer is undefined, so
// null is read as empty.
std::string Text(const char* p) { return p == nullptr ? std::string() : std::string(p); }

// The open type of the client, turned into the vocabulary type; -1 when
// it is none of the three.
int32_t VocsTypeOf(int32_t flag) {
  // Flags 1 and 2 change places: client flag 1 opens vocabulary type 2, and flag 2 opens type 1.
  switch (flag) {
    case 0:
      return 0;
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return -1;
  }
}

// An exception must not leave an extern "C" function into a C caller, so it ends here as the
// failure value. A lock_guard inside fn is released during unwinding, before that value is
// returned. R is named at the call because the failure value and the lambda's result must both
// convert to it.
template <class R, class Fn>
R Guard(R failure, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return failure;
  }
}

// For exports without a result: the exception is dropped and the caller gets no sign of it.
template <class Fn>
void GuardVoid(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

// The caller must hold g_mutex, which is not recursive, so this must not lock it again. Returns 0
// for a new object, 1 when one is already open, -2 for an unknown flag and -1 when construction
// throws. The open object is tested first, so in that case the arguments are not looked at, not
// even a bad flag.
int32_t InitLocked(const char* dir, const char* ini, int32_t flag) {
  if (GlobalQuorvy) return 1;
  const int32_t type = VocsTypeOf(flag);
  if (type < 0) return -2;
  try {
    GlobalQuorvy = std::make_unique<TQuorvy>(Text(dir), type, Text(ini));
  } catch (...) {
    GlobalQuorvy.reset();
    return -1;
  }
  return 0;
}

// The common tail of LoadLst and LoadIni.
int32_t InitFromSaved(int32_t result) {
  // An object is built only once both paths are known and still exist. The first of LoadLst and
  // LoadIni therefore just hands back its own result, and the second opens the object with flag 0
  // and returns what InitLocked says.
  if (!SavedVocsDir.empty() && !SavedIniFile.empty() &&
      std::filesystem::is_directory(SavedVocsDir) && std::filesystem::is_regular_file(SavedIniFile))
    return InitLocked(SavedVocsDir.c_str(), SavedIniFile.c_str(), 0);
  return result;
}

// The caller holds the lock that belongs to q. A null input is refused with -2 before the
// configuration name is stored, because a null stream is what ProcPartQuorvy passes to Process on
// purpose. A null conf keeps the name set by an earlier call, since FConfigName stays in the
// object between calls.
int32_t ProcOn(TQuorvy& q, IStream* in, IStream* out, IStream* pd1, IStream* pod, IStream* rel,
               IStream* dis, IStream* ald, const char* conf) {
  if (in == nullptr) return -2;
  return Guard<int32_t>(-3, [&] {
    if (conf != nullptr) q.FConfigName = conf;
    return q.Process(in, out, pd1, pod, rel, dis, ald, 0, -1);
  });
}

}  // namespace

extern "C" {

// An object that is already open is kept and the answer is 1; to switch vocabularies, call
// CloseQuorvy first.
__attribute__((visibility("default"))) int32_t InitQuorvy(const char* VocsDirOrAliase,
                                                          const char* IniFN,
                                                          int32_t TypeOpenVocsFlag) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    return InitLocked(VocsDirOrAliase, IniFN, TypeOpenVocsFlag);
  });
}

// The caller owns the returned object and must give it to CloseQuorvy_Ptr exactly once. Neither
// the global object nor g_mutex is involved. Null stands both for an unknown flag and for a
// constructor that threw.
__attribute__((visibility("default"))) void* InitQuorvy_Ptr(const char* VocsDirOrAliase,
                                                            const char* IniFN,
                                                            int32_t TypeOpenVocsFlag) {
  // The lambda spells out void* because its returns, nullptr and TQuorvy*, would otherwise deduce
  // different types.
  return Guard<void*>(nullptr, [&]() -> void* {
    const int32_t type = VocsTypeOf(TypeOpenVocsFlag);
    if (type < 0) return nullptr;
    return new TQuorvy(Text(VocsDirOrAliase), type, Text(IniFN));
  });
}

// Does nothing when no object is open. The saved paths remain, so a later LoadLst or LoadIni can
// open a new object from them.
__attribute__((visibility("default"))) void CloseQuorvy() {
  GuardVoid([] {
    std::lock_guard lock(g_mutex);
    GlobalQuorvy.reset();
  });
}

// The mutex is part of the object being deleted, so it cannot guard the deletion: every other call
// on this handle must have ended first. A null handle is harmless, as delete ignores it.
__attribute__((visibility("default"))) void CloseQuorvy_Ptr(void* Handle) {
  GuardVoid([&] { delete static_cast<TQuorvy*>(Handle); });
}

__attribute__((visibility("default"))) int32_t LoadLst(const char* IniFN) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    // The old object goes before the path is examined; if it stayed, InitLocked would find it,
    // return 1 and never open the new folder.
    GlobalQuorvy.reset();
    const std::string name = Text(IniFN);
    const std::string folder = core::ExtractFilePath(name);
    int32_t result = 0;
    // The whole name is tried as a folder first, and only then its folder part. With
    // "/voc/ru/a.lst" the folder "/voc/ru" is saved, and the file itself need not exist.
    if (!name.empty() && std::filesystem::is_directory(name)) {
      SavedVocsDir = name;
    } else if (!folder.empty() && std::filesystem::is_directory(folder)) {
      // One trailing slash is cut, so "/voc/" is saved as "/voc"; the size test keeps the root "/"
      // from becoming empty.
      SavedVocsDir =
          folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    } else if (folder.empty()) {
      // A bare file name has no folder part and stands for the working directory, stored as the
      // path it has now, so a later change of directory does not move it.
      SavedVocsDir = std::filesystem::current_path().string();
    } else {
      // The folder part names no existing directory, so SavedVocsDir keeps its earlier value.
      result = -1;
    }
    return InitFromSaved(result);
  });
}

__attribute__((visibility("default"))) int32_t LoadIni(const char* IniFN) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    GlobalQuorvy.reset();
    const std::string name = Text(IniFN);
    int32_t result = -1;
    // Unlike LoadLst, this takes nothing but an existing regular file; for any other name
    // SavedIniFile stays as it was and the result starts as -1.
    if (!name.empty() && std::filesystem::is_regular_file(name)) {
      SavedIniFile = name;
      result = 0;
    }
    return InitFromSaved(result);
  });
}

// Goes further than CloseQuorvy by forgetting both paths, so LoadLst and LoadIni must both succeed
// again before either opens an object.
__attribute__((visibility("default"))) void Finish() {
  GuardVoid([] {
    std::lock_guard lock(g_mutex);
    GlobalQuorvy.reset();
    SavedIniFile.clear();
    SavedVocsDir.clear();
  });
}

// Answers -1 without an object, -2 for a null input and -3 after an exception; otherwise the
// result is that of Process. The lock is held for the whole run, so other plain exports wait until
// it ends.
__attribute__((visibility("default"))) int32_t ProcQuorvy(IStream* InputPLM, IStream* OutFile,
                                                          IStream* Pd1File, IStream* PodFile,
                                                          IStream* RelFile, IStream* DisFile,
                                                          IStream* AldFile,
                                                          const char* IniConfName) {
  return Guard<int32_t>(-3, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    return ProcOn(*GlobalQuorvy, InputPLM, OutFile, Pd1File, PodFile, RelFile, DisFile, AldFile,
                  IniConfName);
  });
}

__attribute__((visibility("default"))) int32_t ProcQuorvy_Ptr(void* Handle, IStream* InputPLM,
                                                              IStream* OutFile, IStream* Pd1File,
                                                              IStream* PodFile, IStream* RelFile,
                                                              IStream* DisFile, IStream* AldFile,
                                                              const char* IniConfName) {
  return Guard<int32_t>(-3, [&] {
    // Null has to be tested before locking, because the mutex is reached through the handle. Any
    // other value must come from InitQuorvy_Ptr and not be closed yet, since the cast cannot check
    // it.
    if (Handle == nullptr) return -1;
    TQuorvy& q = *static_cast<TQuorvy*>(Handle);
    std::lock_guard lock(q.Mutex);
    return ProcOn(q, InputPLM, OutFile, Pd1File, PodFile, RelFile, DisFile, AldFile, IniConfName);
  });
}

// Passes no input stream, only the positions BegPos and EndPos as given. As in ProcOn, a null
// IniConfName leaves the stored configuration name alone.
__attribute__((visibility("default"))) int32_t ProcPartQuorvy(IStream* OutFile, IStream* Pd1File,
                                                              IStream* PodFile, IStream* RelFile,
                                                              IStream* DisFile, IStream* AldFile,
                                                              int32_t BegPos, int32_t EndPos,
                                                              const char* IniConfName) {
  return Guard<int32_t>(-3, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    if (IniConfName != nullptr) GlobalQuorvy->FConfigName = IniConfName;
    return GlobalQuorvy->Process(nullptr, OutFile, Pd1File, PodFile, RelFile, DisFile, AldFile,
                                 BegPos, EndPos);
  });
}

__attribute__((visibility("default"))) void ClearQuorvy() {
  GuardVoid([] {
    std::lock_guard lock(g_mutex);
    if (GlobalQuorvy) GlobalQuorvy->Clear();
  });
}

__attribute__((visibility("default"))) int32_t ReloadIniQuorvy() {
  return Guard<int32_t>(-1, [] {
    std::lock_guard lock(g_mutex);
    // -1 is returned without an object and also after an exception, so on its own it does not tell
    // the two apart.
    return GlobalQuorvy ? GlobalQuorvy->ReloadIni() : -1;
  });
}

// The answer is 0 in every case, with no object or after an exception as well, so the caller must
// look at the stream to learn whether anything was written.
__attribute__((visibility("default"))) int32_t GetQuorvyRes(IStream* CIFFile) {
  return Guard<int32_t>(0, [&] {
    std::lock_guard lock(g_mutex);
    if (GlobalQuorvy) GlobalQuorvy->WriteCIF(CIFFile);
    return 0;
  });
}

__attribute__((visibility("default"))) int32_t GetQuorvyRes_Ptr(void* Handle, IStream* CIFFile) {
  return Guard<int32_t>(0, [&] {
    if (Handle == nullptr) return 0;
    TQuorvy& q = *static_cast<TQuorvy*>(Handle);
    std::lock_guard lock(q.Mutex);
    q.WriteCIF(CIFFile);
    return 0;
  });
}

// Here the two failures differ: -1 means no object is open, -99 that an exception was caught.
__attribute__((visibility("default"))) int32_t Entry(const char* Value, const char* FN) {
  return Guard<int32_t>(-99, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    GlobalQuorvy->Entry(Text(Value), Text(FN));
    return 0;
  });
}

__attribute__((visibility("default"))) int32_t AddConcept(const char* IniConfName, int32_t ConcId,
                                                          const char* ConcStr,
                                                          const char* ConcEngStr,
                                                          const char* ConcRel, int32_t ConcDom) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    return GlobalQuorvy->AddConcept(Text(IniConfName), ConcId, Text(ConcStr), Text(ConcEngStr),
                                    Text(ConcRel), ConcDom);
  });
}

__attribute__((visibility("default"))) int32_t AddRel(const char* IniConfName, int32_t ConcId,
                                                      const char* ConcRel) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    return GlobalQuorvy->AddRel(Text(IniConfName), ConcId, Text(ConcRel));
  });
}

// Ambig crosses the C boundary as a byte, and any non-zero value counts as true.
__attribute__((visibility("default"))) int32_t AddTextEntry(const char* IniConfName, int32_t TEId,
                                                            int32_t Freq, const char* LEStr,
                                                            const char* ConcIds, uint8_t Ambig) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    return GlobalQuorvy->AddTextEntry(Text(IniConfName), TEId, Freq, Text(LEStr), Text(ConcIds),
                                      Ambig != 0);
  });
}

// Saving holds the same mutex as AddConcept, AddRel and AddTextEntry, so none of these can change
// the shared object halfway through.
__attribute__((visibility("default"))) int32_t SaveVocs(const char* IniConfName) {
  return Guard<int32_t>(-1, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return -1;
    return GlobalQuorvy->SaveVocs(Text(IniConfName));
  });
}

// The third parameter is unnamed and ignored; it only keeps its place in the argument list. Unlike
// the editing exports, the query exports from here on answer 0, not -1, without an object or after
// an exception.
__attribute__((visibility("default"))) int32_t GetTEInfo(const char* IniConfName, int32_t TEId,
                                                         const char*, IStream* ResStream) {
  return Guard<int32_t>(0, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return 0;
    return GlobalQuorvy->GetTEInfo(Text(IniConfName), TEId, ResStream);
  });
}

__attribute__((visibility("default"))) int32_t GetConcInfo(const char* IniConfName, int32_t ConcId,
                                                           const char* ConcName,
                                                           IStream* ResStream) {
  return Guard<int32_t>(0, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return 0;
    return GlobalQuorvy->GetConcInfo(Text(IniConfName), ConcId, Text(ConcName), ResStream);
  });
}

__attribute__((visibility("default"))) int32_t GetConcTreeDown(const char* IniConfName,
                                                               int32_t ConcId, const char* ConcName,
                                                               IStream* ResStream) {
  return Guard<int32_t>(0, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return 0;
    return GlobalQuorvy->GetConcTreeDown(Text(IniConfName), ConcId, Text(ConcName), ResStream);
  });
}

// Either text may be null and then arrives as an empty string; the stream pointer is passed on as
// it is.
__attribute__((visibility("default"))) int32_t GetRubricId(const char* IniConfName,
                                                           const char* SNumb, const char* Name,
                                                           IStream* ResStream) {
  return Guard<int32_t>(0, [&] {
    std::lock_guard lock(g_mutex);
    if (!GlobalQuorvy) return 0;
    return GlobalQuorvy->GetRubricId(Text(IniConfName), Text(SNumb), Text(Name), ResStream);
  });
}

}  // extern "C"
