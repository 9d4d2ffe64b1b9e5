// The real morphology library (morph.so with the dictionaries named by
// VOSTREL_DICTS) for the tests that need PLM text of real Russian; Get()
// is null when it is not there, and those tests skip.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/pelgor_dic.h"

namespace thematic::testing {

class RealMorph {
 public:
  // Opened once per test binary, on first use.
  static core::TPelgorDic* Get() {
    static std::unique_ptr<core::TPelgorDic> morph = [] {
      std::unique_ptr<core::TPelgorDic> m;
#ifdef MORPH_SO
      const char* dicts = std::getenv("VOSTREL_DICTS");
      if (dicts == nullptr || !std::filesystem::exists(std::string(dicts) + "/ru/big.bin"))
        return m;
      core::SetConsoleProgram(false);
      m = std::make_unique<core::TPelgorDic>(
          "", std::filesystem::path(MORPH_SO).parent_path().string(), dicts);
      if (m->Open() != 0) m.reset();
      core::SetConsoleProgram(true);
#endif
      return m;
    }();
    return morph.get();
  }
  // The PLM text of a CP1251 text.
  static std::string Plm(const std::string& text) {
    char* sts = nullptr;
    const char* plm = Get()->MorphPChrProc(text.c_str(), &sts);
    return plm == nullptr ? std::string() : std::string(plm);
  }
};

}  // namespace thematic::testing
