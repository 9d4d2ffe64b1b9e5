// The one guard every exported C function of a shared library runs its body
// through: any exception becomes one line on the error stream and the
// export's failure value, so no C++ exception ever crosses into a host.
// Thread-safe (it keeps no state).
#pragma once

#include <exception>
#include <iostream>

namespace core {

// Runs body(); on an exception writes "Error; <where>: <what>" to standard
// error and returns failure.
template <typename R, typename Body>
R CallGuarded(const char* where, R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      std::cerr << "Error; " << where << ": " << e.what() << "\n";
    } catch (...) {
    }
  } catch (...) {
    try {
      std::cerr << "Error; " << where << ": unknown failure\n";
    } catch (...) {
    }
  }
  return failure;
}

// The same for exports without a result.
template <typename Body>
void CallGuardedVoid(const char* where, Body&& body) noexcept {
  CallGuarded<int>(where, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace core
