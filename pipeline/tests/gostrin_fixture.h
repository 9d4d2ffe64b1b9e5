// A pipeline object built from settings lines, its console captured, its
// program folder a private temporary folder.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "pipeline/gostrin.h"

namespace pipeline::testing {

// Morphology is left unbound: the settings say the inputs are PLM texts.
inline constexpr const char* kNoMorph = "USE_PLM_FROM_ZIP=TRUE";

struct GostrinHarness {
  core::testing::TempDir dir;
  core::TStringList ini;
  std::ostringstream out;
  std::unique_ptr<TGostrin> g;

  // Builds the object; returns the error message of a refused start, or "".
  std::string Start(std::initializer_list<std::string> lines, TGostrinEnv env = {}) {
    for (const std::string& l : lines) ini.Add(l);
    env.ProgramDir = dir.path();
    env.Out = &out;
    try {
      g = std::make_unique<TGostrin>(ini, std::move(env));
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

// Runs f; the message of what it raised, or "" when it returned.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace pipeline::testing
