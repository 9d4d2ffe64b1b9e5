#include "thematic/res_polysemy.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>

#include "core/com_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"

namespace thematic {

namespace {

struct StreamRelease {
  void operator()(IStream* s) const {
    if (s != nullptr) s->lpVtbl->Release(s);
  }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

}  // namespace

TOutResPolysemy::TOutResPolysemy(std::string IniPath, std::string DllPath, std::string DicPath) {
  for (std::string* p : {&IniPath, &DllPath, &DicPath})
    std::replace(p->begin(), p->end(), '\\', '/');
  FLibHandle = ::dlopen(DllPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FLibHandle == nullptr)
    throw core::Exception(core::Cp("Ошибка подключения DLL разрешения многозначности!"));
  FResolvePolysemy = reinterpret_cast<ResolveFn>(::dlsym(FLibHandle, "ResolvePolysemy"));
  FInit = reinterpret_cast<InitFn>(::dlsym(FLibHandle, "Init"));
  FUnInit = reinterpret_cast<UnInitFn>(::dlsym(FLibHandle, "UnInit"));
  if (FResolvePolysemy == nullptr || FInit == nullptr || FUnInit == nullptr) {
    ::dlclose(FLibHandle);
    throw core::Exception(core::Cp("Ошибка подключения функций DLL разрешения многозначности!"));
  }
  if (FInit(IniPath.c_str(), DicPath.c_str()) != 0) {
    ::dlclose(FLibHandle);
    throw core::Exception(core::Cp("Ошибка инициализации словарей DLL разрешения многозначности!"));
  }
}

TOutResPolysemy::~TOutResPolysemy() {
  FUnInit();
  ::dlclose(FLibHandle);
}

std::string TOutResPolysemy::Resolve(const std::string& Request, int32_t* result) const {
  StreamPtr in(com_memory_stream_create(Request.data(), Request.size()));
  StreamPtr out(com_memory_stream_create(nullptr, 0));
  if (!in || !out) throw core::Exception("Out of memory for the polysemy streams");
  const int32_t r = FResolvePolysemy(in.get(), out.get());
  if (result != nullptr) *result = r;
  const void* data = nullptr;
  uint64_t size = 0;
  com_memory_stream_data(out.get(), &data, &size);
  return size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

}  // namespace thematic
