// Crash points: named places where a test may have the builder kill itself
// with SIGKILL, to prove that a rerun resumes to the same result. The
// environment variable PEMBRIK_CRASH_POINT names the point, optionally
// followed by ":" and a count N (default 1): the N-th time the program passes
// that point it kills itself. Several points are separated by ",". Without the variable a crash
// point costs one cached comparison. Points may be passed from several
// threads (the document lists run beside the postings merge).
#pragma once

#include <string_view>

namespace builder {

inline constexpr const char* kCrashPointEnv = "PEMBRIK_CRASH_POINT";
// The point passed before every change on disk that the whole-file writers
// and the index folder routines make (core::FsChangePoint): "fs_change:N"
// kills the program at its N-th write, rename or deletion.
inline constexpr const char* kFsChangePoint = "fs_change";

// Counts one pass of the named point and kills the process when it is the
// configured one and the count is reached.
void CrashPoint(std::string_view point);

// Re-reads the environment (tests that change it within one process).
void TEST_ResetCrashPoint();

}  // namespace builder
