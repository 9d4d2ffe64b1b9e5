// The tool's two self tests. No option of the tool reaches them; they are
// for a developer's debugger session in a folder laid out for them. Both
// read and write files in the current folder and report on the process's
// standard streams.
#pragma once

namespace morphology {

// Opens the library through its exports with the folder "vocs", analyses
// "example.htm" and writes "example.plm" and "example.sts".
void testLib();
// Writes the normal form of every whitespace-separated word of
// "data/bookq_win1251.txt" (the word itself when the dictionary of the
// folder "vocs" has no reading for it) to "data/bookq_win1251_res.txt".
void test();

}  // namespace morphology
