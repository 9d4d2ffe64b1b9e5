// Fuzz harness: any bytes as the thematic result of one document (CIF
// lines) and as its header fields, turned into pre-index lines by the
// pipeline object as the archive mode does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/string_list.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/gostrin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream console;
  static std::unique_ptr<pipeline::TGostrin> g = [] {
    core::TStringList ini;
    ini.Add("USE_PLM_FROM_ZIP=TRUE");  // no morphology to bind
    pipeline::TGostrinEnv env;
    env.ProgramDir = fuzz::Scratch();
    env.Out = &console;
    return std::make_unique<pipeline::TGostrin>(ini, std::move(env));
  }();
  console.str("");
  const std::string text(fuzz::AsText(data, size));
  core::TStringList res;
  std::string anno;
  (void)g->CIF2PreIndex("", text, res, anno, "fuzz.zip/a.htm");
  core::TStringList header;
  header.SetText(text);
  (void)pipeline::TGostrin::HDR2PreIndex("", header, res);
  return 0;
}
