// The service under load, with wrk against a real process: service actions
// while 64 connections keep it busy, many idle connections, and exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <regex>
#include <thread>

#include "server/tests/server_fixture.h"

namespace server {
namespace {

using testing::TServerFolder;
using testing::TServerProcess;

// Runs wrk and returns its report.
std::string Wrk(int port, const std::string& path, int seconds, const std::string& script) {
  const std::string cmd = "wrk -t2 -c64 -d" + std::to_string(seconds) + "s -s " + script +
                          " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

bool HaveWrk() { return testing::RunWait({"/bin/sh", "-c", "command -v wrk >/dev/null"}) == 0; }

TEST(LoadTest, ServiceActionsUnderLoad) {
  if (!HaveWrk()) GTEST_SKIP() << "wrk is not installed";
  TServerFolder folder;
  // Every answer must be whole: the empty routed answer or the PAUSED
  // document, with status 200; anything else is counted.
  const std::string script = folder.Write("check.lua", R"(
bad = 0
response = function(status, headers, body)
  if status ~= 200 or (body ~= "" and body ~= '<?xml version="1.0" encoding="UTF-8"?><error>PAUSED!</error>') then
    bad = bad + 1
  end
end
done = function(summary, latency, requests)
  io.write("bad answers: " .. bad .. "\n")
end
)");
  const int port = folder.WriteIni("ThreadCount=2\n");
  TServerProcess p(folder, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  std::atomic<bool> stop{false};
  std::vector<std::string> answers;
  std::thread actions([&] {
    httplib::Client c = p.Client();
    const char* const plan[] = {"/?index_action=reload_index", "/?index_action=restart",
                                "/?index_action=stop", "/?index_action=start",
                                "/?index_action=reload_index"};
    for (const char* a : plan) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      auto r = c.Get(a);
      answers.push_back(r ? r->body : "no answer");
    }
    stop = true;
  });
  const std::string report = Wrk(port, "/?a=1", 5, script);
  actions.join();
  EXPECT_NE(std::string::npos, report.find("bad answers: 0")) << report;
  EXPECT_EQ(std::string::npos, report.find("Non-2xx")) << report;
  EXPECT_EQ(std::vector<std::string>({"OK", "OK", "OK", "OK", "OK"}), answers) << p.Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex(R"((\d+) requests in)"))) << report;
  EXPECT_GT(std::stol(m[1]), 100);
  std::printf("%s", report.c_str());
  EXPECT_TRUE(p.WaitReady("/", 2000));

  const auto t0 = std::chrono::steady_clock::now();
  std::thread busy([&] { Wrk(port, "/?a=1", 3, script); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  busy.join();
}

TEST(LoadTest, IdleConnectionsDoNotBlockTheLivenessTest) {
  TServerFolder folder;
  const int port = folder.WriteIni("");
  TServerProcess p(folder, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  std::vector<int> idle;
  const auto c0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
      idle.push_back(fd);
    else if (fd >= 0)
      ::close(fd);
  }
  EXPECT_GT(idle.size(), 1900u);
  std::printf("connected %zu in %lld ms\n", idle.size(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - c0)
                                         .count()));
  const auto t0 = std::chrono::steady_clock::now();
  auto r = p.Client().Get("/?testzorv=1");
  ASSERT_TRUE(r);
  EXPECT_EQ("OK", r->body);
  // Blocked behind the idle connections, the answer would come only once
  // the server's read timeout had dropped them: some must still be open. The
  // newest are, unless they stood in its way - whatever the machine's load,
  // where a clock bound failed busy sanitizer runs.
  size_t open = 0;
  for (int fd : idle) {
    char c;
    if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      ++open;
  }
  EXPECT_GT(open, 0u);
  for (int fd : idle) ::close(fd);
  std::printf("testzorv after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count()));
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(15000));
}

}  // namespace
}  // namespace server
