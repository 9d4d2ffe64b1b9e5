#include "builder/crash_point.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/number_text.h"

namespace builder {
namespace {

struct CrashConfig {
  bool loaded = false;
  std::string point;
  int64_t count = 1;
  int64_t seen = 0;
};

CrashConfig& Config() {
  static CrashConfig config;
  if (!config.loaded) {
    config.loaded = true;
    const char* env = getenv(kCrashPointEnv);
    if (env != nullptr && *env != '\0') {
      std::string_view v(env);
      const size_t colon = v.rfind(':');
      int64_t n = 0;
      if (colon != std::string_view::npos && core::TryStrToInt64(v.substr(colon + 1), &n) &&
          n > 0) {
        config.point = std::string(v.substr(0, colon));
        config.count = n;
      } else {
        config.point = std::string(v);
      }
    }
  }
  return config;
}

}  // namespace

void CrashPoint(std::string_view point) {
  CrashConfig& c = Config();
  if (c.point.empty() || c.point != point) return;
  if (++c.seen < c.count) return;
  // SIGKILL cannot be caught: nothing is flushed or cleaned up, exactly as
  // when the machine loses the process.
  kill(getpid(), SIGKILL);
  _exit(137);
}

void TEST_ResetCrashPoint() { Config() = CrashConfig(); }

}  // namespace builder
