// The tool's self tests, run in a folder laid out as they expect, over the
// real dictionaries (VOSTREL_DICTS; skipped without them).
#include "morphology/tool/self_tests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "morphology/morph.h"

namespace morphology {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

const char* DictsFolder() {
  const char* folder = std::getenv("VOSTREL_DICTS");
  if (folder == nullptr || !fs::exists(std::string(folder) + "/ru/big.bin")) return nullptr;
  return folder;
}

// A folder whose "vocs" is the dictionary folder, made current for the
// test's duration.
class SelfTestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DictsFolder() == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name a dictionary folder";
    fs::create_directory_symlink(fs::absolute(DictsFolder()), fs::path(dir_.path()) / "vocs");
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    if (!previous_.empty()) fs::current_path(previous_);
  }

  TempDir dir_;
  fs::path previous_;
};

TEST_F(SelfTestsTest, LibraryTestWritesWhatTheEngineGives) {
  const std::string text =
      ReadFile(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes/2001.03-001.txt");
  ASSERT_FALSE(text.empty());
  dir_.Write("example.htm", text);
  // A longer stale result must not survive in the tail of the new one.
  dir_.Write("example.plm", std::string(text.size() * 100, 'x'));

  ::testing::internal::CaptureStderr();
  testLib();
  CMorph engine;
  engine.LoadVocs("vocs");
  ::testing::internal::GetCapturedStderr();

  std::string plm, sts;
  engine.ProcessText(text, plm, &sts);
  ASSERT_FALSE(plm.empty());
  EXPECT_EQ(ReadFile("example.plm"), plm);
  EXPECT_EQ(ReadFile("example.sts"), sts);
}

TEST_F(SelfTestsTest, WordTestWritesNormalFormsOrTheWordItself) {
  // Words as the word-form automaton holds them (upper case) get their
  // normal forms; anything else is written back as it stands.
  dir_.Write("data/bookq_win1251.txt", Cp("КОШКАМИ\r\n  ЗАЯВЛЕНИЯМИ\txyz кошками\n\nТЕЛЕФОНОВ"));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  test();
  ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadFile("data/bookq_win1251_res.txt"), Cp(" КОШКА ЗАЯВЛЕНИЕ xyz кошками ТЕЛЕФОН"));
  size_t at = 0;
  for (const char* stage : {"load bookq_win1251.txt ... ", "load vocs ... ", "process ... ",
                            "Elapsed time: ", "save ...", "Elapsed time: "}) {
    SCOPED_TRACE(stage);
    const size_t found = out.find(stage, at);
    ASSERT_NE(found, std::string::npos) << out;
    at = found + 1;
  }
}

}  // namespace
}  // namespace morphology
