#include "server/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "core/cp1251.h"
#include "server/internal/connection_gate.h"
#include "server/internal/http_streams.h"

namespace server {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The host and port of an Origin or Referer value ("scheme://host[:port]/..."),
// lower-cased; empty when it names none.
std::string UrlHost(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t from = scheme + 3;
  const size_t end = url.find_first_of("/?#", from);
  return Lower(url.substr(from, end == std::string::npos ? end : end - from));
}

using Clock = std::chrono::steady_clock;

// A request that may leave unread bytes behind (a refused body, a broken
// request line) ends its connection: set by the handlers and the logger on
// the connection's own thread, read by its loop.
thread_local bool t_close_after = false;

// The connection whose request the thread is reading: its handler, once
// called, tells the gate that the request is read and lifts the stream's
// deadline.
struct TReadingRequest {
  internal::TConnectionGate* gate = nullptr;
  internal::TSocketStream* stream = nullptr;
  int fd = -1;
  void End() {
    if (gate == nullptr) return;
    gate->EndReading(fd);
    stream->ClearDeadline();
    gate = nullptr;
  }
};
thread_local TReadingRequest* t_reading = nullptr;

void RequestRead() {
  if (t_reading != nullptr) t_reading->End();
}

constexpr std::chrono::milliseconds kReadTimeout{5000};
constexpr std::chrono::milliseconds kWriteTimeout{30000};

// Requests on one connection before it is closed (clients open a new one).
constexpr size_t kMaxRequestsPerConnection = 1000;
constexpr char kRefusal[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Server: Zemlar/8.00.01\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 40\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Too many connections; try again later.\r\n";
static_assert(sizeof("Too many connections; try again later.\r\n") - 1 == 40);

// Closes the writing half and reads what the peer still sends until it
// closes too (or the time is up), so that the last answer is not lost to a
// reset that unread bytes would cause.
void Linger(int fd, std::chrono::milliseconds timeout, size_t max_bytes) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + timeout;
  char buf[16384];
  size_t read = 0;
  while (read < max_bytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n <= 0) return;
    read += static_cast<size_t>(n);
  }
}

}  // namespace

std::string THttpRequest::OtherSite() const {
  const std::string fetch_site = Lower(Header("Sec-Fetch-Site"));
  if (fetch_site == "cross-site" || fetch_site == "same-site")
    return "Sec-Fetch-Site: " + fetch_site;
  const std::string host = Lower(Header("Host"));
  for (const char* name : {"Origin", "Referer"}) {
    const std::string v = Header(name);
    if (v.empty()) continue;
    const std::string from = UrlHost(v);
    if (from.empty() || from != host) return std::string(name) + ": " + v;
    return {};
  }
  return {};
}

std::string THttpRequest::Header(const std::string& name) const {
  const std::string n = Lower(name);
  for (const auto& [k, v] : Headers)
    if (Lower(k) == n) return v;
  return {};
}

std::string THttpRequest::Cookie(const std::string& name) const {
  const std::string all = Header("Cookie");
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    const std::string item = core::Trim(all.substr(pos, end - pos));
    const size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

void THttpResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [k, v] : Headers)
    if (Lower(k) == Lower(name)) {
      v = value;
      return;
    }
  Headers.emplace_back(name, value);
}

void THttpResponse::Redirect(const std::string& location) {
  Status = 302;
  SetHeader("Location", location);
}

// Connection threads: a connection is handed to an idle thread when there
// is one, otherwise a new thread starts, so no request ever waits behind
// another; idle threads end after kIdleThreadSeconds. Reusing them spares the
// thread start of most connections. At most max_threads run (the gate bounds
// the connections served; this bounds the ones being refused as well); a
// connection beyond that waits for a thread. Shutdown waits until every
// thread has ended.
class THttpServer::PerConnectionQueue final : public httplib::TaskQueue {
 public:
  static constexpr int kIdleThreadSeconds = 30;
  // make_room: closes a connection so that its thread comes free (called
  // when no thread can be started for a newcomer).
  PerConnectionQueue(size_t max_threads, std::function<bool()> make_room)
      : max_threads_(max_threads), make_room_(std::move(make_room)) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (idle_ > tasks_.size() || threads_ >= max_threads_) {
      tasks_.push_back(std::move(fn));
      cv_.notify_one();
      const bool waits = idle_ < tasks_.size();
      lock.unlock();
      if (waits && make_room_) make_room_();
      return;
    }
    ++threads_;
    try {
      std::thread([this, first = std::move(fn)]() mutable { Work(std::move(first)); }).detach();
    } catch (...) {
      // No thread to be had now (the address space or the process's
      // threads are used up): the connection waits for a running one, and
      // an idle or slow connection is closed to free one, or the newcomer
      // would wait behind them for as long as they like.
      --threads_;
      tasks_.push_back(std::move(fn));
      lock.unlock();
      if (make_room_) make_room_();
    }
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    shutdown_ = true;
    cv_.notify_all();
    done_cv_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void Work(std::function<void()> fn) {
    for (;;) {
      try {
        fn();
      } catch (...) {
      }
      fn = nullptr;
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_;
      cv_.wait_for(lock, std::chrono::seconds(kIdleThreadSeconds),
                   [this] { return !tasks_.empty() || shutdown_; });
      --idle_;
      if (!tasks_.empty()) {
        fn = std::move(tasks_.front());
        tasks_.pop_front();
        continue;
      }
      if (--threads_ == 0) done_cv_.notify_all();
      return;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  size_t threads_ = 0;                       // guarded by mu_
  size_t idle_ = 0;                          // guarded by mu_
  bool shutdown_ = false;                    // guarded by mu_
  const size_t max_threads_;
  const std::function<bool()> make_room_;
};

// The library's server with our connections: the library reads each request
// and writes its answer (process_request) over our stream, on a connection
// the gate let in, for as long as the connection keeps sending requests.
class THttpServer::TCore final : public httplib::Server {
 public:
  // ctx: the TLS context (owned from here on), or none for plain HTTP.
  TCore(SSL_CTX* ctx, size_t max_connections, std::chrono::milliseconds request_deadline)
      : gate_(max_connections), ctx_(ctx), request_deadline_(request_deadline) {}
  ~TCore() override {
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  // Stops listening and ends the idle connections; the running requests end
  // on their own and the listening thread then returns.
  void StopServing() {
    stop();
    gate_.Stop();
  }
  bool MakeRoom() { return gate_.MakeRoom(); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    internal::SetNonBlocking(sock);
    // An answer goes out in two writes (head, body): without this the
    // second waits for the client's delayed acknowledgement (40 ms) on a
    // connection kept open.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    if (!gate_.Enter()) {
      Refuse(sock);
      ::close(sock);
      return false;
    }
    bool linger = false;
    const bool ok = Serve(sock, &linger);
    gate_.Leave();
    if (linger) Linger(sock, std::chrono::milliseconds(1000), 4 * kMaxBodyBytes);
    ::close(sock);
    return ok;
  }

  bool Serve(int sock, bool* linger) {
    internal::TSocketStream strm(sock, kReadTimeout, kWriteTimeout);
    if (ctx_ != nullptr && !strm.AcceptTls(ctx_)) return false;
    bool ok = true;
    for (size_t left = kMaxRequestsPerConnection; left > 0; --left) {
      if (!strm.HasBuffered() && !gate_.WaitForRequest(sock, kIdleTimeout)) break;
      bool closed = false;
      t_close_after = false;
      gate_.BeginReading(sock);
      strm.SetDeadline(Clock::now() + request_deadline_);
      TReadingRequest reading{&gate_, &strm, sock};
      t_reading = &reading;
      try {
        ok = process_request(strm, left == 1 || gate_.Stopping(), closed, nullptr);
      } catch (...) {
        reading.End();
        t_reading = nullptr;
        throw;
      }
      reading.End();
      t_reading = nullptr;
      if (t_close_after) *linger = true;
      if (!ok || closed || t_close_after) break;
    }
    if (ok) strm.EndTls();
    return ok;
  }

  // Over the bound with no idle connection to close: a plain connection
  // gets 503 at once, before its request is read; a TLS one is closed (no
  // answer can reach it before a handshake).
  void Refuse(int sock) {
    if (ctx_ != nullptr) return;
    char buf[4096];
    while (::recv(sock, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
    (void)!::send(sock, kRefusal, sizeof(kRefusal) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    Linger(sock, std::chrono::milliseconds(100), 64 * 1024);
  }

  internal::TConnectionGate gate_;
  SSL_CTX* ctx_;
  const std::chrono::milliseconds request_deadline_;
};

struct THttpServer::Impl {
  std::unique_ptr<TCore> server;
  bool tls = false;
  std::string cert, key;
};

THttpServer::THttpServer(const std::string& cert_file, const std::string& key_file)
    : impl_(new Impl) {
  impl_->tls = !cert_file.empty();
  impl_->cert = cert_file;
  impl_->key = key_file;
}

THttpServer::~THttpServer() { Stop(); }

namespace {

// A server context for the certificate (chain) and key files, with the TLS
// versions OpenSSL holds secure (1.2 and later); none when they cannot be used.
SSL_CTX* TlsContext(const std::string& cert, const std::string& key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// The content length a request declares; 0 without one, -1 when unreadable.
int64_t DeclaredLength(const httplib::Request& req) {
  const std::string v = req.get_header_value("Content-Length");
  if (v.empty()) return 0;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || n > (int64_t{1} << 40)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool Chunked(const httplib::Request& req) { return req.has_header("Transfer-Encoding"); }

// Why the end of a request's body is in doubt, or empty: a proxy in front
// that reads it another way than the library would hand the rest of it to
// us as a request of its own (request smuggling).
std::string AmbiguousBody(const httplib::Request& req) {
  const size_t te = req.get_header_value_count("Transfer-Encoding");
  const size_t cl = req.get_header_value_count("Content-Length");
  if (te > 0 && cl > 0) return "Content-Length and Transfer-Encoding together";
  if (te > 1 ||
      (te == 1 && Lower(core::Trim(req.get_header_value("Transfer-Encoding"))) != "chunked"))
    return "Transfer-Encoding other than chunked";
  for (size_t i = 1; i < cl; ++i)
    if (req.get_header_value("Content-Length", i) != req.get_header_value("Content-Length", 0))
      return "Content-Length given twice";
  return {};
}

// The host of a Host header value, lower-cased, without its port.
std::string HostName(const std::string& host) {
  std::string h = Lower(core::Trim(host));
  if (!h.empty() && h[0] == '[') {
    const size_t close = h.find(']');
    return close == std::string::npos ? h : h.substr(0, close + 1);
  }
  const size_t colon = h.find(':');
  return colon == std::string::npos ? h : h.substr(0, colon);
}

bool IsIpLiteral(const std::string& name) {
  in6_addr a6;
  in_addr a4;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &a6) == 1;
  return inet_pton(AF_INET, name.c_str(), &a4) == 1;
}

}  // namespace

bool THttpServer::Start(int port, std::string* error) {
  Stop();
  SSL_CTX* ctx = nullptr;
  if (impl_->tls) {
    ctx = TlsContext(impl_->cert, impl_->key);
    if (ctx == nullptr) {
      if (error)
        *error = "TLS certificate or key cannot be used: " + impl_->cert + ", " + impl_->key;
      return false;
    }
  }
  impl_->server = std::make_unique<TCore>(ctx, max_connections_, request_deadline_);
  TCore& s = *impl_->server;
  const size_t max_threads = 2 * max_connections_ + 64;
  s.new_task_queue = [max_threads, &s] {
    return new PerConnectionQueue(max_threads, [&s] { return s.MakeRoom(); });
  };
  // What the Keep-Alive header announces; the connection loop keeps to it.
  s.set_keep_alive_max_count(kMaxRequestsPerConnection);
  s.set_keep_alive_timeout(kIdleTimeout.count());
  s.set_payload_max_length(kMaxBodyBytes);
  // Answers the library makes itself for broken requests (400, 414, 413)
  // leave the rest of the request unread: the connection ends with them.
  s.set_logger([](const httplib::Request&, const httplib::Response& res) {
    if (res.status == 400 || res.status == 413 || res.status == 414) t_close_after = true;
  });

  auto convert = [this](const httplib::Request& req, const std::string& body) {
    THttpRequest r;
    r.Method = req.method;
    r.PeerIP = req.remote_addr;
    r.RemoteIP = ClientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"));
    r.Forwarded = req.has_header("X-Forwarded-For") || req.has_header("Forwarded") ||
                  req.has_header("X-Real-IP");
    r.Target = req.target;
    const size_t q = r.Target.find('?');
    r.Document = r.Target.substr(0, q);
    if (q != std::string::npos) r.Query = r.Target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.Headers.emplace_back(k, v);
    r.Host = r.Header("Host");
    // A form sent by POST carries its parameters in the body.
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      r.Query = body;
    return r;
  };
  auto reply = [](THttpResponse& out, httplib::Response& res) {
    res.status = out.Status;
    for (const auto& [k, v] : out.Headers) res.set_header(k, v);
    res.set_header("Server", kServerSoftware);
    if (!out.Body.empty() || out.Status == 200) {
      // The body moves into the library's answer rather than being copied:
      // a report answer runs to several MB of fresh memory.
      res.set_content("", 0, out.ContentType);
      res.body = std::move(out.Body);
    }
    if (t_close_after) res.set_header("Connection", "close");
  };
  auto refuse_body = [reply](int status, const char* text, httplib::Response& res) {
    THttpResponse out;
    out.Status = status;
    out.ContentType = "text/plain";
    out.Body = text;
    t_close_after = true;
    reply(out, res);
  };
  // A request refused before its handler: a body whose end is in doubt, or
  // a Host that names no name of this server (a page of another site whose
  // name was made to point here, DNS rebinding). True when refused.
  auto refuse_early = [this, refuse_body](const httplib::Request& req, httplib::Response& res) {
    if (const std::string why = AmbiguousBody(req); !why.empty()) {
      refuse_body(400, "Bad request: ambiguous body length", res);
      if (on_error_) on_error_("Refused a request from " + req.remote_addr + ": " + why);
      return true;
    }
    if (!HostAllowed(req.get_header_value("Host"))) {
      RequestRead();
      refuse_body(403, "Forbidden: this server does not answer to that host name", res);
      if (on_error_)
        on_error_("Refused a request from " + req.remote_addr +
                  " for host: " + req.get_header_value("Host").substr(0, 200));
      return true;
    }
    return false;
  };
  auto main_handler = [this, convert, reply, refuse_early](const httplib::Request& req,
                                                           httplib::Response& res) {
    if (refuse_early(req, res)) return;
    RequestRead();
    // The library leaves the body of a GET unread: the connection cannot
    // carry another request after it.
    if (DeclaredLength(req) != 0 || Chunked(req)) t_close_after = true;
    THttpResponse out;
    if (on_get_) on_get_(convert(req, req.body), out);
    reply(out, res);
  };
  // The library refuses form bodies over 8 KB on its plain handlers; read
  // through a content reader, a form is bounded by kMaxBodyBytes only. A
  // body over it is refused as its length announces, before it is read.
  auto post_handler = [this, convert, reply, refuse_body, refuse_early](
                          const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    if (refuse_early(req, res)) return;
    const int64_t length = DeclaredLength(req);
    if (length < 0) return refuse_body(400, "Bad Content-Length", res);
    if (static_cast<uint64_t>(length) > kMaxBodyBytes)
      return refuse_body(413, "Request body too large", res);
    std::string body;
    if (length > 0 || Chunked(req)) {
      bool over = false;
      const bool ok = reader([&body, &over](const char* data, size_t len) {
        if (body.size() + len > kMaxBodyBytes) {
          over = true;
          return false;
        }
        body.append(data, len);
        return true;
      });
      if (over) return refuse_body(413, "Request body too large", res);
      if (!ok) return refuse_body(400, "Bad request body", res);
    }
    RequestRead();
    THttpResponse out;
    if (on_get_) on_get_(convert(req, body), out);
    reply(out, res);
  };
  auto other_handler = [this, convert, reply, refuse_early](const httplib::Request& req,
                                                            httplib::Response& res) {
    if (refuse_early(req, res)) return;
    RequestRead();
    THttpResponse out;
    out.Status = 405;
    out.ContentType = "text/plain";
    if (on_other_) on_other_(convert(req, req.body), out);
    reply(out, res);
  };
  s.Get(".*", main_handler);
  s.Post(".*", post_handler);
  s.Put(".*", other_handler);
  s.Delete(".*", other_handler);
  s.Options(".*", other_handler);
  s.Patch(".*", other_handler);
  s.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        if (on_error_) on_error_("Error \"" + what + "\"; Class: exception; ");
        res.status = 500;
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("Server")) res.set_header("Server", kServerSoftware);
  });

  // The library listens with a backlog of 5: a burst of connections would
  // wait for SYN retries (1 s and more). The socket is taken as it is made
  // and given the system's full backlog once bound.
  int listen_fd = -1;
  s.set_socket_options([&listen_fd](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listen_fd = sock;
  });
  if (!s.bind_to_port(listen_address_.c_str(), port)) {
    if (error)
      *error = "Could not bind socket on port " + std::to_string(port) + " of " + listen_address_;
    impl_->server.reset();
    return false;
  }
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
  port_ = port;
  running_ = true;
  listen_thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
  // Serving only once the library's loop runs, so Stop() never races it.
  while (!impl_->server->is_running() && listen_thread_.joinable()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!running_) break;
  }
  return true;
}

void THttpServer::Stop() {
  if (!impl_->server) return;
  impl_->server->StopServing();
  if (listen_thread_.joinable()) listen_thread_.join();
  impl_->server.reset();
  running_ = false;
}

bool THttpServer::HostAllowed(const std::string& host) const {
  // A request without a Host (HTTP/1.0, a health check) names no site; an
  // address names no site either: a page of another site cannot make a
  // browser send it.
  const std::string name = HostName(host);
  if (name.empty() || IsIpLiteral(name)) return true;
  for (const std::string& allowed : server_names_)
    if (allowed == "*" || allowed == name) return true;
  return false;
}

void THttpServer::SetServerNames(const std::vector<std::string>& names) {
  // The loopback name always: no other site can own it.
  server_names_.assign(1, "localhost");
  for (const std::string& n : names)
    if (const std::string h = HostName(n); !h.empty()) server_names_.push_back(h);
}

std::string THttpServer::ClientAddress(const std::string& peer,
                                       const std::string& forwarded_for) const {
  auto trusted = [this](const std::string& ip) {
    return std::find(trusted_proxies_.begin(), trusted_proxies_.end(), ip) !=
           trusted_proxies_.end();
  };
  if (!trusted(peer) || core::Trim(forwarded_for).empty()) return peer;
  // Each proxy appends the address it got the request from: the last one
  // that is not a proxy of ours is the client; what comes before it is
  // the client's own word.
  std::vector<std::string> hops;
  size_t from = 0;
  for (;;) {
    const size_t comma = forwarded_for.find(',', from);
    hops.push_back(core::Trim(forwarded_for.substr(from, comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  std::string client = peer;
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    if (it->empty()) continue;
    client = *it;
    if (!trusted(client)) break;
  }
  return client;
}

bool THttpServer::CanBind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok =
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace server
