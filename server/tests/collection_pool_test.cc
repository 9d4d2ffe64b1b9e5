// The pool of collection objects with small stand-in objects: the first
// free object in index order, a returned object handed straight to the
// longest-waiting request, the reload rule of the pick, rebuilds outside the
// pool's lock, and requests woken by an unload.
#include "server/collection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace server {
namespace {

struct TFake {
  explicit TFake(std::string n) : name(std::move(n)) {}
  std::string name;
  std::atomic<int32_t> users{0};
  std::atomic<bool> reload{false};
  int32_t UserCount() const { return users.load(); }
  int32_t PlusUser() { return ++users; }
  int32_t MinusUser() { return --users; }
  bool NeedReloadIndex() const { return reload.load(); }
  void SetNeedReloadIndex(bool v) { reload = v; }
};

using Pool = TCollectionPool<TFake>;
using Ptr = Pool::Ptr;

std::vector<Ptr> Fakes(const std::vector<std::string>& names) {
  std::vector<Ptr> out;
  for (const auto& n : names) out.push_back(std::make_shared<TFake>(n));
  return out;
}

// A factory that numbers what it builds: "new1", "new2", ...
struct TBuilder {
  int built = 0;
  Pool::Factory Factory() {
    return [this] { return std::make_shared<TFake>("new" + std::to_string(++built)); };
  }
};

Ptr PickNoRebuild(Pool& pool) {
  return pool.Pick([]() -> Ptr { throw std::runtime_error("no rebuild expected"); }, nullptr);
}

// Waits (without a clock bound) until n picks have queued.
void WaitForWaits(const Pool& pool, int64_t n) {
  while (pool.Counts().Waits < n) std::this_thread::yield();
}

TEST(CollectionPool, FreeObjectsGoInIndexOrderWithoutWaiting) {
  Pool pool;
  EXPECT_EQ(nullptr, PickNoRebuild(pool));  // not loaded
  pool.Reset(Fakes({"a", "b", "c"}));
  Ptr a = PickNoRebuild(pool);
  Ptr b = PickNoRebuild(pool);
  EXPECT_EQ("a", a->name);
  EXPECT_EQ("b", b->name);
  pool.Return(a);
  EXPECT_EQ("a", PickNoRebuild(pool)->name);  // the first free again, not c
  EXPECT_EQ(3, pool.Counts().Picks);
  EXPECT_EQ(0, pool.Counts().Waits);
  EXPECT_EQ(1, b->UserCount());
}

TEST(CollectionPool, AReturnedObjectGoesToTheLongestWaitingRequest) {
  Pool pool;
  pool.Reset(Fakes({"a", "b"}));
  Ptr a = PickNoRebuild(pool);
  Ptr b = PickNoRebuild(pool);
  // Three requests queue one after the other.
  std::vector<std::future<Ptr>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::async(std::launch::async, [&pool] { return PickNoRebuild(pool); }));
    WaitForWaits(pool, i + 1);
  }
  // Each return ends exactly the oldest wait, with the object returned.
  pool.Return(b);
  Ptr first = waiting[0].get();
  EXPECT_EQ(b, first);
  EXPECT_EQ(1, b->UserCount());
  pool.Return(a);
  EXPECT_EQ(a, waiting[1].get());
  // A newcomer does not overtake the one still waiting: it queues too.
  auto late = std::async(std::launch::async, [&pool] { return PickNoRebuild(pool); });
  WaitForWaits(pool, 4);
  pool.Return(first);
  EXPECT_EQ(b, waiting[2].get());
  pool.Return(b);
  EXPECT_EQ(b, late.get());
  EXPECT_EQ(6, pool.Counts().Picks);
  EXPECT_EQ(4, pool.Counts().Waits);
}

TEST(CollectionPool, ManyThreadsShareFewObjects) {
  Pool pool;
  pool.Reset(Fakes({"a", "b", "c"}));
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Ptr p = PickNoRebuild(pool);
        ASSERT_TRUE(p);
        EXPECT_EQ(1, p->UserCount());  // one request per object
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
        pool.Return(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(16 * 200, pool.Counts().Picks);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(0, pool.At(i)->UserCount());
}

TEST(CollectionPool, ThePickRebuildsMarkedObjects) {
  Pool pool;
  pool.Reset(Fakes({"a", "b", "c", "d"}));
  TBuilder builder;
  std::vector<std::string> failures;
  auto failed = [&failures](const std::string& why) { failures.push_back(why); };
  // The object found is marked: it is rebuilt and the new one is taken.
  pool.At(0)->SetNeedReloadIndex(true);
  Ptr p = pool.Pick(builder.Factory(), failed);
  EXPECT_EQ("new1", p->name);
  EXPECT_EQ(p, pool.At(0));
  // Else the first later free marked object is rebuilt (one per pick) and
  // the object found is taken.
  pool.At(2)->SetNeedReloadIndex(true);
  pool.At(3)->SetNeedReloadIndex(true);
  Ptr q = pool.Pick(builder.Factory(), failed);
  EXPECT_EQ("b", q->name);
  EXPECT_EQ("new2", pool.At(2)->name);
  EXPECT_EQ(0, pool.At(2)->UserCount());
  EXPECT_EQ("d", pool.At(3)->name);
  // A failed rebuild: the old object serves on, unmarked, and it is told.
  Pool::Factory broken = []() -> Ptr { throw std::runtime_error("settings gone"); };
  Ptr r = pool.Pick(broken, failed);  // takes new2; rebuilding d fails
  EXPECT_EQ("new2", r->name);
  EXPECT_EQ("d", pool.At(3)->name);
  EXPECT_FALSE(pool.At(3)->NeedReloadIndex());
  EXPECT_EQ(0, pool.At(3)->UserCount());
  EXPECT_EQ(std::vector<std::string>{"settings gone"}, failures);
  EXPECT_EQ(2, builder.built);
}

TEST(CollectionPool, AWaitingRequestRebuildsTheMarkedObjectItIsGiven) {
  Pool pool;
  pool.Reset(Fakes({"a", "b"}));
  TBuilder builder;
  Ptr a = PickNoRebuild(pool);
  Ptr b = PickNoRebuild(pool);
  auto waiting =
      std::async(std::launch::async, [&] { return pool.Pick(builder.Factory(), nullptr); });
  WaitForWaits(pool, 1);
  EXPECT_TRUE(pool.MarkAllForReload());  // a reload while both are busy
  pool.Return(a);
  Ptr got = waiting.get();
  EXPECT_EQ("new1", got->name);
  EXPECT_EQ(got, pool.At(0));
  EXPECT_EQ(1, got->UserCount());
  pool.Return(b);
  EXPECT_EQ("new2", pool.Pick(builder.Factory(), nullptr)->name);  // b, marked, in its turn
  EXPECT_EQ(4, pool.Counts().Picks);
}

TEST(CollectionPool, ARebuildHoldsNoOtherRequest) {
  Pool pool;
  pool.Reset(Fakes({"a", "b"}));
  pool.At(0)->SetNeedReloadIndex(true);
  std::promise<void> started, finish;
  std::shared_future<void> go = finish.get_future().share();
  Pool::Factory slow = [&] {
    started.set_value();
    go.wait();
    return std::make_shared<TFake>("fresh");
  };
  auto rebuilding = std::async(std::launch::async, [&] { return pool.Pick(slow, nullptr); });
  started.get_future().wait();
  // While "a" is being rebuilt, another request takes and gives back "b".
  for (int i = 0; i < 3; ++i) {
    Ptr b = PickNoRebuild(pool);
    EXPECT_EQ("b", b->name);
    pool.Return(b);
  }
  finish.set_value();
  EXPECT_EQ("fresh", rebuilding.get()->name);
  EXPECT_EQ(0, pool.Counts().Waits);
}

TEST(CollectionPool, ReloadActionRebuildsTheFreeMarkedObjects) {
  Pool pool;
  pool.Reset(Fakes({"a", "b", "c"}));
  TBuilder builder;
  Ptr busy = PickNoRebuild(pool);  // a
  EXPECT_TRUE(pool.MarkAllForReload());
  pool.RebuildFree(Pool::kAll, builder.Factory());
  EXPECT_EQ("a", pool.At(0)->name);  // in use: rebuilt at its next pick
  EXPECT_EQ("new1", pool.At(1)->name);
  EXPECT_EQ("new2", pool.At(2)->name);
  // A failure goes to the caller; the entry keeps its object and mark.
  pool.At(2)->SetNeedReloadIndex(true);
  pool.Return(busy);
  pool.At(0)->SetNeedReloadIndex(false);
  EXPECT_THROW(pool.RebuildFree(Pool::kAll, []() -> Ptr { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ("new2", pool.At(2)->name);
  EXPECT_TRUE(pool.At(2)->NeedReloadIndex());
  EXPECT_EQ(0, pool.At(2)->UserCount());
  // One entry by its index, whether marked or not.
  pool.RebuildFree(0, builder.Factory());
  EXPECT_EQ("new3", pool.At(0)->name);
  pool.Clear();
  EXPECT_FALSE(pool.MarkAllForReload());
}

TEST(CollectionPool, AnUnloadWakesTheWaitingRequestsEmptyHanded) {
  Pool pool;
  pool.Reset(Fakes({"a"}));
  Ptr a = PickNoRebuild(pool);
  auto w1 = std::async(std::launch::async, [&pool] { return PickNoRebuild(pool); });
  WaitForWaits(pool, 1);
  auto w2 = std::async(std::launch::async, [&pool] { return PickNoRebuild(pool); });
  WaitForWaits(pool, 2);
  pool.Clear();
  EXPECT_EQ(nullptr, w1.get());
  EXPECT_EQ(nullptr, w2.get());
  // The object taken before lives on with its request and is given back
  // without harm; a new load serves new requests.
  pool.Return(a);
  EXPECT_EQ(0, a->UserCount());
  pool.Reset(Fakes({"x"}));
  EXPECT_EQ("x", PickNoRebuild(pool)->name);
}

TEST(CollectionPool, ALoadServesTheWaitingRequests) {
  Pool pool;
  pool.Reset(Fakes({"a"}));
  Ptr a = PickNoRebuild(pool);
  auto w = std::async(std::launch::async, [&pool] { return PickNoRebuild(pool); });
  WaitForWaits(pool, 1);
  pool.Reset(Fakes({"x", "y"}));  // a restart: new free objects
  EXPECT_EQ("x", w.get()->name);
  pool.Return(a);  // no longer in the pool: nobody gets it
  EXPECT_EQ("y", PickNoRebuild(pool)->name);
}

}  // namespace
}  // namespace server
