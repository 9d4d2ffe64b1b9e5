// Quibbet: checks the pipeline's shingles client end to end. The client
// loads "shingle.so" beside the program, opens the learning sets of the
// folder "data" there and classifies one text: the two settings lines
// themselves. Not thread-safe (the client and its library belong to one
// thread).
#pragma once

#include <iosfwd>
#include <string>

namespace programs {

// Runs the check with basePath as the program's folder, writing the
// client's progress and the program's lines to out. Returns the exit code:
// 0 when the learning sets opened and the text got a value, 1 otherwise.
int RunQuibbet(const std::string& basePath, std::ostream& out);

}  // namespace programs
