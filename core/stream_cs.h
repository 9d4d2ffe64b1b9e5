// TStreamCS: a file stream that carries its own lock, for several threads
// sharing one open file. Reading and writing do not lock by themselves:
// threads bracket each positioned access (seek, then read or write) with
// Enter and Leave.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/stream.h"

namespace core {

class TStreamCS : public TFileStream {
 public:
  TStreamCS(const std::string& file_name, uint16_t mode) : TFileStream(file_name, mode) {}

  void Enter() { CS.lock(); }
  void Leave() { CS.unlock(); }

 private:
  std::mutex CS;
};

}  // namespace core
