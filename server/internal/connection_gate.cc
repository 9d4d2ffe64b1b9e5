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

bool TConnectionGate::CloseSlowestReader() {
  const auto now = std::chrono::steady_clock::now();
  for (TReading& r : reading_) {
    if (now - r.since < kMinReadingAge) return false;  // the rest began later still
    if (r.closed) continue;
    r.closed = true;
    // The read under way fails at once; the fd stays open until EndReading.
    ::shutdown(r.fd, SHUT_RDWR);
    return true;
  }
  return false;
}

bool TConnectionGate::Enter() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  if (active_ >= max_ && !CloseOldestIdle() && !CloseSlowestReader()) return false;
  ++active_;
  return true;
}

bool TConnectionGate::MakeRoom() {
  std::lock_guard<std::mutex> lock(mu_);
  return CloseOldestIdle() || CloseSlowestReader();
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

void TConnectionGate::BeginReading(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  reading_.push_back(TReading{fd, std::chrono::steady_clock::now()});
}

void TConnectionGate::EndReading(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = reading_.begin(); it != reading_.end(); ++it)
    if (it->fd == fd) {
      reading_.erase(it);
      return;
    }
}

size_t TConnectionGate::Reading() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reading_.size();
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
