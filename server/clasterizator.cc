/*
 * Loads a clustering library at run time, hands it text and returns its answer as the caller's own
 * string. The settings only fix the two paths; the library is loaded by Open or by the first
 * PChrProc that finds no instance. Public methods that touch the library take HClust and then rely
 * on the Locked methods, which expect it to be held already. The mutex is not recursive, so code
 * that holds it must call OpenLocked, not Open.
 */
#include "server/clasterizator.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "collection/settings_keys.h"
#include "core/errors.h"

namespace server {

namespace {

// Joined behind base_path unless it begins with two separators (a network
// share on the original platform): then empty.
std::string JoinBase(const std::string& base_path, const std::string& p) {
  if (p.size() >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\')) return {};
  // The separator is added only behind a non-empty base that lacks one: "/srv/app" and "lib" give
  // "/srv/app/lib". A single leading slash in p does not make it absolute; it is still joined
  // behind the base.
  const std::string sep = !base_path.empty() && base_path.back() != '/' ? "/" : "";
  return base_path + sep + p;
}

}  // namespace

TClasterizator::TClasterizator() = default;

TClasterizator::TClasterizator(const std::string& base_path, const std::string& dll_path,
                               const std::string& conf_path) {
  SetConfigParameters(base_path, dll_path, conf_path);
}

TClasterizator::TClasterizator(const std::string& base_path, const core::TStringList& conf_sl) {
  SetConfigParameters(base_path, collection::KeyValue(conf_sl, "ClasterizatorDll"),
                      collection::KeyValue(conf_sl, "ClasterizatorIni"));
}

TClasterizator::~TClasterizator() { Close(); }

void TClasterizator::SetConfigParameters(const std::string& base_path, const std::string& dll_path,
                                         const std::string& conf_path) {
  FPath = JoinBase(base_path, dll_path);
  FConfPath = JoinBase(base_path, conf_path);
  std::error_code ec;
  // The error_code form keeps a failed file check from raising. A path that is not a regular file
  // is cleared, and the library is then opened with an empty configuration path.
  if (!FConfPath.empty() && !std::filesystem::is_regular_file(FConfPath, ec)) FConfPath.clear();
}

int32_t TClasterizator::Open() {
  std::lock_guard<std::mutex> lock(HClust);
  return OpenLocked();
}

int32_t TClasterizator::OpenLocked() {
  if (V != nullptr) return -1;
  const std::string file = FPath + "/" + kClusterizatorLib;
  std::printf("Open clusterizator DLL %s...", file.c_str());
  std::error_code ec;
  // A handle left by an earlier attempt that ended with -4 or an exception is used again. RTLD_NOW
  // resolves the library's functions at load, so an unresolved one fails here and not in the
  // middle of a clustering call.
  if (DllHandle == nullptr && std::filesystem::is_regular_file(file, ec))
    DllHandle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (DllHandle == nullptr) {
    std::printf("Error!\n");
    std::fflush(stdout);
    return -1;
  }
  std::printf("Ok\n");
  FOpen = reinterpret_cast<OpenFn>(::dlsym(DllHandle, "_OpenClusterizator"));
  if (FOpen == nullptr) {
    const char* err = ::dlerror();
    std::printf("Error: %s\n", err ? err : "_OpenClusterizator not found");
  }
  FClose = reinterpret_cast<CloseFn>(::dlsym(DllHandle, "_CloseClusterizator"));
  FBld = reinterpret_cast<BuildFn>(::dlsym(DllHandle, "_BuildFirstClusters"));
  FBldAgg = reinterpret_cast<BuildFn>(::dlsym(DllHandle, "_BuildAgglomerativeClusters"));
  FClear = reinterpret_cast<ClearFn>(::dlsym(DllHandle, "_ClearBuffer"));
  std::fflush(stdout);
  // V is set only after this check, so a non-null V implies that all five pointers are set;
  // PChrProc calls through them on that ground.
  if (!FOpen || !FClose || !FBld || !FBldAgg || !FClear) return -4;
  V = FOpen(FConfPath.c_str());
  if (V == nullptr) throw core::Exception("Error clusterization init!");
  return 0;
}

void TClasterizator::Close() {
  std::lock_guard<std::mutex> lock(HClust);
  CloseLocked();
}

void TClasterizator::CloseLocked() {
  // The instance must be closed before dlclose, because FClose points into the library's code.
  if (V != nullptr && FClose != nullptr) FClose(V);
  V = nullptr;
  if (DllHandle != nullptr) ::dlclose(DllHandle);
  DllHandle = nullptr;
  FOpen = nullptr;
  FClose = nullptr;
  FBld = FBldAgg = nullptr;
  FClear = nullptr;
}

bool TClasterizator::ViewIsOpen() {
  std::lock_guard<std::mutex> lock(HClust);
  return V != nullptr;
}

std::optional<std::string> TClasterizator::PChrProc(const std::string& text, int32_t bld_type) {
  std::lock_guard<std::mutex> lock(HClust);
  try {
    // The return code is not needed: any failed open leaves V null, which is tested below.
    if (V == nullptr) OpenLocked();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (V == nullptr) return std::nullopt;
  uint32_t out_len = 0;
  const char* r = (bld_type == 2 ? FBldAgg : FBld)(V, &out_len, text.c_str(),
                                                   static_cast<uint32_t>(text.size()));
  if (r == nullptr) return std::nullopt;
  // Copied before anyone else may call the library, then the buffer freed.
  std::string copy(r);
  FClear(V);
  return copy;
}

int32_t TClasterizator::SlProc(const core::TStringList& in_sl, core::TStringList* out_sl,
                               int32_t bld_type) {
  try {
    // PChrProc takes the lock itself, so it must not be held here. It also turns an exception from
    // opening into an empty result, so a failed open gives -3 and not -1, and out_sl keeps its old
    // lines.
    std::optional<std::string> r = PChrProc(in_sl.Text(), bld_type);
    if (!r) return -3;
    if (out_sl != nullptr) out_sl->SetText(*r);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

void TClasterizator::ClearProc() {
  std::lock_guard<std::mutex> lock(HClust);
  if (V != nullptr && FClear != nullptr) FClear(V);
}

}  // namespace server
