// The normal archive mode: one input archive in, the result archives beside it.
#include <ostream>

#include "core/zip_file.h"
#include "pipeline/gostrin.h"

namespace pipeline {

void TGostrin::ProcZipFile(const std::string& FN) {
  if (ShowZIPFileName) Out() << TimeStamp() << " " << FN << "\n" << std::flush;
  core::TZipFile zip;
  zip.LoadFromFile(FN);
  int32_t documents = 0;
  for (int32_t k = 0; k < zip.Count(); ++k) {
    (void)zip.GetUncompressed(k);
    ++documents;
  }
  Out() << TimeStamp() << " " << FN << " - Zip OK [" << documents << " files]\n" << std::flush;
}

}  // namespace pipeline
