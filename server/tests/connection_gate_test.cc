// The bound on connections with socket pairs standing in for clients: the
// places, the idle connection that makes room, the refusal when none is
// idle, the idle timeout and the stop.
#include "server/internal/connection_gate.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace server::internal {
namespace {

using std::chrono::milliseconds;

// One connection: the server's end and the client's.
struct TPair {
  int server = -1, client = -1;
  TPair() {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    server = fds[0];
    client = fds[1];
  }
  ~TPair() {
    ::close(server);
    ::close(client);
  }
  // True when the client sees its connection closed by the server.
  bool ClosedByServer() const {
    char c;
    return ::recv(client, &c, 1, MSG_DONTWAIT) == 0;
  }
};

constexpr milliseconds kLong{600000};  // never reached: the waits end on events

TEST(ConnectionGate, TheLongestIdleConnectionMakesRoom) {
  TConnectionGate gate(2);
  TPair a, b;
  ASSERT_TRUE(gate.Enter());
  ASSERT_TRUE(gate.Enter());
  // Both wait for a request; a has waited longest.
  auto wait_a =
      std::async(std::launch::async, [&] { return gate.WaitForRequest(a.server, kLong); });
  while (gate.Idle() != 1) std::this_thread::yield();
  auto wait_b =
      std::async(std::launch::async, [&] { return gate.WaitForRequest(b.server, kLong); });
  while (gate.Idle() != 2) std::this_thread::yield();
  // A third connection: a is closed to make room for it.
  ASSERT_TRUE(gate.Enter());
  EXPECT_FALSE(wait_a.get());
  EXPECT_TRUE(a.ClosedByServer());
  gate.Leave();  // a's connection ends
  EXPECT_EQ(2u, gate.Active());
  // b gets its request and is busy: nothing is idle, a fourth is refused.
  ASSERT_EQ(1, ::write(b.client, "G", 1));
  EXPECT_TRUE(wait_b.get());
  EXPECT_FALSE(b.ClosedByServer());
  EXPECT_FALSE(gate.Enter());
  gate.Leave();  // b ends
  EXPECT_TRUE(gate.Enter());
  EXPECT_EQ(2u, gate.Active());
}

TEST(ConnectionGate, IdleTimeoutPeerEndAndStop) {
  TConnectionGate gate(4);
  TPair a, b, c;
  ASSERT_TRUE(gate.Enter());
  EXPECT_FALSE(gate.WaitForRequest(a.server, milliseconds(1)));  // nothing came
  EXPECT_EQ(0u, gate.Idle());
  ::shutdown(b.client, SHUT_WR);
  EXPECT_TRUE(gate.WaitForRequest(b.server, kLong));  // readable: the read finds the end
  auto waiting =
      std::async(std::launch::async, [&] { return gate.WaitForRequest(c.server, kLong); });
  while (gate.Idle() != 1) std::this_thread::yield();
  gate.Stop();
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_FALSE(gate.Enter());
  EXPECT_FALSE(gate.WaitForRequest(a.server, kLong));
}

TEST(ConnectionGate, TheSlowestRequestMakesRoomWhenNoneIsIdle) {
  TConnectionGate gate(2);
  TPair a, b;
  ASSERT_TRUE(gate.Enter());
  ASSERT_TRUE(gate.Enter());
  gate.BeginReading(a.server);
  gate.BeginReading(b.server);
  EXPECT_EQ(2u, gate.Reading());
  // Both have just begun: a client sends its request in one go.
  EXPECT_FALSE(gate.Enter());
  EXPECT_FALSE(a.ClosedByServer());
  std::this_thread::sleep_for(TConnectionGate::kMinReadingAge + milliseconds(100));
  // b's handler starts: a request being worked on is never cut.
  gate.EndReading(b.server);
  ASSERT_TRUE(gate.Enter());
  EXPECT_TRUE(a.ClosedByServer());
  EXPECT_FALSE(b.ClosedByServer());
  gate.EndReading(a.server);
  gate.Leave();
  EXPECT_EQ(0u, gate.Reading());
  // Nothing idle, nothing reading: refused.
  EXPECT_FALSE(gate.Enter());
}

}  // namespace
}  // namespace server::internal
