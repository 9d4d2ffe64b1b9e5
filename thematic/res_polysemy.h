// TOutResPolysemy: the binding to the outside polysemy library a
// configuration names. The library is loaded by file name, its three
// exports (Init, ResolvePolysemy, UnInit) bound, and Init called once; the
// destructor calls UnInit and unloads it. A failed construction raises and
// leaves nothing loaded.
//
// Resolve passes one request and gets one response, both as memory streams
// seen by the library as COM-style IStreams it does not own. One call at a
// time per binding: the owning library object serialises its texts.
#pragma once

#include <cstdint>
#include <string>

#include "core/com_stream.h"

namespace thematic {

class TOutResPolysemy {
 public:
  // Paths with '\' are taken with '/'. Raises core::Exception with
  // "Ошибка подключения DLL разрешения многозначности!" (the library does
  // not load), "Ошибка подключения функций DLL разрешения многозначности!"
  // (an export is missing) or "Ошибка инициализации словарей DLL разрешения
  // многозначности!" (Init answered other than 0).
  TOutResPolysemy(std::string IniPath, std::string DllPath, std::string DicPath);
  ~TOutResPolysemy();
  TOutResPolysemy(const TOutResPolysemy&) = delete;
  TOutResPolysemy& operator=(const TOutResPolysemy&) = delete;

  // The response bytes the library wrote for the request bytes; result is
  // what ResolvePolysemy answered (callers ignore it). Raises
  // core::Exception when a stream cannot be made.
  std::string Resolve(const std::string& Request, int32_t* result = nullptr) const;

 private:
  using InitFn = int32_t (*)(const char*, const char*);
  using UnInitFn = void (*)();
  using ResolveFn = int32_t (*)(IStream*, IStream*);

  void* FLibHandle = nullptr;
  InitFn FInit = nullptr;
  UnInitFn FUnInit = nullptr;
  ResolveFn FResolvePolysemy = nullptr;
};

}  // namespace thematic
