// TComMemory: a memory stream of the COM-style stream interface owned by a
// host, for handing texts to a library and reading back what it wrote.
// Released with the object; one owner, one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/com_stream.h"
#include "core/errors.h"

namespace core {

class TComMemory {
 public:
  explicit TComMemory(std::string_view data = {})
      : s_(com_memory_stream_create(data.data(), data.size())) {
    if (s_ == nullptr) throw Exception("Out of memory");
  }
  ~TComMemory() { s_->lpVtbl->Release(s_); }
  TComMemory(const TComMemory&) = delete;
  TComMemory& operator=(const TComMemory&) = delete;
  IStream* get() const { return s_; }
  // Everything the stream holds, whatever its position.
  std::string Data() const {
    const void* d = nullptr;
    uint64_t n = 0;
    com_memory_stream_data(s_, &d, &n);
    return n == 0 ? std::string() : std::string(static_cast<const char*>(d), n);
  }

 private:
  IStream* s_;
};

}  // namespace core
