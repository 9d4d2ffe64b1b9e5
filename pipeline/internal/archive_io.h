// Archive reading and writing shared by the pipeline's modes.
#pragma once

#include <string>

namespace core {
class TZipFile;
}

namespace pipeline {

// Loads input archive FN; bytes that are no archive at all raise instead
// of loading as an empty one.
void LoadInputArchive(const std::string& FN, core::TZipFile& Z);
// Writes Z under a temporary name beside path and renames it into place.
void SaveArchive(core::TZipFile& Z, const std::string& path);

}  // namespace pipeline
