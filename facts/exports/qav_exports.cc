// libqav.so: the five exports of the fact-extraction library. The result
// texts of the index-fragment calls are module-level, shared by every
// handle, and stay valid until the next call that rewrites them. Calls must
// not overlap (the host serialises them).
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <type_traits>

#include "core/c_boundary.h"
#include "core/com_stream.h"
#include "core/istream_adapter.h"
#include "core/string_list.h"
#include "facts/ndx_lists.h"
#include "facts/qav_api.h"
#include "facts/qav_info_proc.h"

namespace {

// Returned for a null handle, a null result stream or a failed XML run; success is 0.
constexpr int32_t kFailed = -1;

// The pointers given to the host point into these strings, so they must outlive the call. They do
// not belong to a handle, and CloseVocs leaves them valid.
facts::TNdxTexts& ResultTexts() {
  static facts::TNdxTexts texts;
  return texts;
}

// A string_view must not be built from a null pointer, so null becomes an empty text. Otherwise
// the text ends at its first zero byte.
std::string_view TextOf(const char* P) { return P == nullptr ? std::string_view() : P; }

// The whole stream from offset 0; a null stream reads as an empty one.
std::string ReadWhole(IStream* S) {
  if (S == nullptr) return {};
  core::TIStreamAdapter in(S);
  in.Seek(0, core::TSeekOrigin::soEnd);
  // The position after seeking to the end is the size in bytes.
  const int64_t size = in.Position();
  in.Seek(0, core::TSeekOrigin::soBeginning);
  std::string text(static_cast<size_t>(size), '\0');
  // The text is cut to the number of bytes really read, so a short read leaves no zero bytes at
  // the end.
  text.resize(static_cast<size_t>(in.ReadFully(text.data(), size)));
  return text;
}

}  // namespace

extern "C" {

// The host owns the returned handle and must give it back through CloseVocs. If the constructor
// throws a standard exception, its reason goes to standard output and the host gets null.
__attribute__((visibility("default"))) void* OpenVocs(const char* Dir) {
  return core::CallGuarded<void*>("OpenVocs", nullptr, [&]() -> void* {
    try {
      return new facts::TQAVInfoProc(std::string(TextOf(Dir)), true);
    } catch (const std::exception& e) {
      std::cout << "Error QAV-vocs open: " << e.what() << std::endl;
      return nullptr;
    }
  });
}

__attribute__((visibility("default"))) void CloseVocs(void* Dic) {
  // Deleting null does nothing, so the null handle of a failed OpenVocs may be passed. The cast
  // must name the very type OpenVocs created.
  core::CallGuardedVoid("CloseVocs", [&] { delete static_cast<facts::TQAVInfoProc*>(Dic); });
}

__attribute__((visibility("default"))) int32_t ProcQAV_NDX(
    void* Dic, const char* P, const char* CIF, double D, const char** ResFIO, const char** ResORG,
    const char** ResDSP, const char** ResPSS, const char** ResSGEO, const char** ResDate,
    const char** ResREG, const char** ResSMT, const char** ResDSPFIO, const char** ResFCT,
    const char** ResANL, const char** ResRFR, const char** ResCNT, const char** ResMRK,
    const char** ResSGN) {
  return core::CallGuarded<int32_t>("ProcQAV_NDX", kFailed, [&]() -> int32_t {
    if (Dic == nullptr) return kFailed;
    // The run fills a local set first: if it throws, the stored texts and the pointers from the
    // last call stay as they were.
    facts::TNdxTexts fresh;
    static_cast<facts::TQAVInfoProc*>(Dic)->ProcPLMNDX(TextOf(P), TextOf(CIF), D, fresh);
    facts::TNdxTexts& texts = ResultTexts();
    texts = std::move(fresh);
    // Position k here is paired with texts[k], so this order must follow the order of the lists in
    // TNdxTexts. The host may pass null for a list it does not want.
    const char** out[facts::kNdxListCount] = {ResFIO,  ResORG, ResDSP, ResPSS,    ResSGEO,
                                              ResDate, ResREG, ResSMT, ResDSPFIO, ResFCT,
                                              ResANL,  ResRFR, ResCNT, ResMRK,    ResSGN};
    for (int k = 0; k < facts::kNdxListCount; ++k)
      if (out[k] != nullptr) *out[k] = texts[k].c_str();
    return 0;
  });
}

__attribute__((visibility("default"))) int32_t ProcQAV_XML(void* Dic, IStream* Htm, IStream* Plm,
                                                           IStream* Cif, double D,
                                                           int64_t QAVParams, IStream* ResData) {
  return core::CallGuarded<int32_t>("ProcQAV_XML", kFailed, [&]() -> int32_t {
    if (Dic == nullptr || ResData == nullptr) return kFailed;
    // All three inputs are read before the try block, so a failed read does not print the message
    // below.
    const std::string htm = ReadWhole(Htm);
    const std::string plm = ReadWhole(Plm);
    const std::string cif = ReadWhole(Cif);
    core::TStringList result;
    try {
      static_cast<facts::TQAVInfoProc*>(Dic)->ProcPLMXML(htm, plm, cif, D, result, QAVParams);
    } catch (...) {
      std::cout << "Error run : TQAVInfoProc(Dic).ProcPLMXML(PLMStr, CIFStr, D, SL)" << std::endl;
      return kFailed;
    }
    // Writing starts only after the whole result is ready, so a failed run adds nothing to
    // ResData. Each line, the last included, ends with CR LF.
    core::TIStreamAdapter out(ResData);
    for (int i = 0; i < result.Count(); ++i) {
      out.WriteString(result[i]);
      out.WriteString("\r\n");
    }
    return 0;
  });
}

__attribute__((visibility("default"))) int32_t ProcSMT_NDX(void* Dic, const char* P,
                                                           const char** ResSMT) {
  return core::CallGuarded<int32_t>("ProcSMT_NDX", kFailed, [&]() -> int32_t {
    if (Dic == nullptr) return kFailed;
    std::string smt = static_cast<facts::TQAVInfoProc*>(Dic)->ProcPLMSMT(TextOf(P));
    facts::TNdxTexts& texts = ResultTexts();
    // Only this slot is rewritten; pointers to the other lists from an earlier ProcQAV_NDX stay
    // valid.
    texts[facts::kResSMT] = std::move(smt);
    if (ResSMT != nullptr) *ResSMT = texts[facts::kResSMT].c_str();
    return 0;
  });
}

}  // extern "C"

// The hosts bind these by the types of the export header: the two agree.
static_assert(std::is_same_v<decltype(&OpenVocs), TOpenVocs>);
static_assert(std::is_same_v<decltype(&CloseVocs), TCloseVocs>);
// The check compares types only: the fifteen result parameters share one type, so swapping two of
// them would still compile. Their order must be kept by hand.
static_assert(std::is_same_v<decltype(&ProcQAV_NDX), TProcQAV_NDX>);
static_assert(std::is_same_v<decltype(&ProcQAV_XML), TProcQAV_XML>);
static_assert(std::is_same_v<decltype(&ProcSMT_NDX), TProcSMT_NDX>);
