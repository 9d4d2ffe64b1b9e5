// TSessionStore: the HTTP sessions of the server. A session id is 128 random
// bits from OpenSSL (32 hexadecimal digits) sent in an HttpOnly,
// SameSite=Strict cookie (Secure under TLS); a session holds name=value
// pairs ("hasAut", "basket") and ends 10 hours after its last use. The store
// is bounded: when full, the least recently used session goes.
// Thread-safe (one mutex).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace server {

inline constexpr char kSessionCookie[] = "VOSTRELSID";

class TSessionStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TSessionStore(size_t max_sessions = 10000,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(36000000));

  // The id of a live session, touched; empty when id names none.
  std::string Find(const std::string& id);
  // A new session; its id.
  std::string Create();
  // Ends id (when live) and starts a new session with its values: used at
  // login, so an id known before the login is worth nothing after it.
  std::string Renew(const std::string& id);
  std::string Value(const std::string& id, const std::string& name);
  void SetValue(const std::string& id, const std::string& name, const std::string& value);
  size_t Count();
  // The Set-Cookie value for id.
  static std::string CookieFor(const std::string& id, bool secure);

 private:
  struct Session {
    Clock::time_point last;
    std::map<std::string, std::string> values;
  };
  void Expire(Clock::time_point now);  // mu_ held
  std::string NewId();
  std::mutex mu_;
  std::map<std::string, Session> sessions_;  // guarded by mu_
  size_t max_;
  std::chrono::milliseconds timeout_;
};

}  // namespace server
