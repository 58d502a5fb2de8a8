// Two application servers (bin/zvappserver --pg) on one PostgreSQL database,
// a workstation's connection on each: what one writes the other reads, a key
// locked through one is refused through the other, and the locks of a server
// that is killed, or of a client that goes away, are released.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "SrvClasses.h"
#include "pg/PgTestDatabase.h"
#include "support/AppServerClient.h"
#include "support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using zv::TDOSlot;
using zv::test::IntValue;
using zv::test::StrValue;
using zv::test::TSrvClient;

// A server process on a free port over the database, logging to a file.
class PgServer {
public:
  PgServer(const std::string& conninfo, const std::string& base) : FBase(base) {
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zvappserver").string();
    std::vector<std::string> args = {program, "--pg", conninfo, "--port", "0", "--port-file", FBase + ".port",
                                     "--log", FBase + ".log", "--max-seconds", "600"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Pid = ::fork();
    if (Pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 600 && Port == 0; ++i) {
      std::ifstream in(FBase + ".port");
      std::string word;
      if (!(in >> word >> Port)) Port = 0;
      if (Port == 0) std::this_thread::sleep_for(50ms);
    }
  }
  ~PgServer() { Kill(); }
  void Kill() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = 0;
  }
  std::string Log() const {
    std::ifstream in(FBase + ".log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t Pid = 0;
  int Port = 0;

private:
  std::string FBase;
};

using Workstation = zv::test::TSrvSocketClient;

class TwoServers : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FDb.SkipReason().empty()) GTEST_SKIP() << FDb.SkipReason();
    // With trust authentication the password is not needed; it is there to
    // show that it reaches no log.
    const std::string conninfo = FDb.ConnInfo() + " password=Secret-5678";
    A = std::make_unique<PgServer>(conninfo, zv::ZvToSystemPath(FDir / "a"));
    B = std::make_unique<PgServer>(conninfo, zv::ZvToSystemPath(FDir / "b"));
    ASSERT_NE(A->Port, 0) << "server A did not start: " << A->Log();
    ASSERT_NE(B->Port, 0) << "server B did not start: " << B->Log();
  }
  // Polls a lock until it is granted or a generous deadline passes: a dead
  // holder's database session ends on the database's own time.
  static bool GrantedWithin(Workstation& w, std::int32_t locks, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!w->Lock(locks, name)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  zv::test::TPgTestDatabase FDb;
  zv::test::ScratchFolder FDir{"pgservers"};
  std::unique_ptr<PgServer> A, B;
};

TEST_F(TwoServers, WhatOneWritesTheOtherReads) {
  Workstation a(A->Port), b(B->Port);
  const std::int32_t sa = a->Storage(zv::CLSID_ZvComStorage), sb = b->Storage(zv::CLSID_ZvComStorage);
  ASSERT_TRUE(a->Write(sa, "\\Customers\\1", "Name;Credit", {StrValue("Nov\xC3\xA1k"), IntValue(500)}));
  EXPECT_EQ(b->Read(sb, "\\customers\\1", "Name;Credit"),
            (std::vector<TDOSlot>{StrValue("Nov\xC3\xA1k"), IntValue(500)}));
  ASSERT_TRUE(b->Write(sb, "\\Customers\\1", "Credit", {IntValue(700)}));
  EXPECT_EQ(a->Read(sa, "\\Customers\\1", "Credit"), std::vector<TDOSlot>{IntValue(700)});

  for (const PgServer* s : {A.get(), B.get()}) {
    const std::string log = s->Log();
    EXPECT_NE(log.find("store PostgreSQL database zvt_"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret-5678"), std::string::npos) << log;
  }
}

TEST_F(TwoServers, ALockTakenThroughOneIsRefusedThroughTheOtherUntilItsServerDies) {
  Workstation a(A->Port), b(B->Port);
  const std::int32_t la = a->New(zv::CLSID_ZvComLocks), lb = b->New(zv::CLSID_ZvComLocks);
  ASSERT_TRUE(a->Lock(la, "00001\\Customers\\1"));
  EXPECT_FALSE(b->Lock(lb, "00001\\CUSTOMERS\\1"));
  EXPECT_TRUE(b->Lock(lb, "00001\\Customers\\2"));
  A->Kill();
  EXPECT_TRUE(GrantedWithin(b, lb, "00001\\Customers\\1"));
}

TEST_F(TwoServers, AClientThatGoesAwayReleasesItsLocksOnEveryServer) {
  Workstation b(B->Port);
  const std::int32_t lb = b->New(zv::CLSID_ZvComLocks);
  {
    Workstation a(A->Port);
    const std::int32_t la = a->New(zv::CLSID_ZvComLocks);
    ASSERT_TRUE(a->Lock(la, "00001\\Key"));
    EXPECT_FALSE(b->Lock(lb, "00001\\Key"));
  } // a's connection ends; server A stays
  EXPECT_TRUE(GrantedWithin(b, lb, "00001\\Key"));
  Workstation again(A->Port);
  EXPECT_FALSE(again->Lock(again->New(zv::CLSID_ZvComLocks), "00001\\Key")) << "now b holds it";
}

} // namespace
