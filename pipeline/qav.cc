/*
 * Opens the fact library and passes documents to it. Both constructors turn configured folders
 * into paths, then share one open step that loads the library, looks up its functions and opens
 * the vocabularies. The resulting Dic_ goes into each document call, and a null Dic_ after that
 * step means a failed open. The same closing routine serves the destructor and the failed open.
 */
#include "pipeline/qav.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>

#include "core/com_memory.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "facts/qav_api.h"

namespace pipeline {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

TQAV::TQAV(const std::string& BasePath, const std::string& DllPathDir,
           const std::string& DicPathDir, std::ostream* Out)
    : Out_(Out != nullptr ? Out : &std::cout) {
  *Out_ << "Open QAV Vocs..." << std::flush;
  SetConfigParameters(BasePath, DllPathDir, DicPathDir);
  Construct();
}

TQAV::TQAV(const std::string& BasePath, const core::TStringList* ConfSL, std::ostream* Out)
    : Out_(Out != nullptr ? Out : &std::cout) {
  *Out_ << "Open QAV Vocs..." << std::flush;
  if (ConfSL != nullptr)
    SetConfigParameters(BasePath, ConfSL->Values("QAV_DLLPath"), ConfSL->Values("QAV_DicPath"));
  Construct();
}

void TQAV::Construct() {
  // A missing vocabulary folder is a failed open: the library would start
  // without its lists and find nothing in any document.
  std::error_code ec;
  // The order matters: OpenVocs_ is null until DllProcInit has run, and && stops at the first
  // failure. With ec a bad path gives false instead of a filesystem exception.
  if (std::filesystem::is_directory(DicPath_, ec) && DllProcInit() == 0 && OpenVocs_ != nullptr)
    Dic_ = reinterpret_cast<TOpenVocs>(OpenVocs_)(DicPath_.c_str());
  if (Dic_ == nullptr) {
    *Out_ << "Error!\n"
          << "Error open QAV vocs!!!\n"
          << std::flush;
    // No destructor runs for an object whose constructor throws, so the library must be released
    // here.
    Destroy();
    throw core::Exception("Error open QAV vocs!!!");
  }
  *Out_ << "OK\n" << std::flush;
}

TQAV::~TQAV() { Destroy(); }

void TQAV::Destroy() {
  *Out_ << "Qav close vocs...\n" << std::flush;
  DllPath_.clear();
  // CloseVocs_ points into the library, so this call must come before dlclose. The null tests
  // allow for an open that stopped halfway.
  if (CloseVocs_ != nullptr && Dic_ != nullptr) reinterpret_cast<TCloseVocs>(CloseVocs_)(Dic_);
  Dic_ = nullptr;
  if (DllHandle_ != nullptr) ::dlclose(DllHandle_);
  DllHandle_ = nullptr;
  OpenVocs_ = CloseVocs_ = ProcQAV_NDX_ = ProcSMT_NDX_ = ProcQAV_XML_ = nullptr;
  *Out_ << "OK\n" << std::flush;
}

void TQAV::SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir,
                               const std::string& DicPathDir) {
  const std::string sep = BasePath.empty() || BasePath.back() == '/' ? "" : "/";
  // With the base "/opt/app", "qav" becomes "/opt/app/qav", while "//srv/qav" is taken as it
  // stands. A single leading slash does not count as a share, so such a folder is still put under
  // the base.
  auto form = [&](const std::string& dir) {
    const bool share = dir.size() >= 2 && IsSep(dir[0]) && IsSep(dir[1]);
    return share ? dir : BasePath + sep + dir;
  };
  DllPath_ = form(DllPathDir);
  DicPath_ = form(DicPathDir);
}

// Returns 0 once the library is loaded, even if exports are missing: their pointers stay null, and
// Construct or the document calls test them before use.
int32_t TQAV::DllProcInit() {
  const std::string name = DllPath_ + "/libqav.so";
  if (!core::FileExists(name)) return -1;
  DllHandle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (DllHandle_ == nullptr) return -1;
  OpenVocs_ = ::dlsym(DllHandle_, "OpenVocs");
  CloseVocs_ = ::dlsym(DllHandle_, "CloseVocs");
  ProcQAV_NDX_ = ::dlsym(DllHandle_, "ProcQAV_NDX");
  ProcSMT_NDX_ = ::dlsym(DllHandle_, "ProcSMT_NDX");
  ProcQAV_XML_ = ::dlsym(DllHandle_, "ProcQAV_XML");
  return 0;
}

bool TQAV::ProcFile(const std::string& P, const std::string& Cif, double D, TFactTexts& Res,
                    int32_t* Status) {
  for (std::string& s : Res) s.clear();
  if (ProcQAV_NDX_ == nullptr) throw core::Exception("libqav.so lacks ProcQAV_NDX");
  // All slots start null, so a list the library does not set keeps the empty text given to it
  // above.
  const char* r[fkCount] = {};
  // The pointers follow the order of TFactKind; a new kind needs a change to the enum, this call
  // and the signature together.
  const int32_t status = reinterpret_cast<TProcQAV_NDX>(ProcQAV_NDX_)(
      Dic_, P.c_str(), Cif.c_str(), D, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7],
      &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]);
  if (Status != nullptr) *Status = status;
  // A failed call may leave the texts of the document before: none of them
  // is taken.
  if (status < 0) return false;
  for (int k = 0; k < fkCount; ++k)
    if (r[k] != nullptr) Res[k] = r[k];
  return true;
}

bool TQAV::ProcFileOnlySMT(const std::string& P, std::string& ResSMT, int32_t* Status) {
  ResSMT.clear();
  if (ProcSMT_NDX_ == nullptr) throw core::Exception("libqav.so lacks ProcSMT_NDX");
  const char* r = nullptr;
  const int32_t status = reinterpret_cast<TProcSMT_NDX>(ProcSMT_NDX_)(Dic_, P.c_str(), &r);
  if (Status != nullptr) *Status = status;
  if (status < 0) return false;
  if (r != nullptr) ResSMT = r;
  return true;
}

bool TQAV::ProcFile(const std::string& Htm, const std::string& P, const std::string& Cif, double D,
                    std::string& ResXML, int64_t QAVParams, int32_t* Status) {
  if (Status != nullptr) *Status = 0;
  // This comes before the export test, so an empty P returns false even when the export is
  // missing.
  if (P.empty()) return false;
  if (ProcQAV_XML_ == nullptr) throw core::Exception("libqav.so lacks ProcQAV_XML");
  const core::TComMemory plm(P), cif(Cif), htm(Htm), res;
  const int32_t status = reinterpret_cast<TProcQAV_XML>(ProcQAV_XML_)(
      Dic_, htm.get(), plm.get(), cif.get(), D, QAVParams, res.get());
  // ResXML is replaced whatever the answer; only the return value and Status tell a failure.
  ResXML = res.Data();
  if (Status != nullptr) *Status = status;
  return status >= 0;
}

}  // namespace pipeline
