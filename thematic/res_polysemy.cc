/*
 * Loads an outside shared library with dlopen, binds its exports and passes requests through them.
 * The constructor resolves the path and then, under the registry mutex, either joins an existing
 * entry or loads, binds and initialises a new one. The destructor takes the same mutex and tears
 * the library down when the last binding goes. Resolve takes just the entry's CallMutex, so
 * requests to different libraries can run side by side. Where both mutexes are needed, the
 * registry's is taken first.
 */
#include "thematic/res_polysemy.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/com_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"

namespace thematic {

struct TOutResPolysemy::TLoaded {
  using InitFn = int32_t (*)(const char*, const char*);
  using UnInitFn = void (*)();
  using ResolveFn = int32_t (*)(IStream*, IStream*);

  std::string RealPath;
  std::string IniPath, DicPath;
  void* FLibHandle = nullptr;
  InitFn FInit = nullptr;
  UnInitFn FUnInit = nullptr;
  ResolveFn FResolvePolysemy = nullptr;
  // Guarded by RegistryMutex, not CallMutex. The shared_ptr count cannot stand in for it, because
  // the registry holds a reference of its own.
  int32_t Bindings = 0;
  std::mutex CallMutex;
};

namespace {

struct StreamRelease {
  void operator()(IStream* s) const {
    if (s != nullptr) s->lpVtbl->Release(s);
  }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

// Loaded libraries by real path; a binding holds its entry's count.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::shared_ptr<TOutResPolysemy::TLoaded>>& Registry() {
  static std::map<std::string, std::shared_ptr<TOutResPolysemy::TLoaded>> r;
  return r;
}

}  // namespace

TOutResPolysemy::TOutResPolysemy(std::string IniPath, std::string DllPath, std::string DicPath) {
  for (std::string* p : {&IniPath, &DllPath, &DicPath})
    std::replace(p->begin(), p->end(), '\\', '/');
  // Only an explicit file is loaded: a bare name would send dlopen through
  // the library search path.
  char real[PATH_MAX];
  struct stat st;
  // Resolving links and relative parts gives two spellings of one file the same registry key. A
  // directory passes realpath, hence the regular-file test.
  if (::realpath(DllPath.c_str(), real) == nullptr || ::stat(real, &st) != 0 ||
      !S_ISREG(st.st_mode))
    throw core::Exception(core::Cp("Ошибка подключения DLL разрешения многозначности!"));
  // Held through dlopen and Init: a second binding to the same file waits here and then finds the
  // finished entry instead of loading again.
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  if (auto it = registry.find(real); it != registry.end()) {
    if (it->second->IniPath != IniPath || it->second->DicPath != DicPath)
      throw core::Exception(
          core::Cp("Ошибка инициализации словарей DLL разрешения многозначности!"));
    ++it->second->Bindings;
    FLib = it->second;
    return;
  }
  auto lib = std::make_shared<TLoaded>();
  lib->RealPath = real;
  lib->IniPath = IniPath;
  lib->DicPath = DicPath;
  // RTLD_NOW makes unresolved functions fail here rather than in the middle of a later call;
  // RTLD_LOCAL keeps the library's symbols out of the lookup of others.
  lib->FLibHandle = ::dlopen(real, RTLD_NOW | RTLD_LOCAL);
  if (lib->FLibHandle == nullptr)
    throw core::Exception(core::Cp("Ошибка подключения DLL разрешения многозначности!"));
  lib->FResolvePolysemy =
      reinterpret_cast<TLoaded::ResolveFn>(::dlsym(lib->FLibHandle, "ResolvePolysemy"));
  lib->FInit = reinterpret_cast<TLoaded::InitFn>(::dlsym(lib->FLibHandle, "Init"));
  lib->FUnInit = reinterpret_cast<TLoaded::UnInitFn>(::dlsym(lib->FLibHandle, "UnInit"));
  if (lib->FResolvePolysemy == nullptr || lib->FInit == nullptr || lib->FUnInit == nullptr) {
    ::dlclose(lib->FLibHandle);
    throw core::Exception(core::Cp("Ошибка подключения функций DLL разрешения многозначности!"));
  }
  if (lib->FInit(IniPath.c_str(), DicPath.c_str()) != 0) {
    ::dlclose(lib->FLibHandle);
    throw core::Exception(core::Cp("Ошибка инициализации словарей DLL разрешения многозначности!"));
  }
  // Registered only after Init has answered 0, so a failed attempt leaves no entry and a later one
  // starts afresh.
  lib->Bindings = 1;
  registry.emplace(lib->RealPath, lib);
  FLib = std::move(lib);
}

TOutResPolysemy::~TOutResPolysemy() {
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  if (--FLib->Bindings > 0) return;
  {
    const std::lock_guard<std::mutex> call(FLib->CallMutex);
    FLib->FUnInit();
    ::dlclose(FLib->FLibHandle);
  }
  // FLib still owns the entry, so RealPath stays valid while the registry drops its reference.
  Registry().erase(FLib->RealPath);
}

std::string TOutResPolysemy::Resolve(const std::string& Request, int32_t* result) const {
  StreamPtr in(com_memory_stream_create(Request.data(), Request.size()));
  StreamPtr out(com_memory_stream_create(nullptr, 0));
  if (!in || !out) throw core::Exception("Out of memory for the polysemy streams");
  int32_t r = 0;
  {
    const std::lock_guard<std::mutex> call(FLib->CallMutex);
    r = FLib->FResolvePolysemy(in.get(), out.get());
  }
  if (result != nullptr) *result = r;
  const void* data = nullptr;
  uint64_t size = 0;
  com_memory_stream_data(out.get(), &data, &size);
  // An empty response is built without touching data, which may still be null.
  return size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

}  // namespace thematic
