// TConnectionGate: the bound on the connections the HTTP server serves at
// once, and the registry of the idle ones. A connection is idle while it
// waits for its next request (also for its first); when every place is
// taken, a new connection takes the place of the connection idle longest,
// which is closed, and only when none is idle is the newcomer refused. So
// open but silent connections never lock clients out, while connections in
// the middle of a request are never cut.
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

  // Ends every idle wait and every later one: the server is stopping.
  void Stop();
  bool Stopping() const;

  size_t Active() const;
  size_t Idle() const;
  size_t Max() const { return max_; }

 private:
  struct TIdle {
    int fd;
    bool closed = false;  // told to close, to make room or at stop
  };
  bool CloseOldestIdle();  // mu_ held

  mutable std::mutex mu_;
  size_t active_ = 0;       // guarded by mu_
  std::list<TIdle*> idle_;  // guarded by mu_; idle longest first
  bool stopping_ = false;   // guarded by mu_
  const size_t max_;
};

}  // namespace server::internal
