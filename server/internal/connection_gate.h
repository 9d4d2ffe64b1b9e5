// TConnectionGate: the bound on the connections the HTTP server serves at
// once, and the registry of the idle ones and of the ones still reading a
// request. A connection is idle while it waits for its next request (also
// for its first), and reading from the first byte of a request until its
// handler starts. When every place is taken, a new connection takes the
// place of the connection idle longest, or else of the one that has been
// reading its request longest (at least kMinReadingAge: a client sending a
// byte now and then holds a place as long as it likes otherwise), which is
// closed; only when none is either is the newcomer refused. So neither
// silent nor slow clients lock others out, while a request being worked on
// is never cut.
//
// Connections run on threads of their own; every member is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>

namespace server::internal {

class TConnectionGate {
 public:
  // A request read for less than this is not cut to make room: a client
  // sends its request in one go, well within it.
  static constexpr std::chrono::milliseconds kMinReadingAge{1000};

  explicit TConnectionGate(size_t max_connections)
      : max_(max_connections < 1 ? 1 : max_connections) {}
  TConnectionGate(const TConnectionGate&) = delete;
  TConnectionGate& operator=(const TConnectionGate&) = delete;

  // A new connection: true when it may be served (then Leave when it ends).
  bool Enter();
  void Leave();

  // Waits until socket fd has a request to read: true then; false on the
  // idle timeout, when the connection was closed to make room or the gate
  // is stopping, or when the peer closed. Meanwhile the connection is idle.
  bool WaitForRequest(int fd, std::chrono::milliseconds timeout);

  // Closes the connection idle longest, or else the one slowest to send its
  // request, as a newcomer over the bound would: its thread is then free
  // for a connection that waits for one. False when there is neither.
  bool MakeRoom();

  // The connection on fd has begun to read a request (BeginReading) or no
  // longer reads one (EndReading: its handler started, or it ended). Every
  // BeginReading is followed by EndReading before fd is closed.
  void BeginReading(int fd);
  void EndReading(int fd);

  // Ends every idle wait and every later one: the server is stopping.
  void Stop();
  bool Stopping() const;

  size_t Active() const;
  size_t Idle() const;
  size_t Reading() const;
  size_t Max() const { return max_; }

 private:
  struct TIdle {
    int fd;
    bool closed = false;  // told to close, to make room or at stop
  };
  struct TReading {
    int fd;
    std::chrono::steady_clock::time_point since;
    bool closed = false;
  };
  bool CloseOldestIdle();     // mu_ held
  bool CloseSlowestReader();  // mu_ held

  mutable std::mutex mu_;
  size_t active_ = 0;            // guarded by mu_
  std::list<TIdle*> idle_;       // guarded by mu_; idle longest first
  std::list<TReading> reading_;  // guarded by mu_; reading longest first
  bool stopping_ = false;        // guarded by mu_
  const size_t max_;
};

}  // namespace server::internal
