// The folder of the running program's file, where the programs keep their
// data folders. Thread-safe.
#pragma once

#include <string>

namespace core {

// The folder of /proc/self/exe without a trailing separator; "." when it
// cannot be read.
[[nodiscard]] std::string ProgramDir();

}  // namespace core
