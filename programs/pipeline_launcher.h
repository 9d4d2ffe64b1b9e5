// Tolvask_multy: runs several copies of the document pipeline "Tolvask" (from
// the launcher's own folder) on one input folder at once and waits for all
// of them, the last started first. The copies share the work through the
// pipeline's own lock and marker files. Processes start with posix_spawn and
// an argument vector: the folder is one argument, whatever it holds.
#pragma once

#include <iosfwd>
#include <string>

namespace programs {

// The ThreadCount of a settings text of name=value lines: trimmed decimal,
// 8 when missing or not a whole number.
int ThreadCountOf(const std::string& settings);

// Each copy is a whole pipeline with its own libraries and vocabularies:
// a count in the thousands would exhaust the machine before any work.
inline constexpr int kDefaultMaxThreadCount = 256;
// The MaxThreadCount of the settings, read as ThreadCount is, with
// kDefaultMaxThreadCount in its place. A larger ThreadCount is refused.
int MaxThreadCountOf(const std::string& settings);

// Starts count copies of program with the one argument folder and waits for
// them. Returns 0 when every copy started and exited with 0; otherwise 1,
// with "Cannot start: " lines (path and reason) or the failed exits on err.
int RunCopies(const std::string& program, const std::string& folder, int count, std::ostream& err);

// The whole launcher: settings file beside the executable (its name with
// ".ini"), the count line on out, the copies. Returns the exit code.
int RunLauncher(const std::string& exePath, const std::string& folder, std::ostream& out,
                std::ostream& err);

}  // namespace programs
