// Fuzz harness: any bytes as a zip archive read whole into memory, every
// entry named and inflated. Refusals are exceptions of core/errors.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/stream.h"
#include "core/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  core::TZipFile zip;
  // Keeps a claimed size within the harness's memory bound.
  zip.MaxEntrySize = 64 << 20;
  zip.MaxArchiveSize = 256 << 20;
  try {
    zip.LoadFromStream(stream);
  } catch (const core::Exception&) {
    return 0;
  }
  for (int32_t i = 0; i < zip.Count(); ++i) {
    (void)zip.GetName(i);
    (void)zip.GetDateTime(i);
    try {
      (void)zip.GetUncompressed(i);
    } catch (const core::Exception&) {
    }
  }
  return 0;
}
