/*
 * Carries the bytes of one connected socket, plain or through OpenSSL, under time limits. Every
 * transfer tries the call first and polls only when it would block, so a waiting thread sleeps in
 * Wait until the socket is ready or the deadline has passed. A set ssl_ is what sends reads and
 * writes through TLS, so AcceptTls must come before the first of either. Small reads pass through
 * a read-ahead buffer, which is why readiness is asked of the buffers before the socket.
 */
#include "server/internal/http_streams.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace server::internal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadAhead = 16 * 1024;

// Another address family leaves ip empty and port as the caller had it.
void AddressOf(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

// The time limits here depend on this mode: on a blocking socket recv or send would sleep in the
// kernel and never reach Wait. The other status flags are kept.
bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

TSocketStream::TSocketStream(int fd, std::chrono::milliseconds read_timeout,
                             std::chrono::milliseconds write_timeout)
    : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

// Frees the TLS state only; fd_ stays open.
TSocketStream::~TSocketStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

// The earlier of two limits: with a read timeout of 5 s and deadline_ 2 s away, a read gets 2 s.
Clock::time_point TSocketStream::ReadEnd() const {
  return std::min(Clock::now() + read_timeout_, deadline_);
}

bool TSocketStream::Wait(short events, Clock::time_point deadline) const {
  for (;;) {
    // Recomputed on each round, so a signal does not lengthen the wait. The cast drops fractions:
    // 0.4 ms left becomes 0, which still polls once without sleeping.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;  // ready, or an error the next call reports
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One deadline covers the whole handshake, however many round trips it takes. After a failure ssl_
// may stay set; the destructor frees it.
bool TSocketStream::AcceptTls(SSL_CTX* ctx) {
  ssl_ = SSL_new(ctx);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return false;
  const auto deadline = Clock::now() + read_timeout_;
  for (;;) {
    const int r = SSL_accept(ssl_);
    if (r == 1) return true;
    const int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_WANT_READ) {
      if (!Wait(POLLIN, deadline)) return false;
    } else if (err == SSL_ERROR_WANT_WRITE) {
      if (!Wait(POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
}

void TSocketStream::EndTls() {
  if (ssl_ != nullptr) SSL_shutdown(ssl_);  // one try: the peer's answer is not awaited
}

// Bytes already taken off the socket, here or inside OpenSSL, are invisible to poll; without this
// test a request that has fully arrived could wait for the timeout.
bool TSocketStream::HasBuffered() const {
  return pos_ < buf_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0);
}

bool TSocketStream::is_readable() const { return HasBuffered() || Wait(POLLIN, ReadEnd()); }

bool TSocketStream::is_writable() const { return Wait(POLLOUT, Clock::now() + write_timeout_); }

// Returns the bytes read, 0 at the peer's orderly end, -1 on an error or timeout. The deadline is
// fixed once, so retries do not extend it.
ssize_t TSocketStream::ReadSome(char* ptr, size_t size) {
  const auto deadline = ReadEnd();
  for (;;) {
    if (ssl_ != nullptr) {
      const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
      if (n > 0) return n;
      const int err = SSL_get_error(ssl_, n);
      if (err == SSL_ERROR_ZERO_RETURN) return 0;
      if (err == SSL_ERROR_WANT_READ) {
        if (!Wait(POLLIN, deadline)) return -1;
      } else if (err == SSL_ERROR_WANT_WRITE) {
        if (!Wait(POLLOUT, deadline)) return -1;
      } else {
        return -1;
      }
      continue;
    }
    const ssize_t n = ::recv(fd_, ptr, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!Wait(POLLIN, deadline)) return -1;
  }
}

ssize_t TSocketStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  // Buffered bytes are handed out first and alone: a larger request gets a short count rather than
  // a wait for more.
  if (pos_ < buf_.size()) {
    const size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // Large reads (bodies) go straight to the caller; small ones fill the
  // buffer so that a request line read byte by byte costs one system call.
  if (size >= kReadAhead) return ReadSome(ptr, size);
  buf_.resize(kReadAhead);
  pos_ = 0;
  const ssize_t n = ReadSome(buf_.data(), buf_.size());
  if (n <= 0) {
    // Still sized for the read-ahead with pos_ at 0, the buffer would otherwise pass for unread
    // data.
    buf_.clear();
    return n;
  }
  buf_.resize(static_cast<size_t>(n));
  const size_t m = std::min(size, buf_.size());
  std::memcpy(ptr, buf_.data(), m);
  // If 300 bytes arrive for a 1-byte read, pos_ becomes 1 and the other 299 are served from
  // memory.
  pos_ = m;
  return static_cast<ssize_t>(m);
}

// May send less than size; the count tells the caller where to go on. Retries repeat the same
// pointer and length, as OpenSSL requires after an unfinished SSL_write.
ssize_t TSocketStream::write(const char* ptr, size_t size) {
  const auto deadline = Clock::now() + write_timeout_;
  for (;;) {
    if (ssl_ != nullptr) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
      if (n > 0) return n;
      const int err = SSL_get_error(ssl_, n);
      if (err == SSL_ERROR_WANT_WRITE) {
        if (!Wait(POLLOUT, deadline)) return -1;
      } else if (err == SSL_ERROR_WANT_READ) {
        if (!Wait(POLLIN, deadline)) return -1;
      } else {
        return -1;
      }
      continue;
    }
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process; now it is an ordinary error.
    const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!Wait(POLLOUT, deadline)) return -1;
  }
}

// When the peer's address cannot be had, ip and port keep the caller's values.
void TSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof(a);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, ip, port);
}

void TSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof(a);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, ip, port);
}

}  // namespace server::internal
