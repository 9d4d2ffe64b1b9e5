// The main routine of the morphology command-line tool (program "Pelgor"):
// builds the binary dictionaries, analyses files, patterns and list files
// into PLM and sentence-table files beside them, collects the context and
// sentence statistics, and writes learning data for sentence boundaries.
// Writes to the process's standard streams; one run at a time per process.
#pragma once

namespace morphology {

// 0 on success and after the help text; -1 when an error escaped the run
// (its message on the error stream).
int PelgorMain(int argc, const char** argv);

}  // namespace morphology
