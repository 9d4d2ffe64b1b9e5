// THttpServer: the server's HTTP/HTTPS listener over cpp-httplib, with the
// project's own request and response records so that nothing above it sees
// the library. The library parses requests and writes answers; the
// connections are ours: each runs on a thread of its own (a long search never
// keeps the liveness test or "exit" waiting behind a fixed pool), stays open
// for further requests (HTTP/1.1 keep-alive) until it has been idle for
// kIdleTimeout, and their number is bounded (see internal/connection_gate.h:
// over the bound the longest-idle connection makes room, or else the one
// slowest to send its request, and when there is neither the newcomer gets
// 503). A request must have come whole within a deadline after its first
// byte. The "Server" header is set on every answer, a body over
// kMaxBodyBytes gets 413, a body whose length is ambiguous (Content-Length
// with Transfer-Encoding) 400, and a Host that names none of the server's
// names 403.
//
// Handlers run on connection threads and must be thread-safe. Start and Stop
// are called by one controlling thread; Stop waits for the connection threads
// to end and must never be called from one of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server {

inline constexpr char kServerSoftware[] = "Zemlar/8.00.01";
// A form POST of 100 KB must pass; more than this is refused with 413.
inline constexpr size_t kMaxBodyBytes = 1 << 20;
// Connections served at once unless the settings say otherwise: above the
// 256 clients a busy installation sees, well below the threads and file
// descriptors a process may hold.
inline constexpr size_t kDefaultMaxConnections = 512;
// An open connection with no request for this long is closed: a browser
// loads a page and its files well within it, and an idle client does not
// keep its place (and thread) for longer.
inline constexpr std::chrono::seconds kIdleTimeout{5};
// A request's head and body must have come this long after its first byte
// unless the settings say otherwise: a client sending a byte every few
// seconds (each read within its own timeout) is cut off then.
inline constexpr std::chrono::seconds kDefaultRequestDeadline{20};

struct THttpRequest {
  std::string Method;
  std::string RemoteIP;
  std::string Target;    // path and query as received
  std::string Document;  // the path part of Target, percent-escapes kept
  std::string Query;     // the raw parameter text: the query, or a form body
  std::string Host;
  // The address of the socket's peer; RemoteIP is the client's address,
  // which differs from it only when the peer is a trusted proxy that says
  // whom it forwards (X-Forwarded-For).
  std::string PeerIP;
  // The request names a client it is forwarded for (X-Forwarded-For,
  // Forwarded or X-Real-IP): it came through a proxy, whatever its peer.
  bool Forwarded = false;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Header(const std::string& name) const;
  // The value of one cookie of the "Cookie" header; empty when absent.
  std::string Cookie(const std::string& name) const;
  // Why a browser sent this request for a page of another site, or empty:
  // its Origin (or, without one, its Referer) names another host than the
  // Host header, or is opaque ("null") or unreadable, or its
  // Sec-Fetch-Site says "cross-site" or "same-site". A request that carries
  // none of them (a program, an address typed by hand) is not refused.
  std::string OtherSite() const;
};

struct THttpResponse {
  int Status = 200;
  std::string ContentType = "text/xml";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  void SetHeader(const std::string& name, const std::string& value);
  // One more header of that name (Set-Cookie may come several times).
  void AddHeader(const std::string& name, const std::string& value) {
    Headers.emplace_back(name, value);
  }
  void Redirect(const std::string& location);
};

class THttpServer {
 public:
  using Handler = std::function<void(const THttpRequest&, THttpResponse&)>;

  // cert_file/key_file empty: plain HTTP; else HTTPS with these PEM files.
  THttpServer(const std::string& cert_file, const std::string& key_file);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // GET, POST and HEAD.
  void SetHandler(Handler h) { on_get_ = std::move(h); }
  // Every other method; the answer is 405 unless the handler sets another.
  void SetOtherHandler(Handler h) { on_other_ = std::move(h); }
  // Connection-level failures (an exception leaving a handler).
  void SetErrorLog(std::function<void(const std::string&)> log) { on_error_ = std::move(log); }

  // The bound on connections served at once (at least 1); before Start.
  void SetMaxConnections(size_t n) { max_connections_ = n < 1 ? 1 : n; }
  // The time a request may take to come whole; before Start.
  void SetRequestDeadline(std::chrono::milliseconds t) { request_deadline_ = t; }

  // The address to listen on (an IPv4 or IPv6 address; "0.0.0.0", every
  // interface, unless set); before Start.
  void SetListenAddress(const std::string& address) {
    listen_address_ = address.empty() ? "0.0.0.0" : address;
  }
  // The host names the server answers to besides "localhost" and addresses
  // ("*": any); a request whose Host header names another gets 403.
  void SetServerNames(const std::vector<std::string>& names);
  bool HostAllowed(const std::string& host) const;
  // The addresses of the proxies whose X-Forwarded-For is believed.
  void SetTrustedProxies(std::vector<std::string> addresses) {
    trusted_proxies_ = std::move(addresses);
  }
  // The client of a request from peer with that X-Forwarded-For value.
  std::string ClientAddress(const std::string& peer, const std::string& forwarded_for) const;

  // Binds the listening address and port and serves on a thread of its
  // own; false (with the reason in *error) when the port cannot be bound or
  // the TLS files are bad.
  bool Start(int port, std::string* error);
  // Stops listening, closes the idle connections and waits for the running
  // requests.
  void Stop();
  bool Running() const { return running_.load(); }
  int Port() const { return port_; }

  // True when a listening socket can be opened on port (all addresses).
  static bool CanBind(int port);

 private:
  class PerConnectionQueue;
  class TCore;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  size_t max_connections_ = kDefaultMaxConnections;
  std::chrono::milliseconds request_deadline_ = kDefaultRequestDeadline;
  std::string listen_address_ = "0.0.0.0";
  std::vector<std::string> server_names_{"localhost"};
  std::vector<std::string> trusted_proxies_;
  Handler on_get_, on_other_;
  std::function<void(const std::string&)> on_error_;
  std::thread listen_thread_;
  std::atomic<bool> running_{false};
  int port_ = 0;
};

}  // namespace server
