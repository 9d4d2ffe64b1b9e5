#include "core/http_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace core {
namespace {

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void Wait(int fd, short events, int32_t timeout_ms, const std::string& url) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return;
    if (r == 0) throw HttpError("Read timed out: " + url);
    if (errno != EINTR) throw HttpError(std::string("poll: ") + std::strerror(errno));
  }
}

int Connect(const std::string& host, const std::string& port, int32_t timeout_ms,
            const std::string& url) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int e = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0)
    throw HttpError("Host not found: " + host + " (" + ::gai_strerror(e) + ")");
  std::string last = "no address";
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof(err);
      const int r = ::poll(&p, 1, timeout_ms);
      if (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        ::freeaddrinfo(res);
        return fd;
      }
      last = r == 0 ? "connect timed out" : std::strerror(err != 0 ? err : errno);
    } else {
      last = std::strerror(errno);
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  throw HttpError("Could not connect to " + url + ": " + last);
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Dechunk(const std::string& body, const std::string& url) {
  std::string out;
  size_t p = 0;
  for (;;) {
    const size_t eol = body.find("\r\n", p);
    if (eol == std::string::npos) throw HttpError("Bad chunked answer from " + url);
    size_t n = 0;
    size_t i = p;
    for (; i < eol && std::isxdigit(static_cast<unsigned char>(body[i])); ++i) {
      if (n > (SIZE_MAX >> 4)) throw HttpError("Bad chunked answer from " + url);
      n = n * 16 +
          static_cast<size_t>(std::isdigit(static_cast<unsigned char>(body[i]))
                                  ? body[i] - '0'
                                  : std::tolower(static_cast<unsigned char>(body[i])) - 'a' + 10);
    }
    if (i == p) throw HttpError("Bad chunked answer from " + url);
    p = eol + 2;
    if (n == 0) return out;
    if (n > body.size() - p) throw HttpError("Bad chunked answer from " + url);
    out.append(body, p, n);
    p += n + 2;
    if (p > body.size()) throw HttpError("Bad chunked answer from " + url);
  }
}

}  // namespace

std::string HttpGet(const std::string& url, int32_t timeout_ms, int64_t max_bytes) {
  if (url.size() < 7 || !IEquals(std::string_view(url).substr(0, 7), "http://"))
    throw HttpError("Only http:// addresses can be asked: " + url);
  const std::string rest = url.substr(7);
  const size_t slash = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (target[0] == '?') target = "/" + target;
  std::string host = authority, port = "80";
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw HttpError("Bad address: " + url);
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty()) throw HttpError("Bad address: " + url);
  for (char c : target + authority)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) throw HttpError("Bad address: " + url);

  TFd fd(Connect(host, port, timeout_ms, url));
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + authority +
                          "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < req.size();) {
    Wait(fd.get(), POLLOUT, timeout_ms, url);
    const ssize_t n = ::send(fd.get(), req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw HttpError("Send to " + url + ": " + std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  // The head is at most 64 KiB more than the body limit.
  const uint64_t limit = static_cast<uint64_t>(max_bytes < 0 ? 0 : max_bytes) + 65536;
  std::string data;
  char buf[65536];
  for (;;) {
    Wait(fd.get(), POLLIN, timeout_ms, url);
    const ssize_t n = ::recv(fd.get(), buf, sizeof(buf), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw HttpError("Read from " + url + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > limit) throw HttpError("Answer too large from " + url);
  }
  const size_t head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos || data.compare(0, 5, "HTTP/") != 0)
    throw HttpError("No HTTP answer from " + url);
  const size_t sp = data.find(' ');
  const int status = sp + 4 <= head_end ? std::atoi(data.c_str() + sp + 1) : 0;
  if (status < 200 || status > 299)
    throw HttpError("HTTP/1.1 " + std::to_string(status) + " from " + url);
  bool chunked = false;
  for (size_t p = data.find("\r\n") + 2; p < head_end;) {
    const size_t e = data.find("\r\n", p);
    const std::string line = data.substr(p, e - p);
    p = e + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !IEquals(line.substr(0, colon), "Transfer-Encoding"))
      continue;
    std::string v = line.substr(colon + 1);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    chunked = v.find("chunked") != std::string::npos;
  }
  std::string body = data.substr(head_end + 4);
  if (chunked) body = Dechunk(body, url);
  if (static_cast<int64_t>(body.size()) > max_bytes)
    throw HttpError("Answer too large from " + url);
  return body;
}

}  // namespace core
