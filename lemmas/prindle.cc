/*
 * Runs a converter function, handed in as a pointer, over the files that match a mask, one after
 * another in name order. For each file PrindleMain checks the size, reads the text and on request
 * its sentence table, then calls the converter with the file's path, so that the sections land in
 * the ".lm" file beside it. A failure marks the run and moves on to the next file, so one bad
 * document does not stop the others.
 */
#include "lemmas/prindle.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

#include "core/file_util.h"
#include "core/number_text.h"

namespace lemmas {

namespace {

// Searched for anywhere in a name, not just at its end, and only under -h.
constexpr std::string_view kHeaderSuffix = "_header.plm";

// The converter holds a file's text, its lines and the lemma sections at
// once: about 2.8 times the PLM (207 MB took 579 MB, 1.8 GB 4.4 GB).
constexpr int64_t kDefaultMaxFileMB = 256;

// Null, zero, negative or unreadable values lead to the default; only a set but unusable one is
// reported.
int64_t MaxFileMB(std::ostream& err) {
  const char* bound = std::getenv("PRINDLE_MAX_FILE_MB");
  if (bound == nullptr) return kDefaultMaxFileMB;
  int64_t mb = 0;
  if (core::TryStrToInt64(bound, &mb) && mb > 0) return mb;
  err << "Error; PRINDLE_MAX_FILE_MB=" << bound << " is not a positive number; "
      << kDefaultMaxFileMB << " MB taken\n";
  return kDefaultMaxFileMB;
}

// False, with the error line, when the file is larger than the bound.
bool WithinBound(const std::string& path, int64_t maxMB, std::ostream& err) {
  // A file that stat cannot find passes, which leaves a missing input to the read that follows and
  // lets optional header files be absent. The shift turns megabytes into bytes: 256 gives
  // 268435456, and a file of just that size still passes.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size <= (maxMB << 20)) return true;
  err << "Error; " << path << " holds " << st.st_size
      << " bytes, above PRINDLE_MAX_FILE_MB=" << maxMB << ": not converted\n";
  return false;
}

}  // namespace

std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  DIR* dir = opendir(dirPath.c_str());
  // A folder that cannot be opened looks like one without matches; PrindleMain then reports the
  // mask.
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (fnmatch(pattern.c_str(), e->d_name, 0) != 0) continue;
    struct stat st;
    const std::string path = core::JoinPath(folder, e->d_name);
    // stat follows symbolic links, so a link to a regular file is taken too.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int PrindleMain(int argc, const char* const* argv, TMakeLm makeLm, std::ostream& out,
                std::ostream& err) {
  if (argc < 2) {
    err << "Usage: Prindle mask [-h] [-s]\n";
    return 2;
  }
  const std::string mask = argv[1];
  bool header = false, withSents = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0) header = true;
    if (std::strcmp(argv[i], "-s") == 0) withSents = true;
  }
  const std::string folder = core::ExtractFilePath(mask);
  const int64_t maxMB = MaxFileMB(err);
  bool failed = false;
  int matched = 0;
  for (const std::string& name : MatchingFiles(folder, core::ExtractFileName(mask))) {
    // Skipped before the count, so a folder holding nothing but header files ends as "no file
    // matches".
    if (header && name.find(kHeaderSuffix) != std::string::npos) continue;
    ++matched;
    const std::string path = core::JoinPath(folder, name);
    if (!WithinBound(path, maxMB, err) ||
        (withSents && !WithinBound(core::ChangeFileExt(path, ".sts"), maxMB, err))) {
      failed = true;
      continue;
    }
    std::string plm, sts;
    if (!core::ReadInputFile(path, plm) ||
        (withSents && !core::ReadInputFile(core::ChangeFileExt(path, ".sts"), sts))) {
      failed = true;
      continue;
    }
    out << "Analyze file " << path << "..." << std::endl;
    // The result is only tested, never kept: the header call below may invalidate it.
    const char* body = makeLm(plm.c_str(), sts.c_str(), path.c_str(), "", withSents, false);
    if (body == nullptr || *body == '\0') {
      err << "Error; makelm failed on " << path << "\n";
      failed = true;
      continue;
    }
    // Runs after the body with the same path, so the "hdr_" sections follow the body's in one
    // ".lm" file.
    if (header) {
      // Header files that cannot be read are no error: most documents have none.
      const std::string base = core::ChangeFileExt(path, "");
      std::string hdrPlm, hdrSts;
      if (!WithinBound(base + "_header.plm", maxMB, err) ||
          !WithinBound(base + "_header.sts", maxMB, err)) {
        failed = true;
        continue;
      }
      if (!core::ReadWholeFile(base + "_header.plm", hdrPlm)) hdrPlm.clear();
      if (!core::ReadWholeFile(base + "_header.sts", hdrSts)) hdrSts.clear();
      if (!hdrPlm.empty()) {
        const char* hdr =
            makeLm(hdrPlm.c_str(), hdrSts.c_str(), path.c_str(), "hdr_", withSents, false);
        if (hdr == nullptr || *hdr == '\0') {
          err << "Error; makelm failed on " << base << "_header.plm\n";
          failed = true;
        }
      }
    }
  }
  // A mistyped mask would otherwise pass for a finished run.
  if (matched == 0) {
    err << "Error; no file matches " << mask << "\n";
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace lemmas
