/*
 * Tests the settings reader directly and the launcher as a real process. The fixture puts the
 * launcher beside a shell script that appends its argument count and first argument to calls.txt,
 * so that file shows how many copies ran and what they were given. Since the script appends, a
 * test has to remove the file before it counts again.
 */
#include "programs/pipeline_launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"

namespace programs {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

TEST(PipelineLauncherTest, ThreadCount) {
  // 99999999999 does not fit and the lower-case key does not match, so both give 8, while 0 and -1
  // are passed on as read.
  struct Case {
    const char* settings;
    int count;
  } cases[] = {
      {"ThreadCount= 3 \r\n", 3}, {"A=1\nThreadCount=x\n", 8}, {"", 8},
      {"ThreadCount=0", 0},       {"ThreadCount=-1", -1},      {"ThreadCount=99999999999", 8},
      {"threadcount=2", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(ThreadCountOf(c.settings), c.count);
  }
}

// The launcher copied beside a stub Tolvask that records its arguments.
class LauncherRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(LAUNCHER_TOOL, dir_ / "Tolvask_multy");
    dir_.Write("Tolvask",
               "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/calls.txt\"\n");
    fs::permissions(dir_ / "Tolvask", fs::perms::owner_all);
  }
  // The folder stands in single quotes in the shell command, so it must hold none itself. The
  // result is the launcher's exit code, or -1 when the command did not exit normally.
  int Run(const std::string& settings, const std::string& folder) {
    dir_.Write("Tolvask_multy.ini", settings);
    const std::string command = "'" + (dir_ / "Tolvask_multy") + "' '" + folder + "' > '" +
                                (dir_ / "out.txt") + "' 2> '" + (dir_ / "err.txt") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir_;
};

TEST_F(LauncherRunTest, StartsCopiesWithTheFolderAsOneArgument) {
  EXPECT_EQ(Run("ThreadCount= 3 \r\n", "in put;rm -rf x"), 0);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "Thread count: 3\n");
  // The leading 1 is the argument count: blanks and the semicolon neither split the folder nor
  // reached a shell.
  EXPECT_EQ(ReadFile(dir_ / "calls.txt"),
            "1|in put;rm -rf x\n1|in put;rm -rf x\n1|in put;rm -rf x\n");
  fs::remove(dir_ / "calls.txt");
  EXPECT_EQ(Run("ThreadCount=x\r\n", "d"), 0);
  const std::string calls = ReadFile(dir_ / "calls.txt");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 8);
  fs::remove(dir_ / "calls.txt");
  for (const char* none : {"ThreadCount=0", "ThreadCount=-1"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(Run(none, "d"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "calls.txt"));
  }
}

TEST_F(LauncherRunTest, CountsAboveTheLimitStartNothing) {
  struct TCase {
    std::string settings;
    std::string message;
  };
  // 257 is the first count above the default limit of 256.
  const std::vector<TCase> cases = {
      {"ThreadCount=2147483647", "ThreadCount 2147483647 is above MaxThreadCount 256"},
      {"ThreadCount=257", "ThreadCount 257 is above MaxThreadCount 256"},
      {"ThreadCount=3\nMaxThreadCount=2", "ThreadCount 3 is above MaxThreadCount 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(Run(c.settings, "d"), 1);
    EXPECT_EQ(ReadFile(dir_ / "err.txt"), c.message + ": no copy started\n");
    EXPECT_FALSE(fs::exists(dir_ / "calls.txt"));
  }
  // A count equal to the limit is allowed. This run stays last because it creates calls.txt, which
  // the cases above must not find.
  EXPECT_EQ(Run("ThreadCount=3\nMaxThreadCount=3", "d"), 0);
  EXPECT_EQ(MaxThreadCountOf(""), kDefaultMaxThreadCount);
}

TEST_F(LauncherRunTest, FailuresAreReported) {
  dir_.Write("Tolvask", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(Run("ThreadCount=2", "d"), 1);
  EXPECT_NE(ReadFile(dir_ / "err.txt").find("Failed: "), std::string::npos);
  fs::remove(dir_ / "Tolvask");
  EXPECT_EQ(Run("ThreadCount=2", "d"), 1);
  // The comparison covers the start of the text, since the reason after the path is the system's
  // own wording.
  EXPECT_EQ(ReadFile(dir_ / "err.txt").rfind("Cannot start: " + (dir_ / "Tolvask") + ": ", 0), 0u)
      << ReadFile(dir_ / "err.txt");
  fs::remove(dir_ / "Tolvask_multy.ini");
  const std::string command = "'" + (dir_ / "Tolvask_multy") + "' d > /dev/null 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace programs
