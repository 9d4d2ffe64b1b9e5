// The command-line tool "shingle": builds the learning sets from protected
// and unprotected example texts and saves them as the library's four files,
// classifies data files and appends the decision to their header files,
// measures recall and precision, and reaches the sweeps of sweeps.h. Not
// thread-safe (process-wide parameters, getopt, standard streams).
#pragma once

#include <string>
#include <vector>

namespace shingles {

// Runs the tool; the result is the exit status: 0, 1 when a required input
// could not be read or an output written, 2 for a rejected option value.
int RunShingleTool(int argc, char** argv);

// Paths matching a shell wildcard, in the order the listing yields them.
// Nothing matching: "No match found for: "<pattern>"" on standard error.
std::vector<std::string> getFileList(const std::string& pattern);

// Appends "QSTB_SHINGLES_VALUE    = <value>" to the header file path (its
// extension changed to ".hdr") unless it already holds the key; a file
// without a final line feed gets one first. False when it cannot be written.
bool UpdateHdrFile(const std::string& path, double value);

// Writes to standard output, 17 bytes each (digest and a line feed), the
// records of set file a that set file b lacks. False when either is
// unreadable.
bool ShingleSubtract(const std::string& a, const std::string& b);

void Help();

}  // namespace shingles
