#include "morphology/internal/serial_tasks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace morphology::internal {
namespace {

// More tasks than the queue holds run in the order they were added, and
// Wait sees what all of them did.
TEST(SerialTasksTest, RunsEveryTaskInOrder) {
  std::string done;
  SerialTasks tasks(3);
  for (char c = 'a'; c <= 'z'; ++c) tasks.Add([&done, c] { done += c; });
  tasks.Wait();
  EXPECT_EQ("abcdefghijklmnopqrstuvwxyz", done);
  tasks.Add([&done] { done += '!'; });
  tasks.Wait();
  EXPECT_EQ("abcdefghijklmnopqrstuvwxyz!", done);
}

// The first failure reaches the caller once; the tasks after it still run.
TEST(SerialTasksTest, WaitRethrowsTheFirstFailure) {
  std::string done;
  SerialTasks tasks(2);
  tasks.Add([&done] { done += 'a'; });
  tasks.Add([] { throw std::runtime_error("first"); });
  tasks.Add([] { throw std::runtime_error("second"); });
  tasks.Add([&done] { done += 'b'; });
  try {
    tasks.Wait();
    ADD_FAILURE() << "no failure reached the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("first", e.what());
  }
  EXPECT_EQ("ab", done);
  EXPECT_NO_THROW(tasks.Wait());
}

// The destructor runs what is still waiting.
TEST(SerialTasksTest, DestructorRunsWhatWaits) {
  int done = 0;
  {
    SerialTasks tasks(100);
    for (int i = 0; i < 50; ++i) tasks.Add([&done] { ++done; });
  }
  EXPECT_EQ(50, done);
}

}  // namespace
}  // namespace morphology::internal
