// The console program "Stelvin": classifies the documents matching a path
// pattern with the vocabulary folder "data" of the working directory, each
// with the PLM file beside it, and prints every path and its header lines on
// the error stream. Not thread-safe (standard streams).
#pragma once

#include <string>
#include <vector>

namespace style {

// The exit status: 0; 1 when a document could not be read or the output
// could not be written; -1 when the classifier could not be opened.
int RunStelvin(int argc, char** argv);

// The paths matching the pattern (wildcards in any component), sorted.
// Nothing found: "No match found for: "<pattern>"" on standard output.
std::vector<std::string> docList(const std::string& pattern);

}  // namespace style
