/*
 * Searches stored experiment tables for the threshold with the best F, and condenses counting
 * output into a histogram. For each column, length and threshold the sweep takes one count from a
 * protected table and one from a collection's table, turns them into recall and precision, and
 * keeps the best result per table pair and overall.
 */
#include "shingles/sweeps.h"

#include <array>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>

#include "core/errors.h"
#include "core/file_util.h"

namespace shingles {

#ifndef SHINGLE_EXPERIMENTS_DIR
#define SHINGLE_EXPERIMENTS_DIR "experiments/"
#endif
const char* const kExperimentsPrefix = SHINGLE_EXPERIMENTS_DIR "shingle_l";

namespace {

constexpr int kProtectedDocuments = 65;
constexpr int kThresholds = 1000;

// The count m of the last group whose threshold a lies below t; groups come
// in ascending order of a.
bool CountBelow(const std::string& path, int t, int& result) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream in(bytes);
  in.imbue(std::locale::classic());
  // Remains 0 when the first group already has a at or above t. For groups (0 5 5), (2 3 8), (4 1
  // 9) and t = 3, reading stops at the third group and the result is 8.
  result = 0;
  for (;;) {
    long a = 0, b = 0, m = 0;
    in >> a;
    // The end of the text is a normal finish, even inside a group: the incomplete group is dropped
    // and the last whole one counts.
    if (in.eof()) return true;
    if (!(in >> b >> m)) {
      if (in.eof()) return true;
      std::cerr << "Error; file \"" << path << "\" holds something that is not a number.\n";
      return false;
    }
    if (in.fail()) {
      std::cerr << "Error; file \"" << path << "\" holds something that is not a number.\n";
      return false;
    }
    if (a >= t) return true;
    result = static_cast<int>(m);
  }
}

}  // namespace

bool CalculateAll(const std::string& column, int t, const std::string& length, double& recall,
                  double& precision, double& f, int total, const std::string& collection,
                  double delta) {
  const std::string base = std::string(kExperimentsPrefix) + length + "_A_" + column + "_";
  int mP = 0, mN = 0;
  if (!CountBelow(base + "A_X", t, mP) || !CountBelow(base + collection + "_X", t, mN))
    return false;
  // mP is the number of protected documents below the threshold, that is, the missed ones: mP = 1
  // gives 64 / 65, about 0.985.
  recall = (kProtectedDocuments - mP) / static_cast<double>(kProtectedDocuments);
  precision = mN / static_cast<double>(total);
  f = recall >= 1 - delta ? precision : 0;
  return true;
}

bool CalculateAll(int total, const std::string& collection, double delta) {
  static const std::array<const char*, 3> kColumns = {"B1", "C1", "B1C1"};
  static const std::array<const char*, 5> kLengths = {"1", "2", "3", "4", "5"};
  double bestF = 0.0;
  int bestThreshold = 0;
  std::string bestLength = kLengths[0], bestColumn = kColumns[0];
  for (const char* column : kColumns) {
    for (const char* length : kLengths) {
      const std::string resName = std::string("res_") + collection + "_" + column + "_" + length;
      // Collected in memory and written once after all thresholds, so an unreadable table leaves
      // no half-filled result file for this combination.
      std::ostringstream res;
      double fMax = 0.0;
      int thresholdMax = 0;
      for (int t = 0; t < kThresholds; ++t) {
        double recall = 0, precision = 0, f = 0;
        if (!CalculateAll(column, t, length, recall, precision, f, total, collection, delta))
          return false;
        res << column << "\t" << t << "\t" << length << "\t" << recall << "\t" << precision << "\t"
            << f << "\n";
        // The strict comparison keeps the lowest threshold among equal values; the one for bestF
        // likewise keeps the first column and length.
        if (f > fMax) {
          fMax = f;
          thresholdMax = t;
        }
      }
      res << "Fmax: " << fMax << "; threshold_max: " << thresholdMax << "\n";
      try {
        core::WriteFileAtomic(resName, res.str());
      } catch (const core::FileError& e) {
        std::cerr << "Error opening file: " << resName << " (" << e.what() << ")\n";  // go on
      }
      if (fMax > bestF) {
        bestF = fMax;
        bestThreshold = thresholdMax;
        bestLength = length;
        bestColumn = column;
      }
    }
  }
  std::cout << "[" << collection << "] Fmax: " << bestF << "; len_max: " << bestLength
            << "; col_max: " << bestColumn << "; threshold_max: " << bestThreshold << "\n";
  return true;
}

bool CalculateProtectedSum(std::istream& in, std::ostream& out) {
  std::map<long, long> tally;
  bool ok = true;
  for (long line = 1;; ++line) {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\t');
    long first = 0, second = 0, third = 0;
    in >> first >> second >> third;
    if (in.eof()) break;
    if (in.fail()) {
      std::cerr << "Error; line " << line << " does not hold three numbers after its tab.\n";
      // Lines before the bad one are still tallied and printed; only the return value reports the
      // failure.
      ok = false;
      break;
    }
    ++tally[first];
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (in.eof()) break;
  }
  // The map yields its keys in ascending order, so sum counts the lines up to each value: first
  // numbers 3, 0, 3 give "0 1 1" and "3 2 3".
  long sum = 0;
  for (const auto& [value, count] : tally) {
    sum += count;
    out << value << "\t" << count << "\t" << sum << "\n";
  }
  return ok;
}

}  // namespace shingles
