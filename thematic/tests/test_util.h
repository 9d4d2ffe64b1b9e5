// Helpers of the thematic library's tests: CP1251 text from UTF-8 literals,
// the paths of the committed fixtures and a COM-style memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/code_page.h"
#include "core/com_stream.h"

namespace thematic::testing {

inline std::string W(std::string_view utf8) {
  return core::Encoding(core::TEncoding::UTF8, core::TEncoding::CP1251, utf8);
}

inline std::string Fixture(std::string_view rel) {
  return std::string(TESTDATA_DIR) + "/" + std::string(rel);
}

// A memory stream that releases itself.
struct Stream {
  IStream* s;
  explicit Stream(std::string_view data = {})
      : s(com_memory_stream_create(data.data(), data.size())) {}
  ~Stream() { s->lpVtbl->Release(s); }
  std::string Data() const {
    const void* d = nullptr;
    uint64_t n = 0;
    com_memory_stream_data(s, &d, &n);
    return std::string(static_cast<const char*>(d), n);
  }
};

}  // namespace thematic::testing
