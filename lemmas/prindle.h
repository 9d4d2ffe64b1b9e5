// Prindle: the test driver of the lemma converter. Runs makelm over every
// regular file that matches a mask (a folder and a file pattern such as
// "docs/*.plm") and lets it append the sections to name.lm beside each file:
//   Prindle mask [-h] [-s]
// -s reads name.sts and has positions computed; -h also converts the header
// PLM name_header.plm (prefix "hdr_") and skips files named *_header.plm.
// A file that cannot be read or converted, or one larger than
// PRINDLE_MAX_FILE_MB megabytes (256 unless the environment says otherwise),
// is reported and the run goes on; the exit code is then 1. Not thread-safe
// (one run at a time).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "lemmas/lurmex_api.h"

namespace lemmas {

// The names in folder (empty for the current one) that match pattern (as
// fnmatch sees it) and name regular files, sorted.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern);

int PrindleMain(int argc, const char* const* argv, TMakeLm makeLm, std::ostream& out,
                std::ostream& err);

}  // namespace lemmas
