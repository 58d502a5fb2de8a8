// TThreadStringList and TZvThreadCollection used from several threads at
// once: no entry is lost or doubled. The native tree also builds these tests
// alone with ThreadSanitizer (target tsan_tests, not built by default).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "persist/uBaseObjects.h"
#include "persist/uContain.h"

namespace zv {
namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 500;

template <class F>
void RunThreads(F body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& th : threads) th.join();
}

TEST(PersistThreads, StringListAddsFromManyThreadsLoseNothing) {
  TThreadStringList list;
  std::atomic<int> passes{0};
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      if (i % 2) list.Add(std::to_string(t) + ":" + std::to_string(i));
      else list.AddObject(std::to_string(t) + ":" + std::to_string(i), &list);
      if (i % 100 == 0) {
        // A longer pass over the entries, with a nested bracket.
        TStringList& l = list.LockList();
        list.LockList();
        int n = 0;
        for (int k = 0; k < l.Count(); ++k) n += l[k].empty() ? 0 : 1;
        list.UnlockList();
        list.UnlockList();
        if (n > 0) ++passes;
      }
    }
  });
  TStringList& l = list.LockList();
  std::set<std::string> seen;
  for (int k = 0; k < l.Count(); ++k) seen.insert(l[k]);
  EXPECT_EQ(l.Count(), kThreads * kPerThread);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  list.UnlockList();
  EXPECT_GT(passes.load(), 0);
}

// A scoped lock spans a look-up and the add that follows it: threads adding
// the same names make each name once.
TEST(PersistThreads, StringListScopedLockSpansLookUpAndAdd) {
  constexpr int kNames = 100;
  TThreadStringList list;
  RunThreads([&](int) {
    for (int i = 0; i < kNames; ++i) {
      const TThreadStringList::TLocked l(list);
      if (l->IndexOf("n" + std::to_string(i)) < 0) l->Add("n" + std::to_string(i));
    }
  });
  EXPECT_EQ(TThreadStringList::TLocked(list)->Count(), kNames);
}

// The object manager's pattern: look up a key and create it when missing,
// holding the lock across both, from several threads for the same keys.
TEST(PersistThreads, LookUpOrCreateUnderTheCollectionLock) {
  constexpr int kKeys = 200;
  TZvThreadCollection cache(TZvCollectionClass::Of<TZvSortedCollection>());
  std::atomic<int> created{0};
  RunThreads([&](int t) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "K" + std::to_string((i * 7 + t * 13) % kKeys);
      TZvCollection& c = cache.Lock();
      if (!c.ItemByKey(key)) {
        TZvCollection& again = cache.Lock(); // re-entrant for the holder
        again.Add(new TZvBucket(TTypedValue::AnsiString(key)));
        cache.Unlock();
        ++created;
      }
      cache.Unlock();
    }
  });
  TZvThreadCollection::TLocked c(cache);
  EXPECT_EQ(c->GetCount(), kKeys);
  EXPECT_EQ(created.load(), kKeys);
  for (int i = 1; i < c->GetCount(); ++i)
    EXPECT_LT(ZvCompareKeys(c->GetBucket(i - 1)->GetKey(), c->GetBucket(i)->GetKey()), 0);
}

TEST(PersistThreads, ClearAndDestructionWaitForTheHolder) {
  auto cache = std::make_unique<TZvThreadCollection>(TZvCollectionClass::Of<TZvBasicCollection>());
  std::atomic<bool> inside{false};
  std::thread holder([&] {
    TZvCollection& c = cache->Lock();
    inside = true;
    for (int i = 0; i < 100; ++i) c.Add(new TZvBucket(TTypedValue::Integer(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cache->Unlock();
  });
  while (!inside) std::this_thread::yield();
  cache->Clear(); // waits for the holder, then empties the collection
  EXPECT_EQ(TZvThreadCollection::TLocked(*cache)->GetCount(), 0);
  holder.join();
  cache.reset();
}

} // namespace
} // namespace zv
