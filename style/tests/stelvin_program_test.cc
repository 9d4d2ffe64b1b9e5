// The program Stelvin as a real process in a private folder holding the
// vocabulary folder "data" and documents with their PLM files.
#include "style/stelvin_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "core/testing/temp_dir.h"
#include "style/tests/style_line.h"

namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunProgram(const TempDir& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.path() + "' && '" STELVIN_TOOL "' " + args + " > .out 2> .err";
  const int rc = std::system(command.c_str());
  return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / ".out"),
                ReadFile(dir / ".err")};
}

void MakeWorkFolder(const TempDir& dir) {
  fs::create_directories(dir / "data");
  for (const auto& e : fs::directory_iterator(STELVIN_VOCS))
    fs::copy(e.path(), dir / ("data/" + e.path().filename().string()));
  fs::create_directories(dir / "docs");
  for (const char* name : {"phrase.html", "phrase.plm", "ram.4.txt", "ram.4.plm"})
    fs::copy(std::string(TESTDATA_DIR) + "/" + name, dir / (std::string("docs/") + name));
}

TEST(StelvinProgram, ClassifiesEveryMatchingFileInOrder) {
  TempDir dir;
  MakeWorkFolder(dir);
  const Result r = RunProgram(dir, "'docs/*[lt]'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string& err = r.err;
  const size_t html = err.find("docs/phrase.html\n");
  const size_t man = err.find("docs/ram.4.txt\n");
  ASSERT_NE(html, std::string::npos) << err;
  ASSERT_NE(man, std::string::npos) << err;
  EXPECT_LT(html, man);
  const std::string first = err.substr(html, man - html);
  for (const char* line :
       {"QSTB_REG_TAG_1         = ", "QSTB_REG_TAG_SUM_1     = ", "QSTB_REG_TAG_STR       = "})
    EXPECT_NE(first.find(line), std::string::npos) << line;
  EXPECT_NE(first.find("email"), std::string::npos);
  EXPECT_TRUE(first.ends_with(style::test::StyleLine("афоризм"))) << first;
  EXPECT_TRUE(err.ends_with(style::test::StyleLine("руководство"))) << err;
}

TEST(StelvinProgram, PlmNamesAndFailures) {
  TempDir dir;
  MakeWorkFolder(dir);
  // "my.docs/report" pairs with "my.docs/report.plm", never "my.plm".
  fs::create_directories(dir / "my.docs");
  fs::copy(dir / "docs/ram.4.txt", dir / "my.docs/report");
  fs::copy(dir / "docs/ram.4.plm", dir / "my.docs/report.plm");
  dir.Write("my.plm", "");
  const Result paired = RunProgram(dir, "my.docs/report");
  EXPECT_EQ(paired.status, 0);
  EXPECT_NE(paired.err.find(style::test::StyleLine("руководство")), std::string::npos)
      << paired.err;
  // Without its PLM file a document is still classified.
  fs::remove(dir / "my.docs/report.plm");
  const Result noPlm = RunProgram(dir, "my.docs/report");
  EXPECT_EQ(noPlm.status, 0);
  EXPECT_NE(noPlm.err.find("QSTB_STYLE             = "), std::string::npos);

  const Result usage = RunProgram(dir, "");
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, "Usage: Stelvin FILENAME\n");

  const Result none = RunProgram(dir, "'nothing/*'");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No match found for: \"nothing/*\"\n");

  fs::create_directories(dir / "docs/folder.txt");  // matches, cannot be read
  const Result unreadable = RunProgram(dir, "'docs/*.txt'");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("Error opening file: docs/folder.txt"), std::string::npos)
      << unreadable.err;

  // A text without letters gets its tag lines and no style: every feature
  // of it is zero, and the model's answer said nothing.
  dir.Write("docs/empty.txt", "");
  dir.Write("docs/digits.txt", "12 34 56\n");
  for (const char* name : {"docs/empty.txt", "docs/digits.txt"}) {
    SCOPED_TRACE(name);
    const Result blank = RunProgram(dir, name);
    EXPECT_EQ(blank.status, 0);
    EXPECT_EQ(blank.err.find("QSTB_STYLE"), std::string::npos) << blank.err;
  }

  dir.Write("data/patterns.txt", "bad 1 (\n");
  const Result broken = RunProgram(dir, "'docs/*'");
  EXPECT_EQ(broken.status, 255);
  EXPECT_EQ(broken.err.rfind("Error occured: ", 0), 0u) << broken.err;

  // Without its vocabulary folder no document can get a style: a failure,
  // never a run that ends well with nothing in it.
  fs::remove_all(dir / "data");
  const Result noVocs = RunProgram(dir, "'docs/*'");
  EXPECT_EQ(noVocs.status, 255);
  EXPECT_EQ(noVocs.err, "Error occured: vocabulary folder not found: data\n");
}

}  // namespace
