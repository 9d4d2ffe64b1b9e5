// THttpServer: the server's HTTP/HTTPS listener over cpp-httplib, with the
// project's own request and response records so that nothing above it sees
// the library. The library parses requests and writes answers; the
// connections are ours: each runs on a thread of its own (a long search never
// keeps the liveness test or "exit" waiting behind a fixed pool), stays open
// for further requests (HTTP/1.1 keep-alive) until it has been idle for
// kIdleTimeout, and their number is bounded (see internal/connection_gate.h:
// over the bound the longest-idle connection makes room, and when none is
// idle the newcomer gets 503). The "Server" header is set on every answer,
// and a body over kMaxBodyBytes gets 413.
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

struct THttpRequest {
  std::string Method;
  std::string RemoteIP;
  std::string Target;    // path and query as received
  std::string Document;  // the path part of Target, percent-escapes kept
  std::string Query;     // the raw parameter text: the query, or a form body
  std::string Host;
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

  // Binds 0.0.0.0:port and serves on a thread of its own; false (with the
  // reason in *error) when the port cannot be bound or TLS files are bad.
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
  Handler on_get_, on_other_;
  std::function<void(const std::string&)> on_error_;
  std::thread listen_thread_;
  std::atomic<bool> running_{false};
  int port_ = 0;
};

}  // namespace server
