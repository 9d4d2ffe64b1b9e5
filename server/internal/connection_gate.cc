#include "server/internal/connection_gate.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace server::internal {

bool TConnectionGate::CloseOldestIdle() {
  if (idle_.empty()) return false;
  TIdle* oldest = idle_.front();
  idle_.pop_front();
  oldest->closed = true;
  // Wakes its poll; the fd stays open until its own thread closes it, which
  // happens only after it has left the registry under mu_.
  ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

bool TConnectionGate::Enter() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  if (active_ >= max_ && !CloseOldestIdle()) return false;
  ++active_;
  return true;
}

void TConnectionGate::Leave() {
  std::lock_guard<std::mutex> lock(mu_);
  --active_;
}

bool TConnectionGate::WaitForRequest(int fd, std::chrono::milliseconds timeout) {
  TIdle me{fd};
  std::list<TIdle*>::iterator pos;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    pos = idle_.insert(idle_.end(), &me);
  }
  pollfd p{fd, POLLIN, 0};
  int n;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n >= 0 || errno != EINTR) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (me.closed) return false;
  idle_.erase(pos);
  if (stopping_ || n <= 0) return false;
  // Readable: a request, or the peer's end (the read then finds nothing).
  return (p.revents & POLLIN) != 0;
}

void TConnectionGate::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = true;
  while (CloseOldestIdle()) {
  }
}

bool TConnectionGate::Stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

size_t TConnectionGate::Active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return active_;
}

size_t TConnectionGate::Idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_.size();
}

}  // namespace server::internal
