// test_index_writer OUT_FOLDER FILE...: writes a small index folder from
// text or HTML files, for tests and benchmarks.
#include "index/testing/test_index_writer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: test_index_writer [--first-id N] OUT_FOLDER FILE...\n"
    "A test and benchmark tool, not the index builder: writes an index folder\n"
    "from text or HTML files, one document per file (ids 1..N in argument\n"
    "order; UTF-8 when the file decodes as UTF-8, else Windows-1251; HTML tags\n"
    "removed). Every word (a run of Cyrillic or Latin letters and digits,\n"
    "lower-cased) is a feature of type 30 with its position (from 1) and its\n"
    "sentence (from 1; a new one after '.', '!' or '?'). --first-id N numbers\n"
    "the documents from N instead.\n";

}  // namespace

int main(int argc, char** argv) {
  idx::test_support::TTestIndexRecord rec;
  // Index in argv of OUT_FOLDER; the files follow it. The option and its number move it from 1 to
  // 3.
  int first = 1;
  // The option counts only as the first argument, and argc > 2 guarantees that argv[2] exists
  // before it is read.
  if (argc > 2 && std::string(argv[1]) == "--first-id") {
    char* end = nullptr;
    const long long n = std::strtoll(argv[2], &end, 10);
    // Rejects text with no leading number, trailing characters as in "12x", and ids below 1.
    if (end == argv[2] || *end != '\0' || n < 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    rec.FirstDocId = n;
    first = 3;
  }
  // At least a folder and one file must remain: "--first-id 100 out a.txt" gives argc 5 and first
  // 3, so 2 are left and pass. Usage errors exit with 2, a failed write with 1.
  if (argc - first < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> files(argv + first + 1, argv + argc);
  try {
    idx::test_support::WriteTestIndex(argv[first], files, rec);
    // Read after the call, since main itself puts nothing into Occurrences.
    std::printf("%zu documents, %zu features written to %s\n", files.size(), rec.Occurrences.size(),
                argv[first]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "test_index_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
