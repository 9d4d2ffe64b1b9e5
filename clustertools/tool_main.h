// The frame every offline cluster tool runs in: an exclusive lock on the
// working folder (a second tool there is canceled), the failure report and
// the "Complete in: " line, and the exit code: 0 after a complete run, 1
// after a failure report, 2 after "Process canceled".
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace clustertools {

enum class TToolStatus { kComplete, kCanceled };

// The lock file the three tools share in their working folder.
inline constexpr const char* kLockFile = "clustertools.lock";

// Runs body under the lock and reports its end on out; returns the exit code.
int RunTool(const std::function<TToolStatus()>& body, std::ostream& out);
int RunTool(const std::function<TToolStatus()>& body);

}  // namespace clustertools
