/*
 * Runs TStepLog against a real file: a test gets an open descriptor on process.tmp in its own
 * temporary folder, seeds the file or lets the log write it, then asks the log for its state. A
 * step is finished when its line ends in "...+", and open when the line stops at "...". The last
 * step is the highest finished code, whatever the order of the lines. Restart has to leave a
 * readable log even when it is cut short, so one test builds that half-done state by hand.
 */
#include "builder/step_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/testing/temp_dir.h"

namespace builder {
namespace {

class StepLogTest : public ::testing::Test {
 protected:
  void SetUp() override { fd_ = open((dir_ / "process.tmp").c_str(), O_RDWR | O_CREAT, 0644); }
  void TearDown() override { close(fd_); }
  void SetText(const std::string& text) {
    // The log reads through fd_, so the text must land in the file that descriptor has open.
    // Truncating first leaves no tail of an earlier, longer case.
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    core::testing::WriteFile(dir_ / "process.tmp", text);
  }
  core::testing::TempDir dir_;
  int fd_ = -1;
};

TEST_F(StepLogTest, LastStepTable) {
  struct Case {
    const char* name;
    const char* text;
    int last;
  } cases[] = {
      {"empty", "", 0},
      {"open sorting after finished sync",
       "ITTERATION=1\r\nACTION=CreateIndexDirs...+\r\nACTION=CreateProcFileList...+\r\n"
       "ACTION=FirstIndex...+\r\nACTION=FeatSynhronization...+\r\nACTION=FeatSorting...",
       4000},
      {"doc sorting finished", "ACTION=DocSorting...+\r\nACTION=FeatDocIndexWrite...\r\n", 6000},
      {"highest wins whatever the order", "ACTION=Union...+\r\nACTION=FirstIndex...+\r\n", 10000},
      {"LF line ends", "ACTION=FirstIndex...+\nACTION=FeatSynhronization...+\n", 4000},
      {"misspelt name is not a step", "ACTION=FeatSynchronization...+\r\n", 0},
      {"trailing text is not a finished line", "ACTION=FirstIndex...+x\r\n", 0},
      {"CreateDocNorm recognised", "ACTION=CreateDocNorm...+\r\n", 11000},
      {"last step", "ACTION=DelAllFiles...+\r\n", 14000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.text);
    TStepLog log(fd_);
    EXPECT_EQ(log.GetLastStep(), c.last);
  }
}

TEST_F(StepLogTest, BeginEndAppendAndOpenStep) {
  TStepLog log(fd_);
  log.Write("ITTERATION=4\r\n");
  log.Begin("FirstIndex");
  EXPECT_TRUE(log.HasOpenStep("FirstIndex"));
  // Begin writes the line without its "+", so the step is open but does not count as reached until
  // End.
  EXPECT_EQ(log.GetLastStep(), 0);
  log.End("FirstIndex");
  EXPECT_FALSE(log.HasOpenStep("FirstIndex"));
  EXPECT_EQ(log.GetLastStep(), 3000);
  EXPECT_EQ(log.LastIteration(), 4);
  EXPECT_EQ(log.ReadAll(), "ITTERATION=4\r\nACTION=FirstIndex...+\r\n");
}

TEST_F(StepLogTest, RestartReplacesTheWholeLog) {
  SetText(
      "ITTERATION=1\r\nACTION=CreateIndexDirs...+\r\nACTION=DocSorting...+\r\nACTION=Union...+"
      "\r\n");
  TStepLog log(fd_);
  log.Restart("ITTERATION=2\r\nACTION=CreateProcFileList...+\r\n");
  EXPECT_EQ(log.ReadAll(), "ITTERATION=2\r\nACTION=CreateProcFileList...+\r\n");
  EXPECT_EQ(log.GetLastStep(), 2000);
  log.Begin("FirstIndex");
  EXPECT_EQ(log.ReadAll(), "ITTERATION=2\r\nACTION=CreateProcFileList...+\r\nACTION=FirstIndex...");
}

TEST_F(StepLogTest, TornRestartStillReadsAsTheNewIteration) {
  // What a kill between the overwrite and the cut leaves behind.
  const std::string old_log = "ITTERATION=1\r\nACTION=DocSorting...+\r\nACTION=Union...+\r\n";
  const std::string fresh = "ITTERATION=2\r\nACTION=CreateProcFileList...+\r\n";
  // The old log has 55 bytes and the fresh one 45, so 10 spaces stand in for the uncut tail. They
  // must not hide the finished step or the iteration.
  SetText(fresh + std::string(old_log.size() - fresh.size(), ' '));
  TStepLog log(fd_);
  EXPECT_EQ(log.GetLastStep(), 2000);
  EXPECT_EQ(log.LastIteration(), 2);
}

TEST(StepNames, CodesAndNames) {
  EXPECT_EQ(StepName(4000), "FeatSynhronization");
  EXPECT_EQ(StepName(13000), "UpdateOraDocRes");
  // A code between two steps gives an empty name, not the nearest step.
  EXPECT_EQ(StepName(4500), "");
}

}  // namespace
}  // namespace builder
