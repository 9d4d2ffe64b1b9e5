/*
 * Exercises the server control functions against real processes, sockets and file locks.
 * StartServer forks a child that runs an HTTP server, logs its requests to a file and can hold a
 * registration file under flock; it returns once the child has sent its port through a pipe. The
 * tests then pass registration files or values to the idx functions and judge them by the request
 * log, the child's wait status and the files left on disk. Where a hit count is enough, a server
 * on a thread of the test process is used instead. ChildServer's destructor kills and reaps its
 * child, so a failed assertion does not leave it running.
 */
#include "index/control/server_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/string_list.h"
#include "core/tests/temp_dir.h"

extern char** environ;

namespace idx {
namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// kExitOnRequest answers first and then stops its listener; kAnswer answers an exit request too
// but keeps running. kNeverAnswer sleeps 60 s in the handler, far beyond the 500 ms read timeout
// of kFast, so the caller sees a request that was taken but got no reply.
enum class Behaviour { kAnswer, kExitOnRequest, kNeverAnswer };

// A search server stand-in in a forked child: an HTTP endpoint on
// 127.0.0.1 that logs every service action, and optionally a registration
// file it holds with an exclusive lock for as long as it runs.
struct ChildServer {
  // Above 0 only while a child is waiting to be reaped. Stop and Wait both reset it to -1, so the
  // destructor cannot signal an id that the system has since given to another process.
  pid_t pid = -1;
  int port = 0;
  std::string log;

  ~ChildServer() { Stop(); }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  // Waits for the child; its wait status.
  int Wait() {
    // Blocks until the child ends, so call it only after something has made the child exit or
    // killed it.
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  std::string Kex() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Requests() const { return ReadFile(log); }
};

void StartServer(ChildServer* s, Behaviour behaviour, const std::string& log,
                 const std::string& reg_file, bool hold_lock) {
  s->log = log;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  s->pid = fork();
  if (s->pid == 0) {
    close(ready[0]);
    try {
      httplib::Server server;
      server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        {
          // The inner block closes the log before any sleep or answer, so a line is on disk even
          // when the client gives up waiting, and is complete once the client has its answer.
          std::ofstream out(log, std::ios::app);
          out << req.path << " " << req.get_param_value("index_action") << " "
              << req.get_param_value("id") << "\n";
        }
        if (behaviour == Behaviour::kNeverAnswer)
          std::this_thread::sleep_for(std::chrono::seconds(60));
        res.set_content("ok", "text/plain");
        if (behaviour == Behaviour::kExitOnRequest && req.get_param_value("index_action") == "exit")
          server.stop();
      });
      const int port = server.bind_to_any_port("127.0.0.1");
      int fd = -1;
      if (!reg_file.empty()) {
        // The lock is taken before the text is written, so a filled registration is never seen
        // unheld. The descriptor stays open on purpose: the lock lasts until the child ends.
        fd = open(reg_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
        if (hold_lock) flock(fd, LOCK_EX);
        const std::string text = "KEX=127.0.0.1:" + std::to_string(port) +
                                 "\nBaseUrl=/srch\nPID=" + std::to_string(getpid()) + "\n";
        (void)!write(fd, text.data(), text.size());
        if (!hold_lock) close(fd);
      }
      (void)!write(ready[1], &port, sizeof port);
      close(ready[1]);
      // Blocks until stop is called, which only kExitOnRequest does. A killed child never reaches
      // the unlink below and leaves its registration behind.
      server.listen_after_bind();
      // A server that exits normally removes its own registration file.
      if (!reg_file.empty()) unlink(reg_file.c_str());
      // Leaves without returning into the test body, where the copied ChildServer objects of
      // earlier servers would be destroyed and would kill those siblings.
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  // With the parent's write end closed, a child that dies before sending its port makes the read
  // return 0 and the size check fail, instead of blocking forever.
  close(ready[1]);
  ASSERT_EQ(read(ready[0], &s->port, sizeof s->port), static_cast<ssize_t>(sizeof s->port));
  close(ready[0]);
}

// Short waits keep the test fast; the pause still leaves a server that
// answered time to remove its registration before a kill is considered.
const TServerControlTimings kFast{500, 1000, {}};

TEST(ServerControlTest, ClosesServersThatHoldTheirRegistration) {
  TempDir dir;
  ChildServer polite, deaf, unheld;
  StartServer(&polite, Behaviour::kExitOnRequest, dir / "polite.log", dir / "polite.kex.tmp", true);
  StartServer(&deaf, Behaviour::kNeverAnswer, dir / "deaf.log", dir / "deaf.kex.tmp", true);
  StartServer(&unheld, Behaviour::kAnswer, dir / "unheld.log", dir / "unheld.kex.tmp", false);

  core::TStringList files;
  for (const char* name : {"polite.kex.tmp", "deaf.kex.tmp", "unheld.kex.tmp"})
    files.Add(dir / name);
  EXPECT_TRUE(TryCloseSearchersByList(files, kFast));

  // Exit status 0 shows that the server left by its own path, after its own unlink; a kill would
  // be reported as a signal.
  const int polite_status = polite.Wait();
  EXPECT_TRUE(WIFEXITED(polite_status) && WEXITSTATUS(polite_status) == 0);
  EXPECT_EQ(polite.Requests(), "/srch exit \n");
  EXPECT_FALSE(std::filesystem::exists(dir / "polite.kex.tmp"));

  const int deaf_status = deaf.Wait();
  EXPECT_TRUE(WIFSIGNALED(deaf_status) && WTERMSIG(deaf_status) == SIGKILL);
  // The request was logged before the handler fell asleep, so this proves the server was asked
  // before it was killed. Its file is gone although the child had no chance to unlink it, so the
  // caller must have deleted it.
  EXPECT_EQ(deaf.Requests(), "/srch exit \n");
  EXPECT_FALSE(std::filesystem::exists(dir / "deaf.kex.tmp"));

  // Nobody held this file: no request, no kill, the file stays.
  EXPECT_EQ(unheld.Requests(), "");
  EXPECT_TRUE(std::filesystem::exists(dir / "unheld.kex.tmp"));
  EXPECT_EQ(kill(unheld.pid, 0), 0);
}

TEST(ServerControlTest, NeverSignalsAProcessThatIsNotOurServer) {
  TempDir dir;
  // Another program of this user, named by a registration file.
  pid_t other = -1;
  char sleep_arg0[] = "sleep", sleep_arg1[] = "30";
  char* argv[] = {sleep_arg0, sleep_arg1, nullptr};
  ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);

  ChildServer holder;
  StartServer(&holder, Behaviour::kAnswer, dir / "h.log", "", false);
  // The file is held, names no endpoint, and names the other program.
  const std::string reg = dir / "x.kex.tmp";
  // Without a KEX line there is no endpoint to ask, which leaves only the kill. The PID names the
  // sleep program rather than the process holding the lock, so the check of the program file has
  // to refuse it.
  WriteFile(reg, "PID=" + std::to_string(other) + "\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t locker = fork();
  if (locker == 0) {
    close(fds[0]);
    // flock grants an exclusive lock on a read-only descriptor as well. The byte sent afterwards
    // tells the parent that the lock is in place, and pause keeps it held until the kill at the
    // end of the test.
    int fd = open(reg.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(fds[1], "x", 1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);

  core::TStringList files;
  files.Add(reg);
  // False because the file is still held after the call: nobody could be asked and nobody could be
  // killed.
  EXPECT_FALSE(TryCloseSearchersByList(files, kFast));
  EXPECT_EQ(kill(other, 0), 0) << "a foreign process was signalled";
  EXPECT_TRUE(std::filesystem::exists(reg));

  EXPECT_FALSE(IsOurServerProcess(1));
  EXPECT_FALSE(IsOurServerProcess(getpid()));
  EXPECT_FALSE(IsOurServerProcess(other));
  EXPECT_TRUE(IsOurServerProcess(locker));  // a fork runs this very program

  kill(locker, SIGKILL);
  waitpid(locker, nullptr, 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST(ServerControlTest, RequestsGoOnlyToLoopbackHosts) {
  struct Case {
    const char* kex;
    bool loopback;
  };
  // "127.0.0.1.evil.com" begins like a loopback address but is an ordinary host name, so matching
  // a prefix would let it through. The entries without a port, with port 0 and with port 99999
  // show that a usable port is required too.
  for (const Case& c :
       {Case{"127.0.0.1:80", true}, Case{"127.1.2.3:8080", true}, Case{"localhost:1", true},
        Case{"LocalHost:1", true}, Case{"[::1]:80", true}, Case{"10.0.0.1:80", false},
        Case{"128.0.0.1:80", false}, Case{"127.0.0.1.evil.com:80", false},
        Case{"example.com:80", false}, Case{"127.0.0.1", false}, Case{"127.0.0.1:0", false},
        Case{"127.0.0.1:99999", false}, Case{"", false}}) {
    SCOPED_TRACE(c.kex);
    EXPECT_EQ(IsLoopbackKex(c.kex), c.loopback);
  }
  const auto start = std::chrono::steady_clock::now();
  // No remote hosts are passed, so the host check alone must refuse this. The one-second bound
  // tells a refusal from a connection attempt that runs into a timeout.
  EXPECT_FALSE(SendServiceRequest("192.0.2.1:80", "/", "?index_action=exit", 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ServerControlTest, ReloadGoesOncePerServer) {
  TempDir dir;
  ChildServer x, y;
  StartServer(&x, Behaviour::kAnswer, dir / "x.log", "", false);
  StartServer(&y, Behaviour::kAnswer, dir / "y.log", "", false);
  const std::string root = dir / "root";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  // Files a and b name the same server in different letter case, so it must be asked once. Which
  // file is listed first is not fixed, hence the two accepted log lines below: "/base" from a, or
  // the default "/" from b.
  WriteFile(root + "/a.kex.tmp", "KEX=localhost:" + std::to_string(x.port) + "\nBaseUrl=/base\n");
  WriteFile(root + "/b.kex.tmp", "KEX=LOCALHOST:" + std::to_string(x.port) + "\n");
  WriteFile(root + "/c.kex.tmp", "KEX=" + y.Kex() + "\n");
  WriteFile(root + "/d.kex.tmp", "PID=5\n");
  WriteFile(root + "/other.tmp", "KEX=" + y.Kex() + "\n");

  // The result counts files, not servers: a, b, c and d make 4 although only two servers are
  // reached and d has no endpoint. other.tmp does not match "*.kex.tmp"; if it did, the result
  // would be 5. The extra slashes must not disturb the listing.
  EXPECT_EQ(RestartAllSearcherForIndexDir(root + "//", "{GUID-1}", kFast), 4);
  const std::string xr = x.Requests();
  EXPECT_TRUE(xr == "/base reload_index {GUID-1}\n" || xr == "/ reload_index {GUID-1}\n") << xr;
  EXPECT_EQ(y.Requests(), "/ reload_index {GUID-1}\n");

  TempDir empty;
  EXPECT_EQ(RestartAllSearcherForIndexDir(empty.path(), "{G}", kFast), 0);
}

// The first IPv4 address of this machine that is not loopback; empty when
// it has none.
std::string OwnLanAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string out;
  for (ifaddrs* a = list; a != nullptr && out.empty(); a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, and the list also holds entries of
    // other families, which must not be read as sockaddr_in.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, buf,
              sizeof buf);
    if (std::string(buf).rfind("127.", 0) != 0) out = buf;
  }
  freeifaddrs(list);
  return out;
}

TEST(ServerControlTest, ThisMachineIsLoopbackOrOwnInterfaces) {
  EXPECT_TRUE(IsThisMachineKex("127.0.0.1:80"));
  EXPECT_TRUE(IsThisMachineKex("localhost:80"));
  EXPECT_FALSE(IsThisMachineKex("192.0.2.7:80"));
  EXPECT_FALSE(IsThisMachineKex("example.com:80"));
  // The machine's own interface addresses count as well: the test needs one
  // besides loopback, as every machine on a network has.
  const std::string lan = OwnLanAddress();
  ASSERT_FALSE(lan.empty()) << "no IPv4 interface address other than loopback";
  EXPECT_TRUE(IsThisMachineKex(lan + ":80")) << lan;
  EXPECT_FALSE(IsThisMachineKex(lan + ".evil.com:80"));
  for (const char* base : {"/", "/srch", "/a/b/"}) EXPECT_TRUE(IsSafeBaseUrl(base)) << base;
  // Each of these would change the request if pasted into it: a blank ends the path, a line break
  // starts a new header, and "?" or "#" cuts the path short.
  for (const char* base : {"", "srch", "http://x/", "/a\rHost: x", "/a b", "/a?b", "/a#b", "/a\nb"})
    EXPECT_FALSE(IsSafeBaseUrl(base)) << base;
  EXPECT_FALSE(IsSafeBaseUrl("/a\r\nX: y"));
}

// Only held registrations count; every KEX line of one is tried in turn,
// and a server on this machine's LAN address is reached as well.
TEST(ServerControlTest, HeldRegistrationsAndEveryKexLine) {
  TempDir dir;
  ChildServer x;
  StartServer(&x, Behaviour::kAnswer, dir / "x.log", "", false);
  const std::string root = dir / "root";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  const int held = open((root + "/a.kex.tmp").c_str(), O_RDWR | O_CREAT, 0664);
  // flock locks belong to the open file, not to the process, so a separate open within this same
  // process still finds the file held. A shared lock is enough for that.
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  const std::string text =
      "KEX=192.0.2.7:" + std::to_string(x.port) + "\r\nKEX=" + x.Kex() + "\r\nBaseUrl=/b\r\n";
  ASSERT_EQ(write(held, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  WriteFile(root + "/b.kex.tmp", "KEX=" + x.Kex() + "\nBaseUrl=/gone\n");
  const std::vector<TServerRegistration> regs = ReadRegistrations(root, true);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].kexes,
            (std::vector<std::string>{"192.0.2.7:" + std::to_string(x.port), x.Kex()}));
  // The first address is neither this machine's nor a named host, so it is passed over and the
  // second KEX line succeeds. The path "/b" without a trailing carriage return shows that the CRLF
  // line ends were stripped.
  EXPECT_EQ(SendReloadRequests(regs, "{G}", kFast), 1);
  EXPECT_EQ(x.Requests(), "/b reload_index {G}\n");
  close(held);

  const std::string lan = OwnLanAddress();
  ASSERT_FALSE(lan.empty()) << "no IPv4 interface address other than loopback";
  httplib::Server s;
  int hits = 0;
  s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  const int port = s.bind_to_any_port(lan);
  std::thread t([&] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // kex stays empty: the reload works from the kexes list.
  TServerRegistration r;
  r.kexes = {lan + ":" + std::to_string(port)};
  r.base_url = "/";
  EXPECT_EQ(SendReloadRequests({r}, "{G}", kFast), 1);
  // stop makes listen_after_bind return on the other thread; after the join, hits can be read and
  // the server destroyed without a race.
  s.stop();
  t.join();
  EXPECT_EQ(hits, 1);
}

TEST(ServerControlTest, RegistrationValues) {
  TempDir dir;
  WriteFile(dir / "r.kex.tmp", "KEX=127.0.0.1:5000\nPID=77\n");
  const TServerRegistration r = ReadRegistration(dir / "r.kex.tmp");
  EXPECT_EQ(r.kex, "127.0.0.1:5000");
  EXPECT_EQ(r.base_url, "/");
  EXPECT_EQ(r.pid, "77");
  const TServerRegistration missing = ReadRegistration(dir / "none");
  EXPECT_EQ(missing.kex, "");
  // The base path falls back to "/" even when the file cannot be read, while kex stays empty.
  EXPECT_EQ(missing.base_url, "/");
}

TEST(ServerControlTest, MergeProgramGetsOneArgumentPerFolder) {
  TempDir dir;
  const std::string exe_dir = dir / "bin";
  ASSERT_EQ(mkdir(exe_dir.c_str(), 0700), 0);
  WriteFile(exe_dir + "/Ulvenar", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n");
  ASSERT_EQ(chmod((exe_dir + "/Ulvenar").c_str(), 0700), 0);
  // Blanks, quotes, ";" and "$(" would be split or expanded by a shell; they must arrive unchanged
  // as single arguments.
  EXPECT_EQ(RunUnionTwoIndex("/idx/one two", "/idx/$(rm -rf x);\"q\"", "/out dir", exe_dir), 0);
  EXPECT_EQ(ReadFile(exe_dir + "/args.txt"),
            "-i\n/idx/one two\n-i\n/idx/$(rm -rf x);\"q\"\n-o\n/out dir\n");
}

TEST(ServerControlTest, ProcessStartAndCommandSplitting) {
  struct Case {
    const char* cmd;
    std::vector<std::string> args;
  };
  for (const Case& c :
       {Case{"prog a b", {"prog", "a", "b"}},
        Case{"  prog   \"two words\" x", {"prog", "two words", "x"}},
        Case{"prog \"\"", {"prog", ""}},
        Case{"\"C:/Program Files/x\" -a", {"C:/Program Files/x", "-a"}}, Case{"", {}}}) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(SplitCommandLine(c.cmd), c.args);
  }
  TempDir dir;
  EXPECT_EQ(CreateProcessParams("/bin/sh -c \"exit 3\"", "", false, true), 3);
  EXPECT_EQ(CreateProcessParams("/bin/sh -c \"pwd > where.txt\"", dir.path(), true, true), 0);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // before the comparison.
  EXPECT_EQ(ReadFile(dir / "where.txt"), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(CreateProcessParams("/no/such/program", "", false, true), -1);
  EXPECT_GT(CreateProcessParams("/bin/true", "", false, false), 1);
}

TEST(ServerControlTest, QueryIdForm) {
  for (int i = 0; i < 50; ++i) {
    const std::string id = CreateQueryId();
    // Five two-digit groups would not fit here: day, hour, minute and second take 8 digits, the
    // milliseconds 3 and the random digit 1, which makes 12.
    ASSERT_EQ(id.size(), 12u);
    for (char c : id) EXPECT_TRUE(c >= '0' && c <= '9') << id;
    EXPECT_NE(id[0], '0');
    EXPECT_LE(id[11], '8');
  }
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char day[3];
  std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
  if (day[0] == '0') day[0] = '4';
  const std::string id = CreateQueryId();
  // Digits 2 to 5 are hour and minute. When they read 0000, the day may have changed since t was
  // taken, so the comparison is left out.
  if (id.compare(2, 4, "0000") != 0) {  // not at midnight
    EXPECT_EQ(id.substr(0, 2), day);
  }
}

}  // namespace
// Hosts of other machines are asked only when the caller names them: a
// server registered under its public address ("PublicHost") is reloaded
// by a builder that lists it in "NotifyHosts". 0.0.0.0 stands in for another
// machine's address: it is none of this machine's, yet reaches it.
TEST(ServerControlTest, OtherHostsOnlyWhenNamed) {
  EXPECT_EQ(SplitHostList(" a.example , ,10.0.0.2,*"),
            (std::vector<std::string>{"a.example", "10.0.0.2", "*"}));
  httplib::Server s;
  int hits = 0;
  s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  const int port = s.bind_to_any_port("127.0.0.1");
  std::thread t([&] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TServerRegistration r;
  r.kexes = {"0.0.0.0:" + std::to_string(port)};
  r.base_url = "/";
  EXPECT_FALSE(IsThisMachineKex(r.kexes[0]));
  // With no remote hosts the endpoint is refused; the next step shows that naming some other host
  // does not open it either.
  TServerControlTimings named = kFast;
  EXPECT_EQ(SendReloadRequests({r}, "{G}", named), 0);
  named.remote_hosts = {"10.0.0.2"};
  EXPECT_EQ(SendReloadRequests({r}, "{G}", named), 0);
  EXPECT_EQ(hits, 0);
  named.remote_hosts = SplitHostList("10.0.0.2, 0.0.0.0");
  EXPECT_EQ(SendReloadRequests({r}, "{G}", named), 1);
  named.remote_hosts = {"*"};
  EXPECT_EQ(SendReloadRequests({r}, "{G}", named), 1);
  s.stop();
  t.join();
  // One hit for the named host and one for "*": the memory of servers already reached does not
  // outlast a single SendReloadRequests call.
  EXPECT_EQ(hits, 2);
}

}  // namespace idx
