// TClasterizator: the server's binding of the n-gram clustering library
// "clusterizator.so", loaded by file name from the folder its settings name.
// Its five entry points are bound by name (a missing one fails the open,
// nothing is ever called through a null pointer); one instance serves the
// whole server. The library's result lives in the instance's own buffer
// until the next call, so every call - open, build, copy of the result,
// clearing - runs under one mutex, and the caller gets its own copy.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/string_list.h"

namespace server {

inline constexpr char kClusterizatorLib[] = "clusterizator.so";

class TClasterizator {
 public:
  TClasterizator();
  // base_path + "/" + dll_path is the library folder, base_path + "/" +
  // conf_path the configuration file (empty when it does not exist).
  TClasterizator(const std::string& base_path, const std::string& dll_path,
                 const std::string& conf_path);
  // Keys ClasterizatorDll and ClasterizatorIni of conf_sl.
  TClasterizator(const std::string& base_path, const core::TStringList& conf_sl);
  ~TClasterizator();
  TClasterizator(const TClasterizator&) = delete;
  TClasterizator& operator=(const TClasterizator&) = delete;

  void SetConfigParameters(const std::string& base_path, const std::string& dll_path,
                           const std::string& conf_path);
  // 0 when opened; -1 when already open or the library cannot be loaded; -4
  // when an entry point is missing. Raises core::Exception("Error
  // clusterization init!") when the library gives no instance.
  int32_t Open();
  void Close();
  bool ViewIsOpen();
  // One clustering call (bld_type 2: agglomerative, else first clusters);
  // nothing when the library is not open or gives no result.
  std::optional<std::string> PChrProc(const std::string& text, int32_t bld_type);
  // The lines of in_sl clustered into out_sl: 0, -3 without a result, -1 on
  // an error.
  int32_t SlProc(const core::TStringList& in_sl, core::TStringList* out_sl, int32_t bld_type);
  void ClearProc();

  const std::string& Path() const { return FPath; }
  const std::string& ConfPath() const { return FConfPath; }

 private:
  using OpenFn = void* (*)(const char*);
  using CloseFn = void (*)(void*);
  using BuildFn = const char* (*)(void*, uint32_t*, const char*, uint32_t);
  using ClearFn = void (*)(void*);
  int32_t OpenLocked();
  void CloseLocked();

  std::mutex HClust;
  std::string FPath, FConfPath;
  void* V = nullptr;          // guarded by HClust
  void* DllHandle = nullptr;  // guarded by HClust
  OpenFn FOpen = nullptr;
  CloseFn FClose = nullptr;
  BuildFn FBld = nullptr, FBldAgg = nullptr;
  ClearFn FClear = nullptr;
};

}  // namespace server
