// Hostile clients against a real server process on 127.0.0.1: requests
// that would take the machine's memory, clients too slow to finish their
// request, requests for another site's host name (DNS rebinding), service
// actions that come through a proxy, a body of ambiguous length (request
// smuggling) and stored documents shown in the server's origin. Each gets its
// refusal or bound while the server keeps answering other clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "server/tests/server_fixture.h"

namespace server {
namespace {

using testing::TServerFolder;
using testing::TServerProcess;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::string& s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// What the server sends until it closes the connection (or nothing came
// for timeout_ms).
std::string ReadAll(int fd, int timeout_ms = 30000) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

using HostileClientTest = testing::TSharedFolderTest;

TEST_F(HostileClientTest, CountsOverTheBoundAreRefusedWithTheErrorBody) {
  TServerProcess p(*folder_, folder_->WriteIni("MaxCountParam=5000\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();
  struct Case {
    std::string query;
    int status;
    std::string in_body;
  };
  const Case cases[] = {
      {"feat_list=*&col_cnt=2147483647&show=html", 400, "col_cnt=2147483647"},
      {"feat_list=*&col_cnt=3000000&show=html", 400, "MaxCountParam allows at most 5000"},
      {"feat_list=*&max_cnt=99999999999999999999&show=html", 400, "max_cnt="},
      {"reqtext=a&doccnt=5001&show=json", 400, "\"error\": {\"message\": \"Invalid doccnt=5001"},
      {"reqtext=a&doc_beg_num=2000000000", 400, "doc_beg_num"},
      {"reqtext=a&v_count_limit=1000000", 400, "v_count_limit"},
      // At the bound, or no number at all: the route decides as before.
      {"feat_list=*&col_cnt=5000&max_cnt=10&show=html", 200, "feat-list"},
      {"feat_list=*&col_cnt=abc&show=html", 200, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    auto r = c.Get("/?" + k.query);
    ASSERT_TRUE(r);
    EXPECT_EQ(k.status, r->status);
    EXPECT_NE(std::string::npos, r->body.find(k.in_body)) << r->body.substr(0, 300);
  }
  EXPECT_TRUE(p.WaitReady("/", 2000));
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// True when the server closed the connection (its end, or a reset).
bool ClosedByServer(int fd) {
  char b;
  const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Clients that send a byte of their request every 200 ms (each read well
// within the read timeout) for ms milliseconds.
void Drip(const std::vector<int>& fds, int ms) {
  static const std::string kRest = "ET /?testzorv=1 HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
  for (int i = 0; i * 200 < ms; ++i) {
    for (int fd : fds)
      Send(fd, std::string(1, static_cast<size_t>(i) < kRest.size() ? kRest[i] : 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::vector<int> SlowClients(int port, int n) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = Connect(port);
    EXPECT_GE(fd, 0);
    Send(fd, "G");
    fds.push_back(fd);
  }
  return fds;
}

// Slow clients hold every place: a newcomer takes the place of the slowest,
// and a request that has not come whole by the deadline is cut off.
TEST_F(HostileClientTest, SlowClientsDoNotLockOthersOut) {
  TServerProcess p(*folder_, folder_->WriteIni("MaxConnections=8\nRequestTimeout=3\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::vector<int> slow = SlowClients(p.Port(), 8);
  const auto t0 = std::chrono::steady_clock::now();
  // Past the age below which a request being read is never cut.
  Drip(slow, 1500);
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    while (!done) Drip(slow, 200);
  });
  httplib::Client c = p.Client();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    auto r = c.Get("/?testzorv=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
    EXPECT_EQ("OK", r->body);
  }
  done = true;
  dripper.join();
  // The first newcomer took the place of a slow client.
  size_t closed = 0;
  for (int fd : slow) closed += ClosedByServer(fd);
  EXPECT_GE(closed, 1u);
  // The deadline cuts the others 3 s after their first byte, far sooner
  // than a read timeout per byte would; none was answered.
  if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(3500))
    Drip(slow, static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       t0 + std::chrono::milliseconds(3500) - std::chrono::steady_clock::now())
                       .count()));
  for (int fd : slow) {
    EXPECT_EQ(std::string::npos, ReadAll(fd, 100).find("OK"));
    EXPECT_TRUE(ClosedByServer(fd));
    ::close(fd);
  }

  // Until the deadline a slow request is not cut while places are free.
  const std::vector<int> slower = SlowClients(p.Port(), 2);
  const auto t1 = std::chrono::steady_clock::now();
  Drip(slower, 2000);
  for (int fd : slower) EXPECT_FALSE(ClosedByServer(fd));
  Drip(slower, 2500);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(10));
  for (int fd : slower) {
    const std::string got = ReadAll(fd, 100);
    EXPECT_EQ(std::string::npos, got.find("OK")) << got;
    EXPECT_TRUE(ClosedByServer(fd));
    ::close(fd);
  }
  EXPECT_NE(std::string::npos, c.Get("/?testzorv=1")->body.find("OK"));
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

TEST_F(HostileClientTest, OnlyTheServersOwnHostNamesAreAnswered) {
  TServerProcess p(*folder_, folder_->WriteIni("ServerNames=search.example, other.example\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string port = std::to_string(p.Port());
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"localhost:" + port, 200},   {"LocalHost", 200},
      {"127.0.0.1:" + port, 200},   {"[::1]:" + port, 200},
      {"search.example", 200},      {"Other.Example:" + port, 200},
      {"evil.example", 403},        {"evil.example:" + port, 403},
      {"search.example.evil", 403}, {"localhost.evil.example", 403},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    for (const char* target : {"/?testzorv=1", "/?index_action=stop"}) {
      SCOPED_TRACE(target);
      httplib::Client c = p.Client();
      auto r = c.Get(target, {{"Host", k.host}, {"Origin", "http://" + k.host}});
      ASSERT_TRUE(r);
      if (k.status == 403) {
        EXPECT_EQ(403, r->status);
      } else if (std::string(target) == "/?testzorv=1") {
        EXPECT_EQ("OK", r->body);
      } else {
        // A service action of its own site and this machine: it runs; the
        // service starts again for the next case.
        EXPECT_EQ("OK", r->body);
        EXPECT_EQ("OK", p.Client().Get("/?index_action=start")->body);
      }
    }
  }
  EXPECT_FALSE(p.Exited());
  EXPECT_NE(std::string::npos, p.Log().find("for host: evil.example")) << p.Log();
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// Behind a reverse proxy every client comes from the proxy's address: a
// forwarded request is no request of this machine, and only a trusted
// proxy's word on the client is believed.
TEST_F(HostileClientTest, ForwardedRequestsAreNoLocalRequests) {
  TServerProcess p(*folder_, folder_->WriteIni("TrustedProxies=127.0.0.1\nAuth=TRUE\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"X-Forwarded-For", "10.1.2.3"},
                                                        {"X-Forwarded-For", "127.0.0.1"},
                                                        {"Forwarded", "for=127.0.0.1"},
                                                        {"X-Real-IP", "127.0.0.1"}}) {
    SCOPED_TRACE(name + ": " + value);
    for (const char* action :
         {"/?index_action=stop", "/?index_action=reload_index", "/?index_action=exit"}) {
      auto r = c.Get(action, {{name, value}});
      ASSERT_TRUE(r);
      EXPECT_EQ(403, r->status);
    }
  }
  // The log names the client the trusted proxy forwarded for.
  EXPECT_NE(std::string::npos, p.Log().find("refused service action from 10.1.2.3")) << p.Log();
  EXPECT_NE(std::string::npos, p.Log().find("IP: 10.1.2.3")) << p.Log();
  EXPECT_FALSE(p.Exited());
  // Straight from this machine (the index builder's reload) it still runs.
  auto r = c.Get("/?index_action=reload_index&now=0");
  ASSERT_TRUE(r);
  EXPECT_EQ("OK", r->body);
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// A body whose end a proxy and the server could read differently: refused,
// and nothing after it on the connection runs.
TEST_F(HostileClientTest, AmbiguousBodyLengthsAreRefused) {
  TServerProcess p(*folder_, folder_->WriteIni(""));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string next = "GET /?index_action=exit HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const std::string cases[] = {
      "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
          next,
      "POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
      "Content-Length: 60\r\n\r\n0\r\n\r\n" +
          next,
      "POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: xchunked\r\n\r\n0\r\n\r\n" + next,
      "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nContent-Length: 55\r\n\r\n" +
          next,
      "GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n"
      "\r\n0\r\n\r\n" +
          next,
  };
  for (const std::string& k : cases) {
    SCOPED_TRACE(k.substr(0, 100));
    const int fd = Connect(p.Port());
    ASSERT_GE(fd, 0);
    Send(fd, k);
    const std::string got = ReadAll(fd);
    ::close(fd);
    EXPECT_EQ(0u, got.rfind("HTTP/1.1 400", 0)) << got;
    EXPECT_EQ(1u, Count(got, "HTTP/1.1 ")) << got;
    EXPECT_EQ(std::string::npos, got.find("EXIT")) << got;
    EXPECT_TRUE(p.WaitReady("/", 2000));
  }
  // A plain form POST still passes, and a chunked one alone.
  const int fd = Connect(p.Port());
  Send(fd,
       "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\nb\r\ntestzorv=1&\r\n0\r\n\r\n");
  EXPECT_NE(std::string::npos, ReadAll(fd, 3000).find("\r\n\r\nOK"));
  ::close(fd);
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// Saving documents writes files: a request of another site may not, the
// folder is one plain name inside SAVEDOC, and the folders are bounded.
TEST_F(HostileClientTest, SavingDocumentsIsAStateChange) {
  namespace fs = std::filesystem;
  const std::string root = folder_->Dir() + "/BROMMEL/SAVEDOC";
  fs::create_directories(root + "/20261227_231500.123");
  fs::create_directories(root + "/old");
  TServerProcess p(*folder_, folder_->WriteIni("MaxSaveDocFolders=2\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string self = "http://127.0.0.1:" + std::to_string(p.Port());
  struct Case {
    std::string folder, origin;
    int status;
    std::string in_body;
  };
  const Case cases[] = {
      {"xsite", "http://evil.example", 403, "another site"},
      {"old", "http://evil.example", 403, "another site"},
      {"~", self, 400, "no folder name"},
      {"...", self, 400, "no folder name"},
      {"a%2Fb", self, 400, "no folder name"},
      {"%D0%B4", self, 400, "no folder name"},
      {std::string(65, 'a'), self, 400, "no folder name"},
      {"new", self, 400, "MaxSaveDocFolders allows 2"},
  };
  httplib::Client c = p.Client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.folder);
    auto r = c.Get("/?reqtext=a&show=json&savefolder=" + k.folder, {{"Origin", k.origin}});
    ASSERT_TRUE(r);
    EXPECT_EQ(k.status, r->status);
    EXPECT_NE(std::string::npos, r->body.find(k.in_body)) << r->body;
  }
  // A folder that is there already may be used again.
  auto r = c.Get("/?reqtext=a&show=json&savefolder=old", {{"Origin", self}});
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string::npos, r->body.find("Error savefolder")) << r->body;
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(root)) folders.push_back(e.path().filename());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ((std::vector<std::string>{"20261227_231500.123", "old"}), folders);
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  fs::remove_all(root);
}

TEST_F(HostileClientTest, StoredDocumentsAreShownUnderThePolicy) {
  TServerProcess p(*folder_, folder_->WriteIni(""));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();
  for (const char* target :
       {"/doc_compare?doc_id_main=1&doc_id=2", "/doc_compare?doc_id_main=x&doc_id=2",
        "/doc_text?doc_id=1", "/doc_text?doc_id=1&only_body=1"}) {
    SCOPED_TRACE(target);
    auto r = c.Get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ("script-src 'self'", r->get_header_value("Content-Security-Policy"));
  }
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

}  // namespace
}  // namespace server
