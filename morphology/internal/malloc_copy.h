// A zero-terminated copy of a string in a malloc'ed buffer, for the engine
// calls whose callers free the result with free(). Stateless.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace morphology::internal {

// Throws std::bad_alloc when out of memory; length (optional) receives the
// size without the zero.
inline char* MallocCopy(const std::string& s, unsigned* length) {
  char* copy = static_cast<char*>(std::malloc(s.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, s.c_str(), s.size() + 1);
  if (length != nullptr) *length = static_cast<unsigned>(s.size());
  return copy;
}

}  // namespace morphology::internal
