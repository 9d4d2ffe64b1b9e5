// Fuzz harness: any bytes as a configuration file of the thematic library
// (name=value lines, CP1251), read beside the stop-list and key files its
// test configurations name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "fuzz/fuzz_support.h"
#include "thematic/ini_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string d = fuzz::Scratch() + "/cfg";
    for (const char* name : {"keys.txt", "stop.txt"})
      fuzz::WriteBytes(d + "/" + name,
                       fuzz::ReadBytes(fuzz::SourceDir() + "/thematic/testdata/cfg/" + name));
    return d;
  }();
  const std::string path = dir + "/fuzz.cfg";
  fuzz::WriteBytes(path, fuzz::AsText(data, size));
  try {
    thematic::TIniParam param(path);
    (void)param.FailedKey();
  } catch (const core::Exception&) {
  }
  return 0;
}
