// Workstations end to end: programs in folders that hold no store, whose
// ZARVIK.CFG makes them clients of an application server, reach the
// repository, its locks and the server's classes through ZvProxy.dll and the
// real server (the native zvappserver on loopback, on a store of its own).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/AppServerStandIn.h"

namespace {

using namespace zv::e2e;
namespace fs = std::filesystem;

// The server's built-in test class (tools/appserver).
const std::wstring kServerTestClass = L"{7C2E41B6-93D0-4F5A-B1E8-2D6A0C9F3E57}";
// A class that no server serves.
const std::wstring kUnservedClass = L"{5A0E7C39-2B64-4D1F-9E8A-6C3B1D0F7A21}";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Workstation : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("zvt-ws-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "server");
    FServer = std::make_unique<zv::test::TAppServerProcess>((FDir / "server" / "Store.zvdb").string());
    ASSERT_NE(FServer->Port, 0);
    for (const char* ws : {"ws1", "ws2"}) {
      fs::create_directories(FDir / ws);
      for (const wchar_t* f : {L"zvdescclient.exe", L"zvrepo.exe", L"ZvProxy.dll", L"Error.TXT"})
        fs::copy_file(ProgramFolder() + f, FDir / ws / f);
      std::ofstream(FDir / ws / "ZARVIK.CFG")
          << "[Client]\r\nLocal=0\r\nServerName=127.0.0.1\r\n[Server]\r\nProviderType=2\r\nPort="
          << FServer->Port << "\r\n";
    }
  }
  void TearDown() override {
    FServer.reset();
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Runs a program of a workstation's folder; its exit code and output.
  std::pair<long, std::string> Run(const char* ws, const wchar_t* program, const std::wstring& args) {
    TProcess p((FDir / ws / program).wstring(), args, {}, TStdio::Piped);
    if (!p.Started()) return {-1, "not started"};
    const std::string out = p.ReadAll();
    return {p.WaitExit(kEndTimeout), out};
  }

  // zvrepo on the server's store file itself, through the storage library,
  // once the server has ended.
  std::pair<long, std::string> Inspect(const std::wstring& args) {
    const fs::path dir = FDir / "inspect";
    if (!fs::exists(dir)) {
      fs::create_directories(dir);
      for (const wchar_t* f : {L"zvrepo.exe", L"ZvStg10.dll", L"Error.TXT"})
        fs::copy_file(ProgramFolder() + f, dir / f);
    }
    TProcess p((dir / L"zvrepo.exe").wstring(),
               L"--store \"" + (FDir / "server" / "Store.zvdb").wstring() + L"\" " + args, {},
               TStdio::Piped);
    const std::string out = p.ReadAll();
    return {p.WaitExit(kEndTimeout), out};
  }

  std::unique_ptr<TProcess> Session(const char* ws) {
    return std::make_unique<TProcess>((FDir / ws / L"zvdescclient.exe").wstring(), L"session",
                                      std::map<std::wstring, std::wstring>{}, TStdio::Piped);
  }

  fs::path FDir;
  std::unique_ptr<zv::test::TAppServerProcess> FServer;
};

TEST_F(Workstation, RepositoryCommandsGoThroughTheServer) {
  auto [code, out] = Run("ws1", L"zvrepo.exe", L"set 1 \\Shared Greeting string Ahoj");
  ASSERT_EQ(code, 0) << out;
  ASSERT_EQ(Run("ws1", L"zvrepo.exe", L"set 1 \\Shared\\Sub Count integer 7").first, 0);
  std::tie(code, out) = Run("ws2", L"zvrepo.exe", L"list 1");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "Greeting (string) = Ahoj") && Contains(out, "Count (integer) = 7")) << out;
  // Under emulation each program start costs about a minute: the rest is
  // the 64-bit pass's (the 32-bit unit tests cover the proxies in depth).
  if (kEmulated) return;
  std::tie(code, out) = Run("ws2", L"zvrepo.exe", L"delete 1 \\Shared\\Sub");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(Run("ws1", L"zvrepo.exe", L"get 1 \\Shared\\Sub Count").first, 1);

  // No workstation made a store of its own; the server's store holds it all.
  for (const char* ws : {"ws1", "ws2"})
    for (const auto& e : fs::directory_iterator(FDir / ws))
      EXPECT_NE(e.path().extension(), ".zvdb") << e.path();
  FServer->Stop();
  std::tie(code, out) = Inspect(L"get 1 \\Shared Greeting");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "Ahoj")) << out;
}

TEST_F(Workstation, ClassesOfTheServerAreCreatedFromTheWorkstationsConfiguration) {
  if (kEmulated) GTEST_SKIP() << "a program start costs about a minute under emulation; run in the 64-bit pass";
  ASSERT_EQ(Run("ws1", L"zvrepo.exe", L"register " + kServerTestClass + L" Served.dll --remote").first, 0);
  ASSERT_EQ(Run("ws1", L"zvrepo.exe", L"register " + kUnservedClass + L" Unserved.dll --remote").first, 0);
  auto [code, out] = Run("ws2", L"zvrepo.exe", L"new " + kServerTestClass);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "created")) << out;
  std::tie(code, out) = Run("ws2", L"zvrepo.exe", L"which " + kServerTestClass);
  EXPECT_TRUE(Contains(out, "Way: remote, application server 127.0.0.1 port")) << out;
  // The server's text names the class it does not serve.
  std::tie(code, out) = Run("ws2", L"zvrepo.exe", L"new " + kUnservedClass);
  EXPECT_EQ(code, 1) << out;
  EXPECT_TRUE(Contains(out, "5A0E7C39")) << out;
  // The proxies came from ZvProxy.dll, not from registrations.
  std::tie(code, out) = Run("ws2", L"zvrepo.exe", L"which {9BFD1E22-3963-11D5-A0BB-001060902721}");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "served from ProxyDLL")) << out;
}

TEST_F(Workstation, TwoWorkstationsUpdatingOneKeyAreSerialisedByItsLock) {
  auto a = Session("ws1");
  auto b = Session("ws2");
  ASSERT_EQ(a->Command("open 4 \\Account"), "opened");
  ASSERT_EQ(b->Command("open 4 \\Account"), "opened");
  EXPECT_EQ(a->Command("begin"), "begun");
  EXPECT_EQ(a->Command("set Amount 10"), "set");
  const std::string refused = b->Command("begin");
  EXPECT_EQ(refused.rfind("error 1804 ", 0), 0u) << refused;
  EXPECT_EQ(a->Command("end"), "ended");
  EXPECT_EQ(b->Command("begin"), "begun");
  EXPECT_EQ(b->Command("get Amount"), "value 10");
  EXPECT_EQ(b->Command("set Amount 20"), "set");
  EXPECT_EQ(b->Command("end"), "ended");
  EXPECT_EQ(a->Command("refresh"), "refreshed");
  EXPECT_EQ(a->Command("get Amount"), "value 20");

  // A stamp changed behind an update (here by a plain write, which takes no
  // lock) is recorded as 1803 and adopted; the update goes on.
  EXPECT_EQ(a->Command("begin"), "begun");
  EXPECT_EQ(a->Command("trace"), "trace none");
  ASSERT_EQ(Run("ws2", L"zvrepo.exe", L"set 4 \\Account TimeStamp string 00000000000000000000000001").first, 0);
  EXPECT_EQ(a->Command("refresh"), "refreshed");
  const std::string trace = a->Command("trace");
  EXPECT_TRUE(Contains(trace, "(1803)")) << trace;
  EXPECT_EQ(a->Command("end"), "ended");
  a->Command("quit");
  b->Command("quit");
}

TEST_F(Workstation, ServerThatEndsAndComesBackIsReachedAgain) {
  if (kEmulated) GTEST_SKIP() << "a program start costs about a minute under emulation; run in the 64-bit pass";
  auto a = Session("ws1");
  ASSERT_EQ(a->Command("open 4 \\Ledger"), "opened");
  ASSERT_EQ(a->Command("set Before 1"), "set");
  FServer->Stop();
  // The next call fails and names the server.
  const std::string failed = a->Command("set During 2");
  EXPECT_NE(failed, "set");
  const std::string why = a->Command("trace");
  EXPECT_TRUE(Contains(failed + why, "127.0.0.1 port " + std::to_string(FServer->Port)))
      << failed << " / " << why;
  ASSERT_TRUE(FServer->Start());
  // The call after the restart works, on a new connection.
  EXPECT_EQ(a->Command("set After 3"), "set");
  EXPECT_EQ(a->Command("refresh"), "refreshed");
  EXPECT_EQ(a->Command("get Before"), "value 1");
  EXPECT_EQ(a->Command("get After"), "value 3");
  a->Command("quit");
  FServer->Stop();
  // Every value whose call returned is in the store.
  const auto [code, out] = Inspect(L"list 4");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "Before (string) = 1") && Contains(out, "After (string) = 3")) << out;
}

} // namespace
