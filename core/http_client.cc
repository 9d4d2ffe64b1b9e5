/*
 * Fetches one URL with a GET over a non-blocking socket, plain or under TLS, and returns the
 * decoded body. HttpGet splits the URL, takes an idle connection from the pool or makes one with
 * Connect and StartTls, and hands it to Exchange, which sends the request and reads until the
 * head's framing says the answer is whole. A connection has one owner at a time: the pool while
 * idle, the request while in use. Failures travel as HttpError, and their texts matter, because
 * HttpGet reads them to decide whether a kept connection merely went stale.
 */
#include "core/http_client.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/file_util.h"

namespace core {
namespace {

// Returns once fd is ready for events. An error or hang-up also ends the wait, and the read or
// write that follows reports it. A signal restarts the wait with the full timeout. The timeout's
// text starts with neither "Send to " nor "Read from ", so HttpGet does not repeat a request that
// timed out.
void Wait(int fd, short events, int32_t timeout_ms, const std::string& url) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return;
    if (r == 0) throw HttpError("Read timed out: " + url);
    if (errno != EINTR) throw HttpError(std::string("poll: ") + std::strerror(errno));
  }
}

// Tries the addresses of host in the resolver's order and returns the first socket that connects;
// the caller owns it. timeout_ms applies to each address, so a host with two silent addresses
// takes twice as long to fail. The socket stays non-blocking, which is why later reads and writes
// go through Wait or WaitFor.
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
    // A non-blocking connect normally gives EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it worked or not, and SO_ERROR then tells which.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof(err);
      const int r = ::poll(&p, 1, timeout_ms);
      if (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        ::freeaddrinfo(res);
        return fd;
      }
      // Taken before close, which may change errno. A non-zero err is the failure of the attempt
      // itself; otherwise errno belongs to poll or getsockopt.
      last = r == 0 ? "connect timed out" : std::strerror(err != 0 ? err : errno);
    } else {
      last = std::strerror(errno);
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  throw HttpError("Could not connect to " + url + ": " + last);
}

std::string TlsErrorText() {
  // Takes the oldest error of this thread's OpenSSL queue and drops the rest, so that they do not
  // turn up in a later message.
  const unsigned long e = ::ERR_get_error();
  ::ERR_clear_error();
  if (e == 0) return "connection closed";
  char buf[256];
  ::ERR_error_string_n(e, buf, sizeof(buf));
  return buf;
}

// One request's connection: the socket alone (http) or with a TLS session
// over it (https). Every step waits at most timeout_ms for the socket.
class TConnection {
 public:
  // Takes ownership of fd, which must already be connected and non-blocking: on a blocking socket
  // the SSL calls would wait without regard to timeout_ms.
  TConnection(int fd, int32_t timeout_ms, std::string url)
      : fd_(fd), timeout_ms_(timeout_ms), url_(std::move(url)) {}
  ~TConnection() {
    // The session works on the socket, so it goes first. SSL_set_fd does not hand the descriptor
    // over, so freeing the session leaves it open.
    ssl_.reset();
    ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // A kept connection taken up for another request.
  void Reuse(int32_t timeout_ms, const std::string& url) {
    // Without this the errors would name the earlier request's url and its timeout would still
    // apply.
    timeout_ms_ = timeout_ms;
    url_ = url;
  }
  // Whether an idle kept connection can carry a request: the server has
  // neither closed it nor sent anything unasked.
  bool IdleUsable() const {
    // A zero timeout answers at once. A close by the server makes the socket readable just as data
    // does, so one test covers both.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  // The TLS handshake; the server's certificate must chain to ca_file (a
  // file or folder of PEM certificates; the system's store when empty) and
  // name host.
  void StartTls(const std::string& host, const std::string& ca_file) {
    ctx_.reset(::SSL_CTX_new(::TLS_client_method()));
    if (!ctx_) throw HttpError("TLS: " + TlsErrorText());
    ::SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    ::SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    // A peer that closes without the TLS close message ends the answer, as
    // a plain connection's close does.
    ::SSL_CTX_set_options(ctx_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // OpenSSL takes the file and the folder as separate arguments. A path that does not exist is
    // not a folder, so it is tried as a file and fails to load.
    const bool ca_ok =
        ca_file.empty()
            ? ::SSL_CTX_set_default_verify_paths(ctx_.get()) == 1
            : (IsFolder(ca_file)
                   ? ::SSL_CTX_load_verify_locations(ctx_.get(), nullptr, ca_file.c_str())
                   : ::SSL_CTX_load_verify_locations(ctx_.get(), ca_file.c_str(), nullptr)) == 1;
    if (!ca_ok)
      throw HttpError("TLS: cannot load the certificates " + ca_file + ": " + TlsErrorText());
    ssl_.reset(::SSL_new(ctx_.get()));
    if (!ssl_ || ::SSL_set_fd(ssl_.get(), fd_) != 1) throw HttpError("TLS: " + TlsErrorText());
    // A literal IP address is accepted by the next call and matched against the certificate's IP
    // entries, with no server name sent. The call fails for anything else, which is how a host
    // name is told apart.
    X509_VERIFY_PARAM* param = ::SSL_get0_param(ssl_.get());
    if (::X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      // A host name: sent for the server to choose its certificate, and
      // checked against the certificate's names.
      ::ERR_clear_error();
      ::SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
      if (::X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
        throw HttpError("TLS: bad host name " + host);
    }
    ::ERR_clear_error();
    // On a non-blocking socket the handshake takes several calls, with a wait between them for
    // whatever the session needs next. A rejected certificate also ends it, and then the
    // verification result is more telling than the queue's text.
    for (;;) {
      const int r = ::SSL_connect(ssl_.get());
      if (r == 1) return;
      if (!WaitFor(r)) {
        const long v = ::SSL_get_verify_result(ssl_.get());
        throw HttpError("TLS handshake with " + url_ + " failed: " +
                        (v != X509_V_OK ? ::X509_verify_cert_error_string(v) : TlsErrorText()));
      }
    }
  }

  void Send(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      if (ssl_) {
        // A failure of another connection of this thread must not read as
        // this one's.
        ::ERR_clear_error();
        // SSL_write takes an int length, hence the cap of 1 MiB a call. When it has to wait, sent
        // is unchanged, so the retry passes the same pointer and length, as OpenSSL requires.
        const int n = ::SSL_write(ssl_.get(), data.data() + sent,
                                  static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 20)));
        if (n > 0) {
          sent += static_cast<size_t>(n);
        } else if (!WaitFor(n)) {
          throw HttpError("Send to " + url_ + ": " + TlsErrorText());
        }
        continue;
      }
      Wait(fd_, POLLOUT, timeout_ms_, url_);
      // MSG_NOSIGNAL turns a send to a closed peer into an error return; without it the default
      // SIGPIPE would end the process.
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        // Readiness is only a hint: the call can still find nothing to do, and then the loop waits
        // again.
        if (errno == EINTR || errno == EAGAIN) continue;
        throw HttpError("Send to " + url_ + ": " + std::strerror(errno));
      }
      sent += static_cast<size_t>(n);
    }
  }

  // Bytes read into buf; 0 at the end of the answer.
  size_t Recv(char* buf, size_t size) {
    for (;;) {
      if (ssl_) {
        ::ERR_clear_error();
        // Read first and wait only if asked: the session may already hold decrypted bytes while
        // the socket itself shows nothing, and polling first could then time out.
        const int n = ::SSL_read(ssl_.get(), buf, static_cast<int>(size));
        if (n > 0) return static_cast<size_t>(n);
        const int e = ::SSL_get_error(ssl_.get(), n);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (!WaitFor(n)) throw HttpError("Read from " + url_ + ": " + TlsErrorText());
        continue;
      }
      Wait(fd_, POLLIN, timeout_ms_, url_);
      const ssize_t n = ::recv(fd_, buf, size, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw HttpError("Read from " + url_ + ": " + std::strerror(errno));
      }
      // A result of 0 is the peer's orderly close and is passed on as the end of the answer.
      return static_cast<size_t>(n);
    }
  }

 private:
  struct TCtxFree {
    void operator()(SSL_CTX* c) const { ::SSL_CTX_free(c); }
  };
  struct TSslFree {
    void operator()(SSL* s) const { ::SSL_free(s); }
  };

  static bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // After a TLS call that returned r <= 0: waits for the socket when the
  // session asks for it (true), false on a real failure.
  bool WaitFor(int r) {
    // The direction comes from the session and not from the caller, since a TLS write may first
    // need to read and the reverse. SSL_get_error also looks at the thread's error queue, so
    // callers clear it before the TLS call.
    switch (::SSL_get_error(ssl_.get(), r)) {
      case SSL_ERROR_WANT_READ:
        Wait(fd_, POLLIN, timeout_ms_, url_);
        return true;
      case SSL_ERROR_WANT_WRITE:
        Wait(fd_, POLLOUT, timeout_ms_, url_);
        return true;
      default:
        return false;
    }
  }

  int fd_;
  int32_t timeout_ms_;
  std::string url_;
  std::unique_ptr<SSL_CTX, TCtxFree> ctx_;
  std::unique_ptr<SSL, TSslFree> ssl_;
};

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The hex size of the chunk whose head line runs from p to eol.
size_t ChunkSize(const std::string& body, size_t p, size_t eol, const std::string& url) {
  // Reading stops at the first character that is not a hex digit, so a chunk extension after the
  // size is ignored. For example "1a;x" gives 1 * 16 + 10 = 26.
  size_t n = 0, i = p;
  for (; i < eol && std::isxdigit(static_cast<unsigned char>(body[i])); ++i) {
    // Keeps n far enough below the largest size_t that the callers' p + n + 2 cannot wrap round.
    if (n > (SIZE_MAX >> 5)) throw HttpError("Bad chunked answer from " + url);
    n = n * 16 +
        static_cast<size_t>(std::isdigit(static_cast<unsigned char>(body[i]))
                                ? body[i] - '0'
                                : std::tolower(static_cast<unsigned char>(body[i])) - 'a' + 10);
  }
  if (i == p) throw HttpError("Bad chunked answer from " + url);
  return n;
}

// Joins the chunks of a complete body. In "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1,
// the data starts at 3, and p moves to 3 + 5 + 2 = 10, where the size 0 ends the work. Trailer
// lines are left unread.
std::string Dechunk(const std::string& body, const std::string& url) {
  std::string out;
  size_t p = 0;
  for (;;) {
    const size_t eol = body.find("\r\n", p);
    if (eol == std::string::npos) throw HttpError("Bad chunked answer from " + url);
    const size_t n = ChunkSize(body, p, eol, url);
    p = eol + 2;
    if (n == 0) return out;
    // p is at most body.size() here, so the subtraction cannot wrap; comparing this way also
    // avoids adding to an n sent by the server.
    if (n > body.size() - p) throw HttpError("Bad chunked answer from " + url);
    out.append(body, p, n);
    p += n + 2;
    if (p > body.size()) throw HttpError("Bad chunked answer from " + url);
  }
}

// Kept connections by scheme, host, port and certificates.
class TConnectionPool {
 public:
  // Counted for each key, not for the whole pool.
  static constexpr size_t kMaxIdlePerServer = 16;

  // Hands out the connection returned last and gives up ownership of it, so no other request can
  // take it meanwhile. Those that fail the check are closed as the loop drops them.
  std::unique_ptr<TConnection> Take(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = idle_.find(key);
    while (it != idle_.end() && !it->second.empty()) {
      std::unique_ptr<TConnection> c = std::move(it->second.back());
      it->second.pop_back();
      if (c->IdleUsable()) return c;
    }
    return nullptr;
  }
  void Put(const std::string& key, std::unique_ptr<TConnection> c) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& v = idle_[key];
    // When the list is full, c still owns the connection and closes it on return.
    if (v.size() < kMaxIdlePerServer) v.push_back(std::move(c));
  }
  // Counts without probing, so a connection the server has since closed is included until Take
  // meets it.
  size_t Idle() {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& [k, v] : idle_) n += v.size();
    return n;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::unique_ptr<TConnection>>> idle_;
};

// Never destroyed, so a thread still running while the process exits does not find the pool gone.
TConnectionPool& Pool() {
  static TConnectionPool* pool = new TConnectionPool;  // lives as long as the process
  return *pool;
}

// Where a chunked body that starts at from ends: the position after its
// last chunk and trailer, or npos while more bytes are needed. Raises for
// a bad chunk.
size_t ChunkedEnd(const std::string& body, size_t from, const std::string& url) {
  // Walks the same framing as Dechunk without copying, but also insists on the trailer's end. For
  // the body "5\r\nhello\r\n0\r\n\r\n" with from 0 it returns 15, the whole length; leaving the
  // last line break unread would spoil the connection for the next answer.
  size_t p = from;
  for (;;) {
    const size_t eol = body.find("\r\n", p);
    if (eol == std::string::npos) return std::string::npos;
    const size_t n = ChunkSize(body, p, eol, url);
    p = eol + 2;
    if (n == 0) {
      const size_t end = body.find("\r\n", p);
      if (end == std::string::npos) return std::string::npos;
      if (end == p) return end + 2;
      p = end + 2;  // a trailer line
      continue;
    }
    // The line break after the data counts as part of the chunk, so it must have arrived as well.
    if (body.size() < p + n + 2) return std::string::npos;
    p += n + 2;
  }
}

// KeepOpen is set only when a length or chunks marked the end of the body and neither side closed.
// Nothing lets HttpGet tell a stale kept connection from a broken answer.
struct TAnswer {
  std::string Body;
  bool KeepOpen = false;
  bool Nothing = false;  // the connection closed before any byte
};

// Sends the request and collects head and body in one buffer, leaving the loop when the length is
// reached, the last chunk is in, or the server closes. The limit on raw bytes includes the chunk
// framing; the decoded body is measured again at the end.
TAnswer Exchange(TConnection& conn, const std::string& request, const std::string& url,
                 int64_t max_bytes) {
  conn.Send(request);
  // The head is at most 64 KiB more than the body limit.
  const uint64_t limit = static_cast<uint64_t>(max_bytes < 0 ? 0 : max_bytes) + 65536;
  std::string data;
  char buf[65536];
  size_t head_end = std::string::npos;
  bool chunked = false, close = false, has_length = false;
  uint64_t length = 0;
  int status = 0;
  TAnswer a;
  for (;;) {
    if (head_end != std::string::npos) {
      // Cannot wrap: head_end was found with its four closing bytes already in data.
      const size_t body_len = data.size() - head_end - 4;
      if (has_length && body_len >= length) break;
      if (chunked && ChunkedEnd(data, head_end + 4, url) != std::string::npos) break;
    }
    const size_t n = conn.Recv(buf, sizeof(buf));
    if (n == 0) {
      if (data.empty()) {
        a.Nothing = true;
        return a;
      }
      close = true;
      break;
    }
    data.append(buf, n);
    if (data.size() > limit) throw HttpError("Answer too large from " + url);
    // The search covers all the data so far, so a blank line split between two reads is still
    // found.
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      if (data.compare(0, 5, "HTTP/") != 0) throw HttpError("No HTTP answer from " + url);
      const size_t sp = data.find(' ');
      // In "HTTP/1.1 200 OK" the blank is at 8 and the digits at 9 to 11. A status line too short
      // for three digits gives 0, which is refused below.
      status = sp + 4 <= head_end ? std::atoi(data.c_str() + sp + 1) : 0;
      // Starts after the status line. The search for a line's end cannot fail, because the last
      // header line ends at head_end itself.
      for (size_t p = data.find("\r\n") + 2; p < head_end;) {
        const size_t e = data.find("\r\n", p);
        const std::string line = data.substr(p, e - p);
        p = e + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string v = line.substr(colon + 1);
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string name = line.substr(0, colon);
        if (IEquals(name, "Transfer-Encoding")) {
          chunked = v.find("chunked") != std::string::npos;
        } else if (IEquals(name, "Content-Length")) {
          has_length = true;
          length = std::strtoull(v.c_str(), nullptr, 10);
        } else if (IEquals(name, "Connection")) {
          close = close || v.find("close") != std::string::npos;
        }
      }
      // Chunked framing wins when a server sends both headers, as HTTP/1.1 requires.
      if (chunked) has_length = false;
      if (has_length && length > static_cast<uint64_t>(max_bytes))
        throw HttpError("Answer too large from " + url);
    }
  }
  // Reached without a head when the server closed after sending only part of one.
  if (head_end == std::string::npos || data.compare(0, 5, "HTTP/") != 0)
    throw HttpError("No HTTP answer from " + url);
  // Redirects count as failures too. The exception leaves the connection unpooled, and its owner
  // in HttpGet closes it.
  if (status < 200 || status > 299)
    throw HttpError("HTTP/1.1 " + std::to_string(status) + " from " + url);
  std::string body = data.substr(head_end + 4);
  if (chunked) {
    body = Dechunk(body, url);
  } else if (has_length) {
    // Possible only when the server closed before the promised length.
    if (body.size() < length) throw HttpError("Answer cut short from " + url);
    body.resize(length);
  } else {
    close = true;  // the end of the answer was the end of the connection
  }
  // The exact limit for chunked bodies and for those ended by a close, since the raw limit above
  // leaves room for the head.
  if (static_cast<int64_t>(body.size()) > max_bytes)
    throw HttpError("Answer too large from " + url);
  a.Body = std::move(body);
  a.KeepOpen = !close;
  return a;
}

}  // namespace

size_t IdleHttpConnections() { return Pool().Idle(); }

std::string HttpGet(const std::string& url, int32_t timeout_ms, int64_t max_bytes,
                    const std::string& ca_file, bool keep_alive) {
  const bool tls = url.size() >= 8 && IEquals(std::string_view(url).substr(0, 8), "https://");
  if (!tls && (url.size() < 7 || !IEquals(std::string_view(url).substr(0, 7), "http://")))
    throw HttpError("Only http:// and https:// addresses can be asked: " + url);
  const std::string rest = url.substr(tls ? 8 : 7);
  const size_t slash = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  // A query may follow the host directly, but a request target must start with a slash: "?x=1"
  // becomes "/?x=1".
  if (target[0] == '?') target = "/" + target;
  std::string host = authority, port = tls ? "443" : "80";
  // An IPv6 address has colons of its own, so it comes in brackets and its port is looked for only
  // after the closing one.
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
  // Both strings are copied into the request, where a blank or line break would split the request
  // line or start another header.
  for (char c : target + authority)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) throw HttpError("Bad address: " + url);

  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: " + authority +
      "\r\nAccept: */*\r\nConnection: " + (keep_alive ? "keep-alive" : "close") + "\r\n\r\n";
  // ca_file is part of the key so that a connection checked against one set of certificates is not
  // given to a call that names another.
  const std::string key = std::string(tls ? "s|" : "p|") + host + "|" + port + "|" + ca_file;
  if (keep_alive) {
    if (std::unique_ptr<TConnection> kept = Pool().Take(key)) {
      kept->Reuse(timeout_ms, url);
      // A server may close a kept connection at any moment before it reads
      // the request; then the request goes once more on a new one.
      bool stale = false;
      try {
        TAnswer a = Exchange(*kept, request, url, max_bytes);
        if (!a.Nothing) {
          if (a.KeepOpen) Pool().Put(key, std::move(kept));
          return std::move(a.Body);
        }
        stale = true;
      } catch (const HttpError& e) {
        // Matches the texts thrown by Send and Recv, so changing those changes what is retried. A
        // failed send, or a read that met a reset, means the server had dropped the connection; a
        // timeout, a bad status or an oversized answer is final.
        const std::string what = e.what();
        stale = what.rfind("Send to ", 0) == 0 ||
                (what.rfind("Read from ", 0) == 0 && what.find("reset") != std::string::npos);
        if (!stale) throw;
      }
    }
  }
  // Reached without a usable kept connection or after a stale one, which is already closed. Errors
  // from here on go to the caller, so a request is sent at most twice.
  auto conn = std::make_unique<TConnection>(Connect(host, port, timeout_ms, url), timeout_ms, url);
  if (tls) conn->StartTls(host, ca_file);
  TAnswer a = Exchange(*conn, request, url, max_bytes);
  if (a.Nothing) throw HttpError("No HTTP answer from " + url);
  if (keep_alive && a.KeepOpen) Pool().Put(key, std::move(conn));
  return std::move(a.Body);
}

}  // namespace core
