// Quibbet as a real process: copied into a private folder with or without
// shingle.so and learning sets the shingles tool builds from sample
// documents, and started from another folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"

namespace programs {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

const std::string kSample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class QuibbetTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(QUIBBET_TOOL, dir_ / "Quibbet"); }

  void InstallLibrary(const std::string& so) { fs::copy_file(so, dir_ / "shingle.so"); }

  // Learning sets in "data" beside the program, built by the shingles tool
  // from sample documents (paths under the sample folder).
  void Learn(const std::vector<std::string>& protectedDocs,
             const std::vector<std::string>& unprotectedDocs, const std::string& extraProtected) {
    for (const std::string& f : protectedDocs) Copy(f, "data/p/");
    for (const std::string& f : unprotectedDocs) Copy(f, "data/u/");
    if (!extraProtected.empty()) dir_.Write("data/p/extra.txt", extraProtected);
    const std::string command = "cd '" + (dir_ / "data") +
                                "' && '" SHINGLE_TOOL
                                "' -p 'p/*' -u 'u/*' -o 1 -v > /dev/null 2> tool.err";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << ReadFile(dir_ / "data/tool.err");
  }

  // Started from the root folder: the program finds its files by its own
  // location, never by the working folder.
  Outcome Start() const {
    const std::string command = "cd / && '" + (dir_ / "Quibbet") + "' > '" + (out_ / "out") +
                                "' 2> '" + (out_ / "err") + "'";
    const int rc = std::system(command.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out_ / "out"), ReadFile(out_ / "err")};
  }

  void Copy(const std::string& sample, const std::string& folder) {
    fs::create_directories(dir_ / folder);
    fs::copy_file(kSample + sample, dir_ / (folder + fs::path(sample).filename().string()));
  }

  TempDir dir_, out_;
};

const std::string kInit = core::Cp("Shingles: Инициализация DLL анализа...");
const std::string kInitFailed = core::Cp(
    "Shingles: Ошибка инициализации DLL анализа! Словари анализа не могут быть загружены!\n");
const std::string kLoad = core::Cp("Shingles: Загрузка словарей анализа...");
const std::string kOpened = kInit + "Ok.\n" + kLoad + "Ok.\n Vocs open\n";

// The text the program classifies: its own two settings lines.
const std::string kSettingsText = "ShinglesDLLPath=\nShinglesVocsPath=data\n";

TEST_F(QuibbetTest, ClassifiesItsTextWithLearnedSets) {
  InstallLibrary(SHINGLE_SO);
  // Two pages of the maintainers' guide against two fortunes: the settings
  // lines share no words with either side.
  Learn({"maint-guide/build.ru.html", "maint-guide/advanced.ru.html"},
        {"fortunes/2001.03-001.txt", "fortunes/2001.03-002.txt"}, "");
  const Outcome r = Start();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kOpened + "Result:0\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(QuibbetTest, TextLearnedAsProtectedGivesOne) {
  InstallLibrary(SHINGLE_SO);
  Learn({"maint-guide/build.ru.html"}, {"fortunes/2001.03-001.txt"}, kSettingsText);
  const Outcome r = Start();
  EXPECT_EQ(r.status, 0) << r.err;
  // The library's own report of the hit comes between the two lines.
  EXPECT_EQ(r.out.rfind(kOpened, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("ShinglesDLLPath ShinglesVocsPath data\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 9), "Result:1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(QuibbetTest, FailedOpenReportsItsCode) {
  // Each failure is reported by the open and again by the text's call,
  // which tries to open once more; the exit code says the check failed.
  const std::string noLibrary = kInit + "Error!\n" + kInitFailed;
  const std::string noSets = kInit + "Ok.\n" + kLoad + "Error!\n" +
                             core::Cp("Shingles: Ошибка загрузки словарей анализа!\n");
  struct Case {
    const char* name;
    const char* library;  // nullptr: none; "": a file that is no library
    bool learn;
    std::string attempt;
    const char* code;
  } cases[] = {
      {"no library", nullptr, true, noLibrary, "-2"},
      {"not a library", "", true, noLibrary, "-2"},
      {"no data folder", SHINGLE_SO, false, noSets, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "shingle.so");
    fs::remove_all(dir_ / "data");
    if (c.library == nullptr) {
    } else if (*c.library == '\0') {
      dir_.Write("shingle.so", "not a shared library\n");
    } else {
      InstallLibrary(c.library);
    }
    if (c.learn) Learn({"maint-guide/build.ru.html"}, {"fortunes/2001.03-001.txt"}, "");
    const Outcome r = Start();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.attempt + " Vocs not open: " + c.code + "\n" + c.attempt + "Result:-1\n");
  }
}

TEST_F(QuibbetTest, MissingExportIsReportedOnce) {
  // A library of the wrong build: the open's error is dropped, the text's
  // call meets it again and reports it.
  InstallLibrary(HALF_SHINGLE_SO);
  const Outcome r = Start();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInit + kInit + "Error: Error: " + (dir_ / "/shingle.so") +
                       ": undefined symbol: _closeShingles\n");
}

}  // namespace
}  // namespace programs
