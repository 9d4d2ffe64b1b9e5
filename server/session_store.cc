/*
 * Keeps the sessions in one map under mu_, keyed by a random id. Create and Renew draw the new id
 * first, then lock, make room through Expire and insert, so the map stays within max_ when that is
 * at least 1. Find checks a session's age and restarts it, while Value and SetValue leave the age
 * alone.
 */
#include "server/session_store.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace server {

TSessionStore::TSessionStore(size_t max_sessions, std::chrono::milliseconds timeout)
    : max_(max_sessions), timeout_(timeout) {}

std::string TSessionStore::NewId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1)
    throw std::runtime_error("No random bytes for a session id");
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xAF becomes "af", and 16 bytes give 32 digits.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

void TSessionStore::Expire(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = now - it->second.last > timeout_ ? sessions_.erase(it) : std::next(it);
  // Frees one place for the caller's insert: with max_ 3 and 3 sessions, the one with the smallest
  // last goes. The empty test ends the loop when max_ is 0.
  while (sessions_.size() >= max_ && !sessions_.empty()) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second.last < oldest->second.last) oldest = it;
    sessions_.erase(oldest);
  }
}

std::string TSessionStore::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return {};
  const auto now = Clock::now();
  // A session idle for exactly timeout_ is still live.
  if (now - it->second.last > timeout_) {
    sessions_.erase(it);
    return {};
  }
  it->second.last = now;
  return id;
}

std::string TSessionStore::Create() {
  // Drawn before the lock, so a throw leaves the map unchanged.
  std::string id = NewId();
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = Clock::now();
  Expire(now);
  sessions_[id].last = now;
  return id;
}

std::string TSessionStore::Renew(const std::string& id) {
  std::string fresh = NewId();
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = Clock::now();
  std::map<std::string, std::string> values;
  if (auto it = sessions_.find(id); it != sessions_.end()) {
    values = std::move(it->second.values);
    // Erased before Expire so that its place counts as free; otherwise a full store would evict
    // another session.
    sessions_.erase(it);
  }
  Expire(now);
  Session& s = sessions_[fresh];
  s.last = now;
  s.values = std::move(values);
  return fresh;
}

std::string TSessionStore::Value(const std::string& id, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return {};
  auto v = it->second.values.find(name);
  return v == it->second.values.end() ? std::string() : v->second;
}

void TSessionStore::SetValue(const std::string& id, const std::string& name,
                             const std::string& value) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(id);
  // An unknown id is ignored, and no session is made for it.
  if (it != sessions_.end()) it->second.values[name] = value;
}

size_t TSessionStore::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return sessions_.size();
}

std::string TSessionStore::CookieFor(const std::string& id, bool secure) {
  return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
         (secure ? "; Secure" : "");
}

}  // namespace server
