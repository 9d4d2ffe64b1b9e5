// Reaching the other running search servers of an index root: reading their
// registration files ("*.kex.tmp": KEX = host:port, BaseUrl, PID), asking
// them over HTTP to reload their indexes or to exit, killing a server that
// does not leave; starting other programs (the index merge program, outside
// scripts) with an argument vector, never through a shell; and making the
// ids of executed queries.
//
// Safety: requests go only to this machine (loopback hosts and the addresses
// of its own interfaces) and to the other hosts the caller names, never
// follow a redirect, and carry only a base path
// that passes SafeBaseUrl's rule; a process is signalled only
// when its id is above 1, it belongs to this user and it runs this very
// program. Everything blocks the calling thread; no routine raises.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace core {
class TStringList;
}

namespace idx {

// Timings of the exchanges with other servers.
struct TServerControlTimings {
  int read_timeout_ms = 60000;  // waiting for an answer
  int pause_ms = 2000;          // after an exit request and after a kill
  // Hosts of other machines whose servers may be asked to reload (names or
  // numeric addresses as the registrations write them; "*" any host): the
  // servers of an index folder shared over the network register under
  // their public address. This machine is always allowed.
  std::vector<std::string> remote_hosts;
};

// The hosts of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string> SplitHostList(const std::string& list);

// Keys of a registration file.
struct TServerRegistration {
  std::string kex;                 // host:port of its HTTP endpoint (the first KEX line)
  std::vector<std::string> kexes;  // every KEX line, in file order
  std::string base_url;            // "/" when the file gives none
  std::string pid;                 // decimal text as written
};

// Reads a registration file without taking its lock; empty values when it
// cannot be read.
TServerRegistration ReadRegistration(const std::string& path);

// True when host:port names a loopback endpoint (127.0.0.0/8, localhost, ::1).
bool IsLoopbackKex(const std::string& kex);

// True when host:port names this machine: a loopback endpoint or an address
// of one of its network interfaces.
bool IsThisMachineKex(const std::string& kex);

// True when base_url can stand in a request line as it is: it begins with
// "/" and holds no blank, control byte (CR, LF), "?" or "#".
bool IsSafeBaseUrl(const std::string& base_url);

// Sends GET "http://" + kex + base_url + query to an endpoint of this
// machine, or of a host of remote_hosts; true when an answer came with a
// status below 400. The body is not examined.
bool SendServiceRequest(const std::string& kex, const std::string& base_url,
                        const std::string& query, int read_timeout_ms,
                        const std::vector<std::string>& remote_hosts = {});

// True when pid may be signalled: above 1, not this process, owned by this
// user and running the same program file as this process.
bool IsOurServerProcess(pid_t pid);

// Asks every server whose registration file is listed and still held to
// exit, kills the one that does not, and deletes files no longer held. True
// when every listed server is gone afterwards.
bool TryCloseSearchersByList(const core::TStringList& file_sl,
                             const TServerControlTimings& timings = TServerControlTimings());

// The registrations of every "*.kex.tmp" directly in dir, in listing order;
// with held_only only those a process still holds (the servers that run
// now), otherwise one that vanished meanwhile gives empty values.
std::vector<TServerRegistration> ReadRegistrations(const std::string& dir, bool held_only);

// Sends the reload request ("?index_action=reload_index&id=" + union_guid)
// to the registered servers, one after another: each registration's KEX
// lines are tried in order until one request succeeds; a host:port that
// has answered counts as reached and is not asked again. Registrations with
// an unsafe base path send nothing.
// Returns the number of servers reached.
int32_t SendReloadRequests(const std::vector<TServerRegistration>& regs,
                           const std::string& union_guid,
                           const TServerControlTimings& timings = TServerControlTimings());

// ReadRegistrations (all of them) then SendReloadRequests; returns the number of
// registration files found.
int32_t RestartAllSearcherForIndexDir(
    const std::string& dir, const std::string& union_guid,
    const TServerControlTimings& timings = TServerControlTimings());

// Runs exe_dir/Ulvenar (./Ulvenar when exe_dir is empty) with
// -i in_dir1 -i in_dir2 -o res_dir in exe_dir and waits for it; returns 0.
int32_t RunUnionTwoIndex(const std::string& in_dir1, const std::string& in_dir2,
                         const std::string& res_dir, const std::string& exe_dir);

// Splits a command text at blanks (a double-quoted stretch is one argument).
std::vector<std::string> SplitCommandLine(const std::string& cmd_str);

// Starts cmd_str as a child process in dir (empty: ours). With wait_end the
// result is the child's exit status (-1 when it could not start or ended by
// a signal); without, the child's process id (reaped in the background).
// show_window has no effect on Linux.
int32_t CreateProcessParams(const std::string& cmd_str, const std::string& dir, bool show_window,
                            bool wait_end);

// Day, hour, minute, second (2 digits each), millisecond (3) of the local
// time, then a random digit 0..8; a leading "0" becomes "4".
std::string CreateQueryId();

}  // namespace idx
