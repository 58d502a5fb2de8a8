// The lock table on PostgreSQL: locks that every application server on one
// database sees. Two TPgLocks objects stand for two servers; a child process
// stands for a server that is killed while its client holds a lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "PgLocks.h"
#include "pg/PgTestDatabase.h"

using namespace zvstg;

namespace {

class PgLocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FDb.SkipReason().empty()) GTEST_SKIP() << FDb.SkipReason();
    FServerA = std::make_unique<TPgLocks>(FDb.ConnInfo());
    FServerB = std::make_unique<TPgLocks>(FDb.ConnInfo());
  }
  // Tries until granted or a generous deadline passes: the database notices
  // a dead holder's connection on its own time.
  static bool TakenWithin(TPgLocks& locks, const char* name, TPgLocks::TOwner owner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!locks.TryLock(name, owner)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  zv::test::TPgTestDatabase FDb;
  std::unique_ptr<TPgLocks> FServerA, FServerB;
};

TEST_F(PgLocksTest, ALockHeldByOneClientIsRefusedToEveryOther) {
  auto& a = *FServerA;
  auto& b = *FServerB;
  ASSERT_TRUE(a.TryLock("00001\\Key", 1));
  EXPECT_FALSE(b.TryLock("00001\\Key", 1)) << "a client of another server";
  EXPECT_FALSE(b.TryLock("00001\\KEY", 2)) << "names fold";
  EXPECT_FALSE(a.TryLock("00001\\Key", 2)) << "another client of the same server";
  EXPECT_FALSE(a.TryLock("00001\\Key", 1)) << "the holder itself, a second time";
  EXPECT_TRUE(b.TryLock("00001\\Key2", 1)) << "another name";
  EXPECT_FALSE(a.Unlock("00001\\Key", 2)) << "not the holder";
  EXPECT_FALSE(b.Unlock("00001\\Key", 1)) << "the same owner number on another server";
  EXPECT_FALSE(b.TryLock("00001\\Key", 3));
  EXPECT_TRUE(a.Unlock("00001\\key", 1));
  EXPECT_TRUE(b.TryLock("00001\\Key", 3));
  EXPECT_FALSE(a.Unlock("00001\\key", 1)) << "twice";
  EXPECT_FALSE(a.Unlock("never taken", 9)) << "an owner the server never saw";
}

// Names map to rows, not to hashes: no two names share a lock.
TEST_F(PgLocksTest, DistinctNamesNeverShareALock) {
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(FServerA->TryLock("00001\\K" + std::to_string(i), 1)) << i;
  for (int i = 300; i < 600; ++i) ASSERT_TRUE(FServerB->TryLock("00001\\K" + std::to_string(i), 2)) << i;
  EXPECT_FALSE(FServerB->TryLock("00001\\K0", 2));
  EXPECT_FALSE(FServerA->TryLock("00001\\K599", 1));
}

TEST_F(PgLocksTest, AClientsLocksEndWithItsConnectionAndWithItsServer) {
  ASSERT_TRUE(FServerA->TryLock("L1", 7));
  ASSERT_TRUE(FServerA->TryLock("L2", 7));
  ASSERT_TRUE(FServerA->TryLock("L3", 8));
  FServerA->ReleaseAll(7);
  EXPECT_TRUE(FServerB->TryLock("L1", 1));
  EXPECT_TRUE(FServerB->TryLock("L2", 1));
  EXPECT_FALSE(FServerB->TryLock("L3", 1)) << "another client's lock stays";
  FServerA->ReleaseAll(7); // twice: nothing left to do
  FServerA.reset(); // the server ends
  EXPECT_TRUE(TakenWithin(*FServerB, "L3", 1));
}

TEST_F(PgLocksTest, ALockOfAKilledServerIsReleased) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The other server: takes the lock for its client, reports, waits.
    close(ready[0]);
    char taken = 'n';
    try {
      TPgLocks server(FDb.ConnInfo());
      if (server.TryLock("00001\\Held", 1)) taken = 'y';
      (void)!write(ready[1], &taken, 1);
      pause();
    } catch (...) {
      (void)!write(ready[1], &taken, 1);
    }
    _exit(0);
  }
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  EXPECT_EQ(taken, 'y');
  EXPECT_FALSE(FServerB->TryLock("00001\\Held", 1));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(TakenWithin(*FServerB, "00001\\Held", 1));
}

TEST_F(PgLocksTest, ManyClientsOfTwoServersTakeOneLockOnlyOnce) {
  constexpr int KClients = 8;
  std::vector<std::thread> threads;
  std::atomic<int> granted{0}, failed{0};
  for (int c = 0; c < KClients; ++c)
    threads.emplace_back([&, c] {
      try {
        auto& server = c % 2 ? *FServerA : *FServerB;
        if (server.TryLock("00001\\Contended", static_cast<TPgLocks::TOwner>(c))) ++granted;
      } catch (...) {
        ++failed;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(failed, 0);
}

} // namespace
