#include "builder/crash_point.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "core/number_text.h"

namespace builder {
namespace {

struct CrashArm {
  std::string point;
  int64_t count = 1;
  int64_t seen = 0;
};

struct CrashConfig {
  bool loaded = false;
  std::vector<CrashArm> points;
};

CrashConfig& Config() {
  static CrashConfig config;
  if (!config.loaded) {
    config.loaded = true;
    const char* env = getenv(kCrashPointEnv);
    std::string_view all(env != nullptr ? env : "");
    while (!all.empty()) {
      const size_t comma = all.find(',');
      const std::string_view v = all.substr(0, comma);
      all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
      if (v.empty()) continue;
      CrashArm entry;
      const size_t colon = v.rfind(':');
      int64_t n = 0;
      if (colon != std::string_view::npos && core::TryStrToInt64(v.substr(colon + 1), &n) &&
          n > 0) {
        entry.point = std::string(v.substr(0, colon));
        entry.count = n;
      } else {
        entry.point = std::string(v);
      }
      config.points.push_back(std::move(entry));
    }
    bool counts_changes = false;
    for (const CrashArm& c : config.points) counts_changes |= c.point == kFsChangePoint;
    core::TFsChangeHook hook = [] { CrashPoint(kFsChangePoint); };
    core::TEST_SetFsChangeHook(counts_changes ? hook : nullptr);
  }
  return config;
}

// Read at start, so the hook counts the changes made before the first
// named point.
[[maybe_unused]] const bool kLoadedAtStart = (Config(), true);

[[noreturn]] void Kill() {
  // SIGKILL cannot be caught: nothing is flushed or cleaned up, exactly as
  // when the machine loses the process.
  kill(getpid(), SIGKILL);
  _exit(137);
}

}  // namespace

void CrashPoint(std::string_view point) {
  CrashConfig& config = Config();
  if (config.points.empty()) return;
  // The document lists pass their points on a thread of their own.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  for (CrashArm& c : config.points) {
    if (c.point != point) continue;
    if (++c.seen >= c.count) Kill();
  }
}

void TEST_ResetCrashPoint() { Config() = CrashConfig(); }

}  // namespace builder
