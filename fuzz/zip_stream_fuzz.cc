// Fuzz harness: any bytes as a zip archive read by the streaming reader of
// the document stores, every entry named and inflated from the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/stream.h"
#include "core/zip_stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::zip_stream::TZipFile zip;
  zip.MaxEntrySize = 64 << 20;
  zip.MaxArchiveSize = 256 << 20;
  try {
    zip.LoadFromStream(std::make_unique<core::TMemoryStream>(
        std::string(reinterpret_cast<const char*>(data), size)));
  } catch (const core::Exception&) {
    return 0;
  }
  for (int32_t i = 0; i < zip.Count(); ++i) {
    (void)zip.GetName(i);
    try {
      (void)zip.GetUncompressed(i);
    } catch (const core::Exception&) {
    }
  }
  return 0;
}
