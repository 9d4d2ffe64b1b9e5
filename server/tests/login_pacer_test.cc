// The pacing of logins on a clock of its own: one check at a time per
// address, the growing wait after a run of wrong logins, the bound on checks
// over all addresses, and the cost of a wrong login with and without a user.
#include "server/login_pacer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/temp_dir.h"
#include "server/users.h"

namespace server {
namespace {

using Clock = TLoginPacer::Clock;
using std::chrono::seconds;

TEST(LoginPacer, OneCheckAtATimePerAddress) {
  TLoginPacer pacer(4);
  const Clock::time_point t0{};
  int retry = 0;
  ASSERT_TRUE(pacer.Begin("10.0.0.1", t0, &retry));
  EXPECT_FALSE(pacer.Begin("10.0.0.1", t0, &retry));  // the first still runs
  EXPECT_EQ(1, retry);
  EXPECT_TRUE(pacer.Begin("10.0.0.2", t0, &retry));  // another address does not wait
  pacer.End("10.0.0.1", false, t0);
  pacer.End("10.0.0.2", true, t0);
  EXPECT_EQ(0, pacer.Running());
  EXPECT_TRUE(pacer.Begin("10.0.0.1", t0, &retry));
  pacer.End("10.0.0.1", false, t0);
}

TEST(LoginPacer, WrongLoginsInARowWaitLongerAndLonger) {
  TLoginPacer pacer(4);
  Clock::time_point t{};
  int retry = 0;
  // The first kFreeFailures wrong logins are not held up.
  for (int i = 0; i < TLoginPacer::kFreeFailures; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(pacer.Begin("a", t, &retry));
    pacer.End("a", false, t);
  }
  // Then 1, 2, 4, ... seconds, up to kMaxDelay.
  const int waits[] = {1, 2, 4, 8, 16, 32, 64, 64, 64};
  for (int w : waits) {
    SCOPED_TRACE(w);
    EXPECT_FALSE(pacer.Begin("a", t, &retry));
    EXPECT_EQ(w, retry);
    EXPECT_FALSE(pacer.Begin("a", t + seconds(w) - std::chrono::milliseconds(1), &retry));
    EXPECT_EQ(1, retry);
    t += seconds(w);
    ASSERT_TRUE(pacer.Begin("a", t, &retry));
    pacer.End("a", false, t);
  }
  // The right password, once it may be tried, clears the run.
  t += TLoginPacer::kMaxDelay;
  ASSERT_TRUE(pacer.Begin("a", t, &retry));
  pacer.End("a", true, t);
  for (int i = 0; i < TLoginPacer::kFreeFailures; ++i) {
    ASSERT_TRUE(pacer.Begin("a", t, &retry));
    pacer.End("a", false, t);
  }
  EXPECT_FALSE(pacer.Begin("a", t, &retry));
}

TEST(LoginPacer, ChecksOverAllAddressesAreBounded) {
  TLoginPacer pacer(2);
  const Clock::time_point t0{};
  int retry = 0;
  EXPECT_TRUE(pacer.Begin("a", t0, &retry));
  EXPECT_TRUE(pacer.Begin("b", t0, &retry));
  EXPECT_FALSE(pacer.Begin("c", t0, &retry));
  EXPECT_EQ(2, pacer.Running());
  pacer.End("b", false, t0);
  EXPECT_TRUE(pacer.Begin("c", t0, &retry));
  // Ending a check that never began changes nothing.
  pacer.End("d", false, t0);
  EXPECT_EQ(2, pacer.Running());
}

TEST(Users, AWrongLoginHashesOnceWhetherOrNotTheUserExists) {
  core::testing::TempDir tmp;
  tmp.Write("users.lst", "admin=" + HashPassword("right") + "\nold=plain\n");
  TUsers users;
  users.Load(tmp / "users.lst", "", nullptr);
  struct Case {
    const char* login;
    const char* password;
    bool ok;
  };
  const Case cases[] = {
      {"admin", "right", true}, {"admin", "wrong", false}, {"nobody", "wrong", false},
      {"old", "plain", true},   {"old", "wrong", false},   {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.login) + "/" + c.password);
    const int64_t before = users.TEST_HashCount();
    EXPECT_EQ(c.ok, users.Check(c.login, c.password));
    EXPECT_EQ(before + 1, users.TEST_HashCount());
  }
}

}  // namespace
}  // namespace server
