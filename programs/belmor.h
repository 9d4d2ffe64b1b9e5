// Belmor: writes one key of one section of a settings file (the name=value
// layout the cluster tools and other programs read), keeping every other
// line. The file is replaced by one rename. Stateless.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace programs {

// args without the program name; returns the exit code: 0 when the key was
// written or the usage asked for, 1 otherwise (with the reason on out).
int RunBelmor(const std::vector<std::string>& args, std::ostream& out);

}  // namespace programs
