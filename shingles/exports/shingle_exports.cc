// The exported C functions of shingle.so. Every body runs through
// core::CallGuarded, so a failure becomes one line on the error stream and
// the export's failure value; a null handle or text is ignored.
#include <cstring>
#include <string_view>

#include "core/c_boundary.h"
#include "shingles/shingle_model.h"

#define SHINGLE_EXPORT extern "C" __attribute__((visibility("default")))

using shingles::CShingleModel;

SHINGLE_EXPORT void* _openShingles(const char* folder) {
  return core::CallGuarded<void*>("_openShingles", nullptr, [&]() -> void* {
    return new CShingleModel(folder == nullptr ? std::string() : std::string(folder));
  });
}

// The length is not used: hosts pass texts that end at their NUL. The result
// is 0 or 1 in a full 32-bit value, as the pipeline reads it.
SHINGLE_EXPORT unsigned int _processShingles(void* handle, const char* text,
                                             unsigned int /*length*/) {
  if (handle == nullptr || text == nullptr) return 0;
  return core::CallGuarded<unsigned int>("_processShingles", 0u, [&]() -> unsigned int {
    return static_cast<CShingleModel*>(handle)->IsProtected(
               std::string_view(text, std::strlen(text)))
               ? 1u
               : 0u;
  });
}

SHINGLE_EXPORT void _closeShingles(void* handle) {
  core::CallGuardedVoid("_closeShingles", [&] { delete static_cast<CShingleModel*>(handle); });
}
