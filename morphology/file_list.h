// File and path helpers of the morphology tool's batch runs: wildcard
// listing of a folder (docList), list files (loadListFromFile), the path
// pieces the tool derives result names from, and the elapsed-time line.
// Paths are bytes; the folder separator is "/". Stateless and thread-safe,
// except that the messages go to the process's standard streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace morphology {

// Paths of the entries of the pattern's folder whose names match its last
// component ("*" any run of bytes, "?" one byte, compared bytewise), in the
// order the system lists them, each prefixed with dirName(pattern). Folders
// and the entries "." and ".." are listed too, as the wildcard search gives
// them. Nothing found: "FindFirstFile failed (2)\n" on standard output and
// an empty list; a folder that cannot be read reports its system error code.
std::vector<std::string> docList(const std::string& pattern);

// Calls visit with the name of every entry of folder ("" is the current
// folder), "." and ".." included, in the order the system lists them. A
// folder that cannot be opened prints "FindFirstFile failed (code)\n" and
// a failure while listing "FindNextFile failed (code)\n" on standard
// output, with the system error code; false then.
bool ListFolder(const std::string& folder, const std::function<void(const std::string&)>& visit);

// Lines of a file without their line feeds; empty lines skipped, a carriage
// return before the line feed kept. An unreadable file gives an empty list.
std::vector<std::string> loadListFromFile(const std::string& path);

// The path up to and including its last "/" (or "\", written as "/"); ""
// when it has neither.
std::string dirName(const std::string& path);
// The bytes after the last "." ("" when there is none).
std::string getFileExt(const std::string& path);
// The path without its last "." and what follows.
std::string getFileName(const std::string& path);

// "H:MM:SS.mmm", hours unpadded: 3725401 ms is "1:02:05.401".
std::string FormatElapsedTime(std::chrono::milliseconds elapsed);
// "Elapsed time: " and the time since start, with a line end, to out.
void printElapsedTime(std::chrono::steady_clock::time_point start, std::ostream& out);
void printElapsedTime(std::chrono::steady_clock::time_point start);

// Whether name matches a pattern of "*" and "?" wildcards, bytewise.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace morphology
