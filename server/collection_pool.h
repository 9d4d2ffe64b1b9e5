// TCollectionPool: the pool of collection objects that the requests share,
// one request per object at a time.
//
// A request takes the first free object in index order. When every object
// is busy it queues, and an object given back goes at once to the request
// that has queued longest: a wait ends the moment an object comes back (no
// polling), no request overtakes one that queued before it, and while a
// request waits no object of the pool is free. Objects marked for reload are
// rebuilt by the request that picks them: the object it takes when that one
// is marked, else at most one later free marked object per request. A
// rebuild runs outside the pool's lock with its entry held, so other requests
// take and give back objects meanwhile; rebuilds run one at a time.
//
// T provides UserCount(), PlusUser(), MinusUser(), NeedReloadIndex() and
// SetNeedReloadIndex(bool). Objects are shared: one that the pool lets go of
// (unload, restart, rebuild) lives on until its last request gives it back,
// and is freed outside the pool's lock. Thread-safe.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace server {

template <class T>
class TCollectionPool {
 public:
  using Ptr = std::shared_ptr<T>;
  // Builds one object anew; raises on failure.
  using Factory = std::function<Ptr()>;
  // Told why a rebuild during a pick failed (the old object serves on).
  using FailureLog = std::function<void(const std::string&)>;

  struct TCounts {
    int64_t Picks = 0;  // objects handed to requests
    int64_t Waits = 0;  // picks that found every object busy and queued
  };

  TCollectionPool() = default;
  TCollectionPool(const TCollectionPool&) = delete;
  TCollectionPool& operator=(const TCollectionPool&) = delete;

  // Puts objects in place of the pool's entries. Queued requests get the
  // free ones; an empty pool wakes them with no object.
  void Reset(std::vector<Ptr> objects) {
    std::vector<Ptr> old;
    std::lock_guard<std::mutex> lock(mu_);
    old.swap(slots_);
    slots_ = std::move(objects);
    if (slots_.empty()) {
      for (TWaiter* w : waiters_) Wake(w);
      waiters_.clear();
    } else {
      HandOver();
    }
  }
  void Clear() { Reset({}); }
  bool Empty() const {
    std::lock_guard<std::mutex> lock(mu_);
    return slots_.empty();
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return slots_.size();
  }
  // Entry i; nullptr when there is none.
  Ptr At(size_t i) const {
    std::lock_guard<std::mutex> lock(mu_);
    return i < slots_.size() ? slots_[i] : nullptr;
  }
  TCounts Counts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return counts_;
  }

  // Takes an object for one request, waiting while none is free; nullptr
  // when the pool is empty or is emptied while the request waits. Give it
  // back with Return.
  Ptr Pick(const Factory& rebuild, const FailureLog& failed) {
    std::unique_lock<std::mutex> lock(mu_);
    if (slots_.empty()) return nullptr;
    size_t i = waiters_.empty() ? FirstFree(0, false) : kNone;
    Ptr obj;
    if (i != kNone) {
      obj = slots_[i];
      obj->PlusUser();
      ++counts_.Picks;
    } else {
      ++counts_.Waits;
      TWaiter w;
      waiters_.push_back(&w);
      lock.unlock();
      {
        // The object comes with the wake-up: no turn on the pool's lock.
        std::unique_lock<std::mutex> mine(w.mu);
        w.cv.wait(mine, [&w] { return w.done; });
      }
      if (!w.obj) return nullptr;
      obj = std::move(w.obj);
      i = w.index;
    }
    if (obj->NeedReloadIndex()) {
      if (lock.owns_lock()) lock.unlock();
      return Rebuild(i, obj, rebuild, failed, true);
    }
    if (!lock.owns_lock()) {
      if (!marked_.load()) return obj;
      lock.lock();
    }
    const size_t k = FirstFree(i + 1, true);
    if (k == kNone) {
      if (std::none_of(slots_.begin(), slots_.end(),
                       [](const Ptr& p) { return p->NeedReloadIndex(); }))
        marked_ = false;
      return obj;
    }
    Ptr other = slots_[k];
    other->PlusUser();
    lock.unlock();
    Rebuild(k, std::move(other), rebuild, failed, false);
    return obj;
  }

  // Gives back an object taken by Pick (one that has left the pool too).
  void Return(Ptr obj) {
    if (!obj) return;
    std::lock_guard<std::mutex> lock(mu_);
    Release(obj);
  }

  // Marks every object for reload; false when the pool is empty.
  bool MarkAllForReload() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Ptr& p : slots_) p->SetNeedReloadIndex(true);
    marked_ = !slots_.empty();
    return !slots_.empty();
  }

  // Rebuilds at once entry i when it is free, or every free marked entry
  // (i = kAll). The first failure goes to the caller; that entry keeps its
  // old object and its mark.
  static constexpr size_t kAll = static_cast<size_t>(-1);
  void RebuildFree(size_t i, const Factory& rebuild) {
    for (size_t k = i == kAll ? 0 : i;; ++k) {
      Ptr old;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (k >= slots_.size() || (i != kAll && k != i)) return;
        if (slots_[k]->UserCount() != 0 || (i == kAll && !slots_[k]->NeedReloadIndex())) continue;
        old = slots_[k];
        old->PlusUser();
      }
      Ptr fresh;
      try {
        std::lock_guard<std::mutex> one(rebuild_mu_);
        fresh = rebuild();
      } catch (...) {
        std::lock_guard<std::mutex> lock(mu_);
        Release(old);
        throw;
      }
      Put(k, old, std::move(fresh), false);
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // A queued request; lives on its own stack while it waits. obj and index
  // are set under mu_ before done; done under the waiter's own mu, which
  // the request takes again before it leaves (so never before Wake is over).
  struct TWaiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;  // guarded by mu; set with obj (none: the pool was emptied)
    Ptr obj;
    size_t index = 0;
  };

  static void Wake(TWaiter* w) {
    std::lock_guard<std::mutex> lock(w->mu);
    w->done = true;
    w->cv.notify_one();
  }

  // The first free entry from `from` on (marked ones only when asked); mu_ held.
  size_t FirstFree(size_t from, bool marked) const {
    for (size_t i = from; i < slots_.size(); ++i)
      if (slots_[i]->UserCount() == 0 && (!marked || slots_[i]->NeedReloadIndex())) return i;
    return kNone;
  }

  // Free objects to the longest-queued requests; mu_ held.
  void HandOver() {
    while (!waiters_.empty()) {
      const size_t i = FirstFree(0, false);
      if (i == kNone) return;
      TWaiter* w = waiters_.front();
      waiters_.pop_front();
      w->obj = slots_[i];
      w->obj->PlusUser();
      w->index = i;
      ++counts_.Picks;
      Wake(w);
    }
  }

  // mu_ held.
  void Release(const Ptr& obj) {
    if (obj->UserCount() > 0) obj->MinusUser();
    HandOver();
  }

  // Builds entry i anew while this request holds its object `old`. keep:
  // the request goes on with the new object (or with the old one when the
  // build failed); otherwise the entry is given back.
  Ptr Rebuild(size_t i, Ptr old, const Factory& rebuild, const FailureLog& failed, bool keep) {
    Ptr fresh;
    try {
      std::lock_guard<std::mutex> one(rebuild_mu_);
      fresh = rebuild();
    } catch (const std::exception& e) {
      old->SetNeedReloadIndex(false);  // one failure is logged, not retried per request
      if (failed) failed(e.what());
    } catch (...) {
      old->SetNeedReloadIndex(false);
      if (failed) failed("unknown error");
    }
    return Put(i, std::move(old), std::move(fresh), keep);
  }

  // Puts fresh into entry i in place of old (unless the entry has changed
  // meanwhile) and lets go of the request's hold on old; the object the
  // request keeps, when keep. Objects are freed after the lock is left.
  Ptr Put(size_t i, Ptr old, Ptr fresh, bool keep) {
    std::lock_guard<std::mutex> lock(mu_);
    if (fresh && i < slots_.size() && slots_[i] == old) {
      slots_[i] = fresh;
      old->MinusUser();
      if (keep) {
        fresh->PlusUser();
        return fresh;
      }
      HandOver();
      return nullptr;
    }
    if (keep) return old;
    Release(old);
    return nullptr;
  }

  mutable std::mutex mu_;
  std::vector<Ptr> slots_;        // guarded by mu_
  std::deque<TWaiter*> waiters_;  // guarded by mu_; the longest-queued first
  TCounts counts_;                // guarded by mu_
  // Set when objects are marked for reload (MarkAllForReload), cleared by a
  // pick that finds none marked: a woken request looks for a later marked
  // object under mu_ only while it is set.
  std::atomic<bool> marked_{false};
  std::mutex rebuild_mu_;  // one rebuild at a time
};

}  // namespace server
