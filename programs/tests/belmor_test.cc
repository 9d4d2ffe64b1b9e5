/*
 * Checks the key writer first by calling RunBelmor directly and then by running the built tool
 * through the shell. Each test works in its own temporary folder and compares the exit code, the
 * output text and the settings file afterwards. Refusals must leave the file as it was.
 */
#include "programs/belmor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"

namespace programs {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

struct SRun {
  int code;
  std::string out;
};

SRun Belmor(std::vector<std::string> args) {
  std::ostringstream out;
  const int code = RunBelmor(args, out);
  return {code, out.str()};
}

TEST(BelmorTest, ArgumentsTable) {
  TempDir dir;
  const std::string conf = dir.Write("conf.ini", "[main]\r\nHost=a\r\n[other]\r\nPort=1\r\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
  } cases[] = {
      {{}, 1, "Insufficient arguments.\n"},
      {{"/?"}, 0, "Usage: belmor source section field value\n"},
      {{"-?", "x"}, 0, "Usage: belmor source section field value\n"},
      {{conf}, 1, "Insufficient arguments.\n"},
      {{conf, "main"}, 1, "Insufficient arguments.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const SRun r = Belmor(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
  // The fifth argument is left alone, and Port goes to the end of [main], although [other] has a
  // Port of its own.
  EXPECT_EQ(Belmor({conf, "main", "Port", "8080", "ignored"}).out, "Complete.\n");
  // Three arguments are enough: a missing value writes an empty one, "Empty=".
  EXPECT_EQ(Belmor({conf, "main", "Empty"}).code, 0);
  EXPECT_EQ(ReadFile(conf), "[main]\r\nHost=a\r\nPort=8080\r\nEmpty=\r\n[other]\r\nPort=1\r\n");
  EXPECT_EQ(Belmor({dir / "new/none.ini", "s", "k", "v"}).code, 1);  // folder missing
  std::filesystem::create_directory(dir / "adir.ini");
  EXPECT_EQ(Belmor({dir / "adir.ini", "s", "k", "v"}).code, 1);  // not a file
  // A missing file is created together with its section, whereas the missing folder above is an
  // error.
  EXPECT_EQ(Belmor({dir / "fresh.ini", "s", "k", "v"}).code, 0);
  EXPECT_EQ(ReadFile(dir / "fresh.ini"), "[s]\r\nk=v\r\n");
}

TEST(BelmorTest, RefusesValuesThatWouldInjectLines) {
  TempDir dir;
  const std::string conf = dir.Write("conf.ini", "[main]\r\nA=1\r\n");
  // Written as they stand, these would change the structure of the file: "[x" with "y]" gives the
  // line "[x=y]", which reads as a section header.
  const std::vector<std::vector<std::string>> bad = {
      {conf, "main", "A", "1\r\n[admin]\r\nPassword=x"},
      {conf, "main", "A\nB", "1"},
      {conf, "ma]in", "A", "1"},
      {conf, "main", "A=B", "1"},
      {conf, "main", "[x", "y]"},
      {conf, "main", ";A", "1"},
      {conf, "main", "", "1"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    const SRun r = Belmor(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("Not written: ", 0), 0u) << r.out;
  }
  EXPECT_EQ(ReadFile(conf), "[main]\r\nA=1\r\n");
}

TEST(BelmorTest, UnwritableAndUnreadableFiles) {
  TempDir dir;
  const std::string conf = dir.Write("conf.ini", "[main]\r\nA=1\r\n");
  ASSERT_EQ(chmod(conf.c_str(), 0), 0);
  {
    // Root reads a file whatever its mode bits, so the run happens as another user; the scope ends
    // before the mode is restored.
    const core::testing::TAsUnprivilegedUser user(dir.path());
    const SRun r = Belmor({conf, "main", "A", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("Not written: ", 0), 0u) << r.out;
  }
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(conf), "[main]\r\nA=1\r\n");
}

TEST(BelmorTest, ProgramSetsTheKey) {
  TempDir dir;
  dir.Write("conf.ini", "[main]\r\n");
  // The relative file name makes the tool work on the current folder, hence the cd.
  const std::string command =
      "cd '" + dir.path() + "' && '" + BELMOR_TOOL + "' conf.ini main Port 8080 > out.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "Complete.\n");
  EXPECT_EQ(ReadFile(dir / "conf.ini"), "[main]\r\nPort=8080\r\n");
}

}  // namespace
}  // namespace programs
