// Test support: the real morphology library (morph.so beside so_path's
// folder, with the dictionaries of VOSTREL_DICTS), opened quietly, and the
// PLM of a text through it. Tests skip when OpenRealMorph gives null.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"

namespace core::testing {

// Null when VOSTREL_DICTS names no built dictionary folder or the library
// does not open.
inline std::unique_ptr<TPelgorDic> OpenRealMorph(const std::string& so_path) {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !std::filesystem::exists(std::string(dicts) + "/ru/big.bin"))
    return nullptr;
  auto binding = std::make_unique<TPelgorDic>(
      "", std::filesystem::path(so_path).parent_path().string(), dicts);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int32_t status = binding->Open();
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  if (status != 0) return nullptr;
  return binding;
}

// The PLM of text (5 words for a short quotation, as callers pass).
inline std::unique_ptr<TPLMFile> RealPlm(TPelgorDic& binding, const std::string& text) {
  char* sts = nullptr;
  const char* plm = binding.MorphPChrProc(text.c_str(), &sts);
  TStringList lines;
  if (plm != nullptr) lines.SetText(plm);
  return std::make_unique<TPLMFile>(lines, 5);
}

// A test suite over the real library: opened once per suite from so_path
// (the test target's MORPH_SO), every test skipped when it does not open.
class RealMorphTest : public ::testing::Test {
 protected:
  static void OpenSuite(const char* so_path) { binding_ = OpenRealMorph(so_path).release(); }
  static void TearDownTestSuite() {
    delete binding_;
    binding_ = nullptr;
  }
  void SetUp() override {
    if (binding_ == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }
  static std::unique_ptr<TPLMFile> Plm(const std::string& text) { return RealPlm(*binding_, text); }

  static inline TPelgorDic* binding_ = nullptr;
};

}  // namespace core::testing
