// TOutResPolysemy: the binding to the outside polysemy library a
// configuration names. Bindings of one library file (by its real path)
// share one loaded copy kept in a process-wide registry with a reference
// count: the first binding loads it, binds its three exports (Init,
// ResolvePolysemy, UnInit) and calls Init; the last one to go calls UnInit
// and unloads it. The library keeps one resolver per process, so a second
// binding with other settings or dictionary is refused. A failed
// construction raises and leaves nothing loaded by it.
//
// Resolve passes one request and gets one response, both as memory streams
// seen by the library as COM-style IStreams it does not own. Calls into one
// library are serialised; the binding is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace thematic {

class TOutResPolysemy {
 public:
  // Paths with '\' are taken with '/'. DllPath must name a regular file.
  // Raises core::Exception with "Ошибка подключения DLL разрешения
  // многозначности!" (no such file, or it does not load), "Ошибка
  // подключения функций DLL разрешения многозначности!" (an export is
  // missing) or "Ошибка инициализации словарей DLL разрешения
  // многозначности!" (Init answered other than 0, or the library is bound
  // already with other settings or dictionary).
  TOutResPolysemy(std::string IniPath, std::string DllPath, std::string DicPath);
  ~TOutResPolysemy();
  TOutResPolysemy(const TOutResPolysemy&) = delete;
  TOutResPolysemy& operator=(const TOutResPolysemy&) = delete;

  // The response bytes the library wrote for the request bytes; result is
  // what ResolvePolysemy answered (callers ignore it). Raises
  // core::Exception when a stream cannot be made.
  std::string Resolve(const std::string& Request, int32_t* result = nullptr) const;

  struct TLoaded;

 private:
  std::shared_ptr<TLoaded> FLib;
};

}  // namespace thematic
