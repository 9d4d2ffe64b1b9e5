/*
 * Decides whether a password check may start now, from per-address state and a count of running
 * checks that share one mutex. A caller that gets true from Begin does its check without the lock
 * and must call End, which frees the slot and sets the next delay.
 */
#include "server/login_pacer.h"

#include <algorithm>
#include <thread>

namespace server {

TLoginPacer::TLoginPacer(int max_running)
    : max_running_(max_running > 0
                       ? max_running
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2))) {}

void TLoginPacer::Forget(Clock::time_point now) {
  for (auto it = addresses_.begin(); it != addresses_.end();)
    it = !it->second.running && now - it->second.last > kForget ? addresses_.erase(it)
                                                                : std::next(it);
  // An address with a running check is not evicted, since End must find it to lower running_.
  while (addresses_.size() >= kMaxAddresses) {
    auto oldest = addresses_.end();
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it)
      if (!it->second.running &&
          (oldest == addresses_.end() || it->second.last < oldest->second.last))
        oldest = it;
    if (oldest == addresses_.end()) return;
    addresses_.erase(oldest);
  }
}

bool TLoginPacer::Begin(const std::string& address, Clock::time_point now, int* retry_after) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) {
    if (addresses_.size() >= kMaxAddresses) Forget(now);
    it = addresses_.emplace(address, TAddress{}).first;
    it->second.next_try = now;
  }
  TAddress& a = it->second;
  a.last = now;
  Clock::duration wait{0};
  if (now < a.next_try) wait = a.next_try - now;
  if (wait == Clock::duration{0} && !a.running && running_ < max_running_) {
    a.running = true;
    ++running_;
    return true;
  }
  if (retry_after) {
    // A refusal for a busy address or full slots has a zero wait and reports 1; 1.2 s is rounded
    // up to 2.
    const auto secs = std::chrono::ceil<std::chrono::seconds>(wait).count();
    *retry_after = static_cast<int>(std::max<decltype(secs)>(1, secs));
  }
  return false;
}

void TLoginPacer::End(const std::string& address, bool success, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = addresses_.find(address);
  // An End without a matching Begin changes nothing, so running_ cannot fall below zero.
  if (it == addresses_.end() || !it->second.running) return;
  TAddress& a = it->second;
  a.running = false;
  --running_;
  a.last = now;
  if (success) {
    a.failures = 0;
    a.next_try = now;
    return;
  }
  ++a.failures;
  if (a.failures >= kFreeFailures) {
    // The fifth failure gives step 0 and 1 s, the sixth 2 s, the eleventh and later 64 s.
    const int step = std::min(a.failures - kFreeFailures, 6);  // 1 s << 6 = kMaxDelay
    a.next_try = now + std::chrono::seconds(1LL << step);
  }
}

int TLoginPacer::Running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

}  // namespace server
