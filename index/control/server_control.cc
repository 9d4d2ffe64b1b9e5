/*
 * Finds the search servers working on an index folder through the registration files they hold
 * locked there, asks them over HTTP to reload or exit, and starts helper programs. A file's lock
 * tells whether a server still stands behind it; its KEX, BaseUrl and PID lines tell where to send
 * and which process to signal. ReadRegistration supplies both the closing path, which works file
 * by file, and the reload path, which first gathers a whole folder. Both go through
 * SendServiceRequest, which decides the hosts that may be contacted. Only the random generator in
 * CreateQueryId lives on between calls.
 */
#include "index/control/server_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/string_list.h"
#include "index/index_dir.h"

// POSIX leaves this declaration to the program; Spawn passes it on so that children get the
// caller's environment.
extern char** environ;

namespace idx {
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Splits host:port; the host may be a bracketed IPv6 address.
bool SplitKex(const std::string& kex, std::string* host, int* port) {
  // The last colon parts the port, so the colons of an IPv6 address stay in the host: "[::1]:8080"
  // splits at index 5 into "::1" and 8080.
  const size_t colon = kex.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = kex.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  const std::string p = kex.substr(colon + 1);
  int value = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  // The end check refuses trailing text such as "80x". host and port are written only on success,
  // so callers may read them only after true.
  if (ec != std::errc() || end != p.data() + p.size() || value < 1 || value > 65535) return false;
  *host = h;
  *port = value;
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  if (core::AnsiLowerCaseN(host) == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  int parts = 0;
  size_t at = 0;
  int first = -1;
  // The bound includes host.size() so that an empty last part is still looked at: "127.0.0.1."
  // fails there, and so does an empty host. Without a trailing dot, at ends at size + 1.
  while (at <= host.size()) {
    size_t dot = host.find('.', at);
    if (dot == std::string::npos) dot = host.size();
    int v = -1;
    auto [end, ec] = std::from_chars(host.data() + at, host.data() + dot, v);
    if (ec != std::errc() || end != host.data() + dot || v < 0 || v > 255) return false;
    if (parts == 0) first = v;
    ++parts;
    at = dot + 1;
  }
  // All four parts must be written out: the short form "127.1" is not taken as loopback.
  return parts == 4 && first == 127;
}

// A base path that fails IsSafeBaseUrl falls back to "/".
std::string SafeBaseUrl(const std::string& base_url) {
  return IsSafeBaseUrl(base_url) ? base_url : std::string("/");
}

// True when host is the numeric address of one of this machine's network
// interfaces (the addresses a server writes into its KEX lines).
bool IsOwnInterfaceHost(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  // inet_pton takes numeric addresses only, so a host name ends in false here without a name
  // lookup.
  const bool is_v4 = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
  const bool is_v6 = !is_v4 && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  if (!is_v4 && !is_v6) return false;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr.
    if (a->ifa_addr == nullptr) continue;
    if (is_v4 && a->ifa_addr->sa_family == AF_INET)
      found = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == v4.s_addr;
    else if (is_v6 && a->ifa_addr->sa_family == AF_INET6)
      found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, &v6,
                          sizeof v6) == 0;
  }
  ::freeifaddrs(list);
  return found;
}

bool IsThisMachineHost(const std::string& host) {
  return IsLoopbackHost(host) || IsOwnInterfaceHost(host);
}

bool ParsePid(const std::string& text, pid_t* pid) {
  const std::string t = core::Trim(text);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Zero and negative numbers must not pass: kill takes them as process groups. The upper bound is
  // tested in the wide type, before the cast could change the value.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v <= 0 ||
      v > std::numeric_limits<pid_t>::max())
    return false;
  *pid = static_cast<pid_t>(v);
  return true;
}

std::string ReadLink(const std::string& path) {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure gives an empty string.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Opens path read-only and takes the exclusive lock; -1 when either fails.
int OpenExclusive(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The lock belongs to this
  // descriptor, so the caller owns both and gives the lock back by closing it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Starts args[0] with dir as its working folder and returns the pid, or -1. The caller has to wait
// for the pid, as WaitExit does, or the ended child stays a zombie.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir) {
  if (args.empty()) return -1;
  // The working folder changes before the program is looked up, so a
  // relative program path is taken from where the caller stands.
  std::string program = args[0];
  // "./tool" called from /srv becomes "/srv/./tool". A bare name without a slash is left alone,
  // for posix_spawnp to look up in PATH.
  if (program.find('/') != std::string::npos && program[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) program = std::string(cwd) + "/" + program;
  }
  // The pointers lead into program and args, so both must stay unchanged until the spawn call
  // returns; the null pointer ends the list.
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child only; a chdir here would move every thread of the caller.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // A server blocks its stop signals for the thread that waits on them; the
  // programs it starts must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The empty mask takes effect only with this flag.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Blocks until the child ends. -1 stands both for a failed wait and for a child ended by a signal,
// which has no exit code.
int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Does not report failure: a file that cannot be opened or read gives empty fields and the base
// path "/". The PID stays text until ParsePid checks it.
TServerRegistration ReadRegistration(const std::string& path) {
  TServerRegistration r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::string text;
    char buf[4096];
    ssize_t n;
    // Registration files are a few lines; more is not a registration.
    while (text.size() < 65536 && (n = ::read(fd, buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        // A read error drops the part already read, so half a file is not taken for a
        // registration.
        text.clear();
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    core::TStringList lines;
    lines.SetText(text);
    r.kex = core::Trim(lines.Values("KEX"));
    // A server may list several addresses, one KEX line each; they are kept in file order, which
    // is the order SendReloadRequests tries them in.
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& line = lines[i];
      const size_t eq = line.find('=');
      if (eq != std::string::npos && core::AnsiUpperCaseN(core::Trim(line.substr(0, eq))) == "KEX")
        r.kexes.push_back(core::Trim(line.substr(eq + 1)));
    }
    r.base_url = core::Trim(lines.Values("BaseUrl"));
    r.pid = lines.Values("PID");
  }
  if (r.base_url.empty()) r.base_url.assign(1, '/');
  return r;
}

bool IsLoopbackKex(const std::string& kex) {
  std::string host;
  int port;
  return SplitKex(kex, &host, &port) && IsLoopbackHost(host);
}

bool IsThisMachineKex(const std::string& kex) {
  std::string host;
  int port;
  return SplitKex(kex, &host, &port) && IsThisMachineHost(host);
}

// The path is put directly before a query that starts with "?". A "?" or "#" inside it would end
// the path early, and blanks or control characters would break the request line.
bool IsSafeBaseUrl(const std::string& base_url) {
  if (base_url.empty() || base_url[0] != '/') return false;
  for (unsigned char c : base_url)
    if (c <= 0x20 || c == 0x7F || c == '?' || c == '#') return false;
  return true;
}

std::vector<std::string> SplitHostList(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    // Without a further comma the count is huge and substr stops at the end of the list. Empty
    // items are dropped: "A, ,b" gives "a" and "b". Lower case is what SendServiceRequest compares
    // with.
    const std::string h = core::Trim(list.substr(from, comma - from));
    if (!h.empty()) out.push_back(core::AnsiLowerCaseN(h));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

bool SendServiceRequest(const std::string& kex, const std::string& base_url,
                        const std::string& query, int read_timeout_ms,
                        const std::vector<std::string>& remote_hosts) {
  std::string host;
  int port;
  // Registration files lie in a shared folder: a request is never sent
  // anywhere but to this machine and the hosts the settings name.
  if (!SplitKex(kex, &host, &port)) return false;
  const std::string lower = core::AnsiLowerCaseN(host);
  // The entry "*" admits any host; other entries must equal the lower-cased host without its port.
  const bool listed =
      std::any_of(remote_hosts.begin(), remote_hosts.end(),
                  [&lower](const std::string& h) { return h == "*" || h == lower; });
  if (!listed && !IsThisMachineHost(host)) return false;
  try {
    httplib::Client client(host, port);
    // A redirect could lead to a host that the check above has not seen. As it is not followed,
    // its 3xx status counts as success below.
    client.set_follow_location(false);
    client.set_read_timeout(std::chrono::milliseconds(read_timeout_ms));
    client.set_write_timeout(std::chrono::milliseconds(read_timeout_ms));
    auto res = client.Get(SafeBaseUrl(base_url) + query);
    return res && res->status < 400;
  } catch (...) {
    return false;
  }
}

// A pid read from a file may by now belong to another process. It counts as a server only when it
// has this process's user and runs the same executable; init and the caller itself are excluded.
bool IsOurServerProcess(pid_t pid) {
  if (pid <= 1 || pid == ::getpid()) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st;
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  const std::string exe = ReadLink(proc + "/exe");
  return !exe.empty() && exe == ReadLink("/proc/self/exe");
}

// Escalates for each file: exit request, then SIGKILL, then removal of the file. False means that
// at least one file could not be locked or removed; the remaining files are still worked through.
// A path that no longer exists passes every step and counts as closed.
bool TryCloseSearchersByList(const core::TStringList& file_sl,
                             const TServerControlTimings& timings) {
  bool result = true;
  for (int i = 0; i < file_sl.Count(); ++i) {
    const std::string& path = file_sl[i];
    if (const int fd = OpenExclusive(path); fd >= 0) {
      ::close(fd);  // nobody holds it: no server behind it
      continue;
    }
    // Read before the exit request, because the file may be gone afterwards and the PID is needed
    // for the next step.
    const TServerRegistration reg = ReadRegistration(path);
    if (!reg.kex.empty() &&
        SendServiceRequest(reg.kex, reg.base_url, "?index_action=exit", timings.read_timeout_ms))
      SleepMs(timings.pause_ms);
    pid_t pid;
    // A file still present after the pause is the sign that the request did not end the server.
    if (Exists(path) && ParsePid(reg.pid, &pid) && IsOurServerProcess(pid)) {
      ::kill(pid, SIGKILL);
      SleepMs(timings.pause_ms);
    }
    // Getting the lock shows that the holder has gone. A failed unlink matters only if the file is
    // still there, since something else may have removed it first.
    if (Exists(path)) {
      if (const int fd = OpenExclusive(path); fd >= 0) {
        ::close(fd);
        if (::unlink(path.c_str()) != 0 && Exists(path)) result = false;
      } else {
        result = false;
      }
    }
  }
  return result;
}

std::vector<TServerRegistration> ReadRegistrations(const std::string& dir, bool held_only) {
  core::TStringList files;
  FindAllDirMaskFiles(DirWOSladje(dir), "*.kex.tmp", &files);
  std::vector<TServerRegistration> regs;
  for (int i = 0; i < files.Count(); ++i) {
    // A file nobody holds is left by a server that is gone.
    if (held_only ? !CheckFileExclusiveUse(files[i]) : !Exists(files[i])) {
      // The file vanished after it was listed. A blank entry keeps the result as long as the file
      // list, which RestartAllSearcherForIndexDir returns as its count; without addresses it
      // receives no request.
      if (!held_only) regs.push_back(TServerRegistration{"", {}, "/", ""});
      continue;
    }
    regs.push_back(ReadRegistration(files[i]));
  }
  return regs;
}

// Sends at most one successful request per registration and returns how many succeeded. The
// addresses of one registration are alternatives, tried in order until one answers.
int32_t SendReloadRequests(const std::vector<TServerRegistration>& regs,
                           const std::string& union_guid, const TServerControlTimings& timings) {
  std::set<std::string> reached;
  int32_t servers = 0;
  for (const TServerRegistration& r : regs) {
    // Skipped here because SendServiceRequest would replace such a path by "/" and ask at a place
    // the server did not name.
    if (!IsSafeBaseUrl(r.base_url)) continue;
    std::vector<std::string> kexes = r.kexes;
    if (kexes.empty() && !r.kex.empty()) kexes.push_back(r.kex);
    bool done = false;
    // If an earlier registration was reached at one of these addresses, this one is neither asked
    // nor counted again.
    for (const std::string& kex : kexes)
      done = done || reached.count(core::AnsiLowerCaseN(kex)) != 0;
    for (const std::string& kex : kexes) {
      if (done) break;
      if (kex.empty()) continue;
      if (SendServiceRequest(kex, r.base_url, "?index_action=reload_index&id=" + union_guid,
                             timings.read_timeout_ms, timings.remote_hosts)) {
        reached.insert(core::AnsiLowerCaseN(kex));
        ++servers;
        done = true;
      }
    }
  }
  return servers;
}

// Returns the number of registration files found, including those no server holds, and not the
// number of servers reached.
int32_t RestartAllSearcherForIndexDir(const std::string& dir, const std::string& union_guid,
                                      const TServerControlTimings& timings) {
  const std::vector<TServerRegistration> regs = ReadRegistrations(dir, false);
  SendReloadRequests(regs, union_guid, timings);
  return static_cast<int32_t>(regs.size());
}

int32_t RunUnionTwoIndex(const std::string& in_dir1, const std::string& in_dir2,
                         const std::string& res_dir, const std::string& exe_dir) {
  const std::string program = exe_dir.empty() ? "./Ulvenar" : exe_dir + "/Ulvenar";
  // exe_dir is also the child's working folder, so relative index folders are resolved from there
  // and not from the caller's folder.
  const pid_t pid = Spawn({program, "-i", in_dir1, "-i", in_dir2, "-o", res_dir}, exe_dir);
  if (pid > 0) WaitExit(pid);
  return 0;
}

// Quotes group and are dropped, with no way to escape one: a "b c" d"e f" gives a, b c and de f.
// Setting in_arg at a quote lets "" produce an empty argument.
std::vector<std::string> SplitCommandLine(const std::string& cmd_str) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (char c : cmd_str) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
    } else {
      cur.push_back(c);
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(cur);
  return args;
}

// The result depends on wait_end: the exit code when waiting, otherwise the pid of the running
// child. -1 also means that nothing was started.
int32_t CreateProcessParams(const std::string& cmd_str, const std::string& dir,
                            bool /*show_window*/, bool wait_end) {
  const pid_t pid = Spawn(SplitCommandLine(cmd_str), dir);
  if (pid <= 0) return -1;
  if (wait_end) return WaitExit(pid);
  // Reaped in the background so a long-running server collects no zombies.
  std::thread([pid] { WaitExit(pid); }).detach();
  return pid;
}

std::string CreateQueryId() {
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  int digit;
  {
    // The generator is shared by all threads and is not safe for concurrent use; the lock covers
    // just the draw.
    std::lock_guard<std::mutex> lock(mu);
    digit = std::uniform_int_distribution<int>(0, 8)(gen);
  }
  // Day, hour, minute, second and millisecond make 11 digits, and the random one tells apart most
  // ids of the same millisecond. Day 07, 14:05:09.123 with digit 3 gives 071405091233, then
  // 471405091233. No day of the month starts with 4, so the replacement does not run into another
  // day's ids.
  std::string out =
      core::FormatDateTime("ddhhnnsszzz", core::Now()) + static_cast<char>('0' + digit);
  if (out[0] == '0') out[0] = '4';  // an id never begins with 0
  return out;
}

}  // namespace idx
