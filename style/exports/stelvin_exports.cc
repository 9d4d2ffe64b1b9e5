// The exported C functions of stelvin.so. Every body runs through
// core::CallGuarded; a failure is reported with the line the pipeline
// knows ("Error opening vocs", "Error processing data") and the export's
// null result.
#include <cstring>
#include <iostream>
#include <string_view>

#include "core/c_boundary.h"
#include "style/style_qualifier.h"

#define STELVIN_EXPORT extern "C" __attribute__((visibility("default")))

using style::CStyleQualifier;

STELVIN_EXPORT void* _Open(const char* folder) {
  void* handle = core::CallGuarded<void*>("_Open", nullptr, [&]() -> void* {
    if (folder == nullptr) return nullptr;
    return new CStyleQualifier(folder);
  });
  if (handle == nullptr) std::cerr << "Error opening vocs\n";
  return handle;
}

// The result belongs to the handle and stays valid until its next call.
STELVIN_EXPORT const char* _Process(void* handle, const char* text, const char* plm) {
  const char* result = core::CallGuarded<const char*>("_Process", nullptr, [&]() -> const char* {
    if (handle == nullptr || text == nullptr || plm == nullptr) return nullptr;
    return static_cast<CStyleQualifier*>(handle)
        ->process(std::string_view(text, std::strlen(text)),
                  std::string_view(plm, std::strlen(plm)))
        .c_str();
  });
  if (result == nullptr) std::cerr << "Error processing data\n";
  return result;
}

STELVIN_EXPORT void _Close(void* handle) {
  core::CallGuardedVoid("_Close", [&] { delete static_cast<CStyleQualifier*>(handle); });
}
