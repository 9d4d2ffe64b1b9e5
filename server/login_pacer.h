// TLoginPacer: paces the password checks of the login, per client address
// and in all. An address has one check running at a time, and after
// kFreeFailures wrong logins in a row each further attempt waits twice as
// long as the one before (1 s, 2 s, ... up to kMaxDelay) - a password
// guesser from one address gets a few tries a minute, a user who mistyped
// is not held up. At most max_running checks run at once over all
// addresses, so the hashing of a login flood keeps the other processors for
// the searches. A refused attempt is answered at once, without hashing.
//
// Addresses unseen for kForget are forgotten; the table holds at most
// kMaxAddresses (the longest unseen goes first). Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace server {

class TLoginPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kMaxDelay{64};
  static constexpr std::chrono::minutes kForget{15};
  static constexpr size_t kMaxAddresses = 65536;

  // max_running 0: half the processors, at least one.
  explicit TLoginPacer(int max_running = 0);

  // May a check for this address start now? When it may, the caller checks
  // and then calls End; when not, *retry_after tells in whole seconds (at
  // least 1) when to try again.
  bool Begin(const std::string& address, Clock::time_point now, int* retry_after);
  void End(const std::string& address, bool success, Clock::time_point now);
  int Running() const;

 private:
  struct TAddress {
    int failures = 0;
    bool running = false;
    Clock::time_point last;      // last attempt
    Clock::time_point next_try;  // no check before
  };
  void Forget(Clock::time_point now);  // mu_ held

  mutable std::mutex mu_;
  std::map<std::string, TAddress> addresses_;  // guarded by mu_
  int running_ = 0;                            // guarded by mu_
  int max_running_;
};

}  // namespace server
