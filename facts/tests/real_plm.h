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
#include "core/testing/temp_dir.h"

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

// A copy of the committed vocabulary folder facts/vocab/<Sub> in Dir, with
// the dictionaries' grammatical table; its path.
inline std::string CopyVocabFolder(const core::testing::TempDir& Dir, const std::string& Sub,
                                   const std::string& Dicts) {
  const std::string to = Dir / Sub;
  std::filesystem::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/" + Sub, to,
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(Dicts + "/ru/AGRAMTAB.TAB", to + "/AGRAMTAB.TAB");
  return to;
}

// A test suite over one extractor T, made once per suite in a temporary
// folder by the derived suite's SetUpTestSuite through OpenSuite; every
// test skips without the dictionaries.
template <class T>
class ExtractorSuite : public ::testing::Test {
 protected:
  using Factory = T* (*)(const core::testing::TempDir& Dir, const std::string& Dicts);
  static void OpenSuite(Factory Make) {
    binding_ = OpenMorph();
    if (binding_ == nullptr) return;
    dir_ = new core::testing::TempDir();
    ::testing::internal::CaptureStdout();
    extractor_ = Make(*dir_, DictsFolder());
    ::testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete extractor_;
    delete dir_;
    delete binding_;
    extractor_ = nullptr;
    dir_ = nullptr;
    binding_ = nullptr;
  }
  void SetUp() override {
    if (extractor_ == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }
  static std::unique_ptr<core::TPLMFile> Plm(const std::string& Cp1251) {
    return PlmModel(*binding_, Cp1251);
  }

  static inline core::TPelgorDic* binding_ = nullptr;
  static inline core::testing::TempDir* dir_ = nullptr;
  static inline T* extractor_ = nullptr;
};

}  // namespace facts::testing
