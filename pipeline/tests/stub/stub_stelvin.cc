// A stand-in of the text-style classifier "stelvin.so": fixed header lines
// in one buffer of the handle that every call overwrites in place, and no
// answer (null) for a text that holds "NOSTYLE".
#include <cstring>
#include <string>

#define STELVIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Handle {
  char buffer[1024];
};
}  // namespace

STELVIN_EXPORT void* _Open(const char*) { return new Handle(); }

STELVIN_EXPORT void _Close(void* h) { delete static_cast<Handle*>(h); }

STELVIN_EXPORT const char* _Process(void* h, const char* text, const char* plm) {
  const std::string t = text != nullptr ? text : "";
  if (t.find("NOSTYLE") != std::string::npos) return nullptr;
  const std::string out = "STYLE=" + std::to_string(t.size()) + "\n PADDED = kept \n=no name\n" +
                          "PLM=" + std::to_string(plm != nullptr ? std::strlen(plm) : 0) + "\n";
  Handle* handle = static_cast<Handle*>(h);
  std::memcpy(handle->buffer, out.c_str(), out.size() + 1);
  return handle->buffer;
}
