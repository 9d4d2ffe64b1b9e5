// The service under load against a real process: service actions while 64
// connections keep it busy, many clients searching at once over few
// collection objects, many idle connections, connections over the bound, a
// flood of wrong logins beside searches, and exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/cp1251.h"
#include "index/testing/test_index_writer.h"
#include "server/login_pacer.h"
#include "server/tests/server_fixture.h"
#include "server/users.h"

namespace server {
namespace {

using testing::TServerFolder;
using testing::TServerProcess;
using testing::XmlIds;

// The index folder of a server folder written from sample fortunes, and the
// documents of every word read again from the files themselves.
class TWordIndex {
 public:
  TWordIndex(const TServerFolder& folder, size_t files) {
    std::filesystem::remove_all(folder.Dir() + "/idx/IDX_1");
    idx::test_support::TTestIndexRecord rec;
    const auto list = testing::SampleFiles("fortunes", files);
    idx::test_support::WriteTestIndex(folder.Dir() + "/idx/IDX_1", list, rec);
    for (size_t k = 0; k < list.size(); ++k)
      for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(list[k])))
        docs_[w.Word].insert(rec.FirstDocId + static_cast<int64_t>(k));
    ids_ = rec.Ids;
  }
  // A search for the word (UTF-8) in the operator language, all its documents.
  std::string Target(const std::string& utf8_word) const {
    return "/?req=%2430_" + std::to_string(ids_.at(core::Utf8ToAnsi(utf8_word))) +
           "&show=xml&doccnt=1000";
  }
  const std::set<int64_t>& Docs(const std::string& utf8_word) const {
    return docs_.at(core::Utf8ToAnsi(utf8_word));
  }

 private:
  std::map<std::string, std::set<int64_t>> docs_;
  std::map<std::string, int32_t> ids_;
};

const std::vector<std::string> kWords = {"что", "жизнь", "человек", "не", "и", "все"};

struct TClientTally {
  std::atomic<int> right{0}, wrong{0}, failed{0};
};

// n clients, each on a connection of its own kept open, each asking
// `requests` searches one after another; every answer checked.
void RunSearchClients(const TServerProcess& p, const TWordIndex& index, int n, int requests,
                      TClientTally& tally, const httplib::Headers& headers = {}) {
  std::vector<std::thread> clients;
  for (int t = 0; t < n; ++t)
    clients.emplace_back([&, t] {
      httplib::Client c = p.Client();
      c.set_keep_alive(true);
      for (int i = 0; i < requests; ++i) {
        const std::string& word = kWords[static_cast<size_t>(t + i) % kWords.size()];
        auto r = c.Get(index.Target(word), headers);
        if (!r)
          ++tally.failed;
        else if (r->status == 200 && XmlIds(r->body) == index.Docs(word))
          ++tally.right;
        else
          ++tally.wrong;
      }
    });
  for (auto& c : clients) c.join();
}

// "Collection objects: N taken, W after a wait" of a stopped server: {N, W}.
std::pair<long, long> PoolCounts(const std::string& log) {
  std::smatch m;
  if (!std::regex_search(log, m,
                         std::regex(R"(Collection objects: (\d+) taken, (\d+) after a wait)")))
    return {-1, -1};
  return {std::stol(m[1]), std::stol(m[2])};
}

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

  std::thread busy([&] { Wrk(port, "/?a=1", 3, script); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The bound is the wait's own: the clock starts at the exit request, not
  // before the load's start-up, so a sanitizer run on a loaded machine does
  // not overshoot it while the server is well within it.
  const auto t0 = std::chrono::steady_clock::now();
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(15000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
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

TEST(LoadTest, ManyClientsShareFewCollectionObjects) {
  TServerFolder folder;
  const TWordIndex index(folder, 40);
  for (const std::string& w : kWords) ASSERT_FALSE(index.Docs(w).empty()) << w;
  const int port = folder.WriteIni("ThreadCount=8\n");
  {
    // As many clients as objects: no request ever waits for one.
    TServerProcess p(folder, port, "eight.log");
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    TClientTally tally;
    RunSearchClients(p, index, 8, 40, tally);
    EXPECT_EQ(8 * 40, tally.right.load());
    p.Client().Get("/?index_action=exit");
    ASSERT_EQ(0, p.WaitExit(30000));
    EXPECT_EQ(std::make_pair(8L * 40, 0L), PoolCounts(p.Log()));
  }
  // Eight times as many: every answer whole and right, none lost; the
  // waiting requests are served as objects come back.
  TServerProcess p(folder, port, "many.log");
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  TClientTally tally;
  RunSearchClients(p, index, 64, 20, tally);
  EXPECT_EQ(64 * 20, tally.right.load());
  EXPECT_EQ(0, tally.wrong.load());
  EXPECT_EQ(0, tally.failed.load());
  p.Client().Get("/?index_action=exit");
  ASSERT_EQ(0, p.WaitExit(30000));
  const auto [taken, waited] = PoolCounts(p.Log());
  EXPECT_EQ(64L * 20, taken);
  EXPECT_LE(waited, taken);
  std::printf("64 clients over 8 objects: %ld of %ld requests waited for an object\n", waited,
              taken);
}

TEST(LoadTest, AFloodOfWrongLoginsIsPacedBesideSearches) {
  TServerFolder folder;
  const TWordIndex index(folder, 20);
  folder.Write("BROMMEL/users.lst", "admin=" + HashPassword("right") + "\n");
  folder.Write("BROMMEL/HTML/login.html", "<form><bad_login_pass/></form>");
  const int port = folder.WriteIni("Auth=TRUE\nThreadCount=2\n");
  TServerProcess p(folder, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  auto login = p.Client().Get("/?login=admin&password=right");
  ASSERT_TRUE(login);
  ASSERT_EQ(302, login->status);
  const std::string cookie = login->get_header_value("Set-Cookie");
  const httplib::Headers session = {{"Cookie", cookie.substr(0, cookie.find(';'))}};

  // Eight clients guess passwords as fast as they are answered, known user
  // and unknown alike, while a logged-in user searches.
  std::atomic<int> checked{0}, paced{0}, other{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t)
    flood.emplace_back([&, t] {
      httplib::Client c = p.Client();
      c.set_keep_alive(true);
      for (int i = 0; i < 25; ++i) {
        auto r = c.Get(std::string("/?login=") + (t % 2 ? "admin" : "nobody") + "&password=guess" +
                       std::to_string(i));
        if (r && r->status == 200 && r->body.find("bad_login_pass") != std::string::npos)
          ++checked;
        else if (r && r->status == 429 && !r->get_header_value("Retry-After").empty())
          ++paced;
        else
          ++other;
      }
    });
  TClientTally tally;
  RunSearchClients(p, index, 2, 30, tally, session);
  for (auto& t : flood) t.join();
  EXPECT_EQ(2 * 30, tally.right.load());
  EXPECT_EQ(0, other.load());
  // From one address the flood hashed a handful of passwords: the free
  // tries and then one after each growing wait; everything else was
  // answered at once without hashing.
  EXPECT_GE(checked.load(), 1);
  EXPECT_LE(checked.load(), TLoginPacer::kFreeFailures + 7);
  EXPECT_EQ(8 * 25, checked.load() + paced.load());
  std::printf("200 wrong logins: %d checked, %d paced\n", checked.load(), paced.load());
  p.Client().Get("/?index_action=exit", session);
  EXPECT_EQ(0, p.WaitExit(10000));
}

// A plain socket to the server; rcvbuf > 0 makes its receive buffer small.
int Connect(int port, int rcvbuf = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the server closes (or n bytes came, or nothing for a minute).
std::string ReadFrom(int fd, size_t n = std::string::npos) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    const ssize_t got = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

TEST(LoadTest, ConnectionsOverTheBoundAreRefusedClearly) {
  TServerFolder folder;
  // Bigger than what the sockets buffer: a client that does not read keeps
  // its connection busy writing.
  folder.Write("BROMMEL/HTML/big.txt", std::string(8 << 20, 'x'));
  const int port = folder.WriteIni("MaxConnections=2\n");
  TServerProcess p(folder, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string get = "GET /html/big.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> busy;
  for (int attempt = 0; busy.size() < 2 && attempt < 100; ++attempt) {
    const int fd = Connect(port, 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(get.size()), ::send(fd, get.data(), get.size(), 0));
    // Its answer has begun: the connection holds a place until it is read.
    // (A 503 means the place of an earlier client was not yet free.)
    const std::string head = ReadFrom(fd, 12);
    if (head == "HTTP/1.1 200")
      busy.push_back(fd);
    else
      ::close(fd);
  }
  ASSERT_EQ(2u, busy.size());
  // Both places taken, neither idle: a third connection is told so at once.
  const int third = Connect(port);
  ASSERT_GE(third, 0);
  const std::string ping = "GET /?testzorv=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(third, ping.data(), ping.size(), MSG_NOSIGNAL);
  const std::string refusal = ReadFrom(third);
  ::close(third);
  EXPECT_EQ(0u, refusal.find("HTTP/1.1 503 Service Unavailable\r\n")) << refusal;
  EXPECT_NE(std::string::npos, refusal.find("Retry-After: 1\r\n"));
  EXPECT_NE(std::string::npos, refusal.find("\r\n\r\nToo many connections; try again later."));
  // The busy ones go; the server answers again.
  for (int fd : busy) ::close(fd);
  EXPECT_TRUE(p.WaitReady("/", 30000));
  // Idle connections do not lock clients out: the longest idle makes room.
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(Connect(port));
  EXPECT_TRUE(p.WaitReady("/", 30000));
  for (int fd : idle) ::close(fd);
  // The server may not have seen the idle ones close yet: a 503 is not the
  // end of the test, the exit is asked again until it is taken.
  for (int tries = 0; tries < 600 && !p.Exited(); ++tries) {
    auto r = p.Client().Get("/?index_action=exit");
    if (r && r->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(0, p.WaitExit(30000));
}

}  // namespace
}  // namespace server
