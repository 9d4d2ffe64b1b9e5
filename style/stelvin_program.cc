/*
 * Runs the style classifier over the files matching a path pattern. RunStelvin checks the
 * vocabulary folder, opens one classifier, and passes it each path from docList with the text and
 * its PLM companion. A failure inside one document is noted in the exit status and the run goes
 * on, while a failure outside that step ends it.
 */
#include "style/stelvin_program.h"

#include <glob.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/file_util.h"
#include "style/style_qualifier.h"

namespace style {

namespace {

constexpr int kExitFailed = 1;
// A POSIX shell sees this as 255, since only the low eight bits of an exit status are kept.
constexpr int kExitError = -1;

}  // namespace

std::vector<std::string> docList(const std::string& pattern) {
  std::vector<std::string> files;
  glob_t found{};
  const int rc = glob(pattern.c_str(), 0, nullptr, &found);
  if (rc == 0) {
    // The paths are copied into strings because globfree releases the originals.
    for (size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
  } else if (rc == GLOB_NOMATCH) {
    std::cout << "No match found for: \"" << pattern << "\"\n";
  } else {
    std::cout << "Glob error: " << rc << " in: \"" << pattern << "\"\n";
  }
  globfree(&found);
  return files;
}

int RunStelvin(int argc, char** argv) {
  if (argc < 2) {
    std::cout << "Usage: Stelvin FILENAME\n";
    return 0;
  }
  int status = 0;
  try {
    // Without its folder every table is empty and no document gets an
    // answer; that is a failed run, not an empty one.
    if (!std::filesystem::is_directory("data")) {
      std::cerr << "Error occured: vocabulary folder not found: data\n";
      return kExitError;
    }
    CStyleQualifier classifier("data");
    // Only the first argument is used, so a pattern has to be quoted to keep the shell from
    // expanding it.
    for (const std::string& path : docList(argv[1])) {
      std::string plm, text;
      // A missing PLM file gives the PLM features of an empty text.
      core::ReadWholeFile(core::ChangeFileExt(path, ".plm"), plm);
      if (!core::ReadInputFile(path, text)) status = kExitFailed;
      std::cerr << path << "\n";
      try {
        std::cerr << classifier.process(text, plm);
      } catch (const std::exception& e) {
        std::cerr << "Error processing data\n";
        status = kExitFailed;
      }
      std::cerr.flush();
      // The results go to this stream, so once it fails the remaining documents are not processed.
      if (!std::cerr) return kExitFailed;
    }
  } catch (const std::exception& e) {
    std::cerr << "Error occured: " << e.what() << "\n";
    return kExitError;
  } catch (...) {
    std::cerr << "Error occured\n";
    return kExitError;
  }
  return status;
}

}  // namespace style
