// The pipeline's build of the morphology binding: Russian messages, the
// library file "morph_utf8.so" when "morph.so" is missing, absolute folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;

TEST(PipelineMorphBinding, FallsBackToTheUtf8LibraryInAnAbsoluteFolder) {
  core::testing::TempDir dir;
  fs::create_directory(dir / "lib");
  fs::copy_file(std::string(STUB_MORPH_DIR) + "/morph.so", dir / "lib/morph_utf8.so");
  core::TStringList ini;
  ini.SetText("MorphDLLPath=" + (dir / "lib") + "\nMorphVocsPath=" + dir.path() + "\n");
  core::TPelgorDic morph("/elsewhere", &ini, core::TPelgorDic::Flavor::kPipeline);
  EXPECT_EQ(morph.Path(), dir / "lib");
  EXPECT_EQ(morph.VocsPath(), dir.path());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(morph.Open(), 0);
  EXPECT_EQ(morph.Open(), -1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("morph_utf8.so"), std::string::npos) << out;
  EXPECT_NE(out.find(Cp("Словари морфологии уже загружены.")), std::string::npos) << out;
  char* sts = nullptr;
  EXPECT_NE(morph.MorphPChrProc("text", &sts), nullptr);
}

TEST(PipelineMorphBinding, MissingLibraryReportedInRussianAndNoText) {
  core::testing::TempDir dir;
  core::TStringList ini;
  ini.SetText("MorphDLLPath=" + (dir / "none") + "\n");
  core::TPelgorDic morph("/", &ini, core::TPelgorDic::Flavor::kPipeline);
  ::testing::internal::CaptureStdout();
  EXPECT_NE(morph.Open(), 0);
  char* sts = nullptr;
  EXPECT_EQ(morph.MorphPChrProc("text", &sts), nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(Cp("Загрузка библиотеки морфологии...")), std::string::npos) << out;
  EXPECT_NE(out.find(Cp("Ошибка загрузки библиотеки морфологии!")), std::string::npos) << out;
}

TEST(PipelineMorphBinding, DoubleSlashKeepsTheFolderAsItWas) {
  core::TStringList ini;
  ini.SetText("MorphDLLPath=//server/share\n");
  core::TPelgorDic morph("/base", &ini, core::TPelgorDic::Flavor::kPipeline);
  EXPECT_EQ(morph.Path(), "");
  core::TStringList relative;
  relative.SetText("MorphDLLPath=lib\n");
  core::TPelgorDic other("/base", &relative, core::TPelgorDic::Flavor::kPipeline);
  EXPECT_EQ(other.Path(), "/base/lib");
}

}  // namespace
}  // namespace pipeline
