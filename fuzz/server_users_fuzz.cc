// Fuzz harness: any bytes as the server's users file (login=password lines,
// passwords in plain or hashed), loaded and checked against.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "fuzz/fuzz_support.h"
#include "server/users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Scratch() + "/users.txt";
  fuzz::WriteBytes(path, fuzz::AsText(data, size));
  try {
    server::TUsers users;
    users.Load(path, "", [](const std::string&) {});
    (void)users.Check("admin", "secret");
    (void)users.Check("", "");
  } catch (const core::Exception&) {
  }
  return 0;
}
