// Tuning aids of the shingle tool: the threshold sweep over experiment
// tables that earlier runs left in the experiments folder (-z), and the
// histogram of protected counts read from the counting mode's lines (-x).
// Both write text files in the current folder and standard output. Not
// thread-safe (standard streams).
#pragma once

#include <iosfwd>
#include <string>

namespace shingles {

// Folder and name start of the experiment tables: prefix + L + "_A_" + C +
// "_A_X" (protected) and prefix + L + "_A_" + C + "_" + N + "_X".
extern const char* const kExperimentsPrefix;

// recall, precision and F of one threshold t. False, with a message on
// standard error, when a table is missing or holds something that is not a
// number (the sweep then stops instead of reading forever).
bool CalculateAll(const std::string& column, int t, const std::string& length, double& recall,
                  double& precision, double& f, int total, const std::string& collection,
                  double delta);
// The sweep over every column, length and threshold 0-999: one result file
// "res_<N>_<C>_<L>" each and a summary line on standard output. False when
// a table could not be read.
bool CalculateAll(int total, const std::string& collection, double delta);

// Histogram of the first number after each line's first tab: "<n>\t<tally>\t
// <running sum>" lines in ascending order of n. False, with a message, on a
// line whose text after the tab does not start with three integers.
bool CalculateProtectedSum(std::istream& in, std::ostream& out);

}  // namespace shingles
