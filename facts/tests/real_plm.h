// Test helper: the real morphology library (morph.so next to the test's
// MORPH_SO, over the dictionaries named by VOSTREL_DICTS) that turns text
// into PLM. Without the dictionaries OpenMorph gives null and the tests
// that need it skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"

namespace facts::testing {

// The dictionary folder, empty when VOSTREL_DICTS names no built one.
inline std::string DictsFolder() {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !std::filesystem::exists(std::string(dicts) + "/ru/big.bin")) return {};
  return dicts;
}

// An open binding, or null.
inline core::TPelgorDic* OpenMorph() {
#ifdef MORPH_SO
  const std::string dicts = DictsFolder();
  if (dicts.empty()) return nullptr;
  auto* binding =
      new core::TPelgorDic("", std::filesystem::path(MORPH_SO).parent_path().string(), dicts);
  ::testing::internal::CaptureStdout();
  const int32_t status = binding->Open();
  ::testing::internal::GetCapturedStdout();
  if (status == 0) return binding;
  delete binding;
#endif
  return nullptr;
}

// The PLM text of a CP1251 text.
inline std::string PlmOf(core::TPelgorDic& Morph, const std::string& Cp1251) {
  char* sts = nullptr;
  const char* plm = Morph.MorphPChrProc(Cp1251.c_str(), &sts);
  return plm == nullptr ? std::string() : std::string(plm);
}

inline std::unique_ptr<core::TPLMFile> PlmModel(core::TPelgorDic& Morph,
                                                const std::string& Cp1251) {
  core::TStringList lines;
  lines.SetText(PlmOf(Morph, Cp1251));
  return std::make_unique<core::TPLMFile>(lines, 5);
}

}  // namespace facts::testing
