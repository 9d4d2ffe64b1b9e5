/*
 * Runs a tool's body between one attempt at the shared lock and the closing time line, and turns
 * the outcome into an exit code. The lock is not waited for: when it is refused the body never
 * starts. Once taken, it stays held until RunTool returns, so the report and the time are printed
 * under it.
 */
#include "clustertools/tool_main.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include "clustertools/tool_error.h"
#include "core/date_time.h"
#include "core/file_util.h"

namespace clustertools {

namespace {

void Report(std::ostream& out, const std::string& className, const std::string& message) {
  out << "\n"
      << std::string(50, '-') << "\nProcess terminated\nException: " << className
      << "\nMessage: " << message << "\n";
}

}  // namespace

int RunTool(const std::function<TToolStatus()>& body) { return RunTool(body, std::cout); }

int RunTool(const std::function<TToolStatus()>& body, std::ostream& out) {
  const core::TDateTime start = core::Now();
  int code = 0;
  auto lock = core::TFileLock::TryLock(kLockFile, core::TFileLock::Mode::kExclusive,
                                       core::TFileLock::Open::kCreate);
  if (!lock) {
    out << "Process canceled; the working folder is in use by another cluster tool (" << kLockFile
        << ": " << std::strerror(errno) << ")\n";
    code = 2;
  } else {
    // std::bad_alloc is a std::exception too, so its handler must stand before the general one to
    // be reported under its own name.
    try {
      code = body() == TToolStatus::kComplete ? 0 : 2;
    } catch (const TToolError& e) {
      Report(out, e.ClassName(), e.what());
      code = 1;
    } catch (const std::bad_alloc& e) {
      Report(out, "EOutOfMemory", e.what());
      code = 1;
    } catch (const std::exception& e) {
      Report(out, "Exception", e.what());
      code = 1;
    }
  }
  const core::TDateTime elapsed = core::Now() - start;
  // The whole part is cut off, so a run of over a day shows only the hours beyond it.
  out << "Complete in: " << core::FormatDateTime("hh:nn:ss", elapsed - static_cast<long>(elapsed))
      << "\n"
      << std::flush;
  return code;
}

}  // namespace clustertools
