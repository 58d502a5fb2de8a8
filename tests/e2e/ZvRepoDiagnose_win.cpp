// zvrepo's object manager commands as a person on a machine uses them:
// `config` shows the configuration in force and where it came from, `new`
// creates an object by class id and shows the trace behind a failure. Each
// case runs a copy of zvrepo in a folder of its own, so that a ZARVIK.CFG
// there is the one the program finds.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/E2eSupport.h"
#include "rtl/WideText.h"

namespace {

using namespace zv::e2e;
namespace fs = std::filesystem;

class ZvRepoDiagnose : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("zvt-zvrepo-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    for (const wchar_t* f : {L"zvrepo.exe", L"Error.TXT"})
      fs::copy_file(ProgramFolder() + f, FDir / f);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  struct TResult {
    long Code;
    std::string Out;
  };
  TResult Run(const std::wstring& args) const {
    TProcess p((FDir / "zvrepo.exe").wstring(), args, {}, TStdio::Piped);
    EXPECT_TRUE(p.Started());
    std::string out = p.ReadAll();
    std::string text; // without carriage returns
    for (char c : out)
      if (c != '\r') text += c;
    return {p.WaitExit(kEndTimeout), text};
  }
  std::string Dir() const { return zv::CP1250FromWide(FDir.wstring()) + "\\"; }

  fs::path FDir;
};

TEST_F(ZvRepoDiagnose, ConfigShowsTheFileInForceAndItsSettingsInTableOrder) {
  std::ofstream(FDir / "ZARVIK.CFG")
      << "[client]\r\nLocal=0\r\nServerName=appsrv\r\nRecvBufferSize=4096\r\n"
         "[SERVER]\r\nProviderType=1\r\nStorageFile=Data\\Main\r\nPort=9001\r\n";
  const TResult r = Run(L"config");
  EXPECT_EQ(r.Code, 0);
  const std::string expected = "Source: " + Dir() + "ZARVIK.CFG\n"
                               "[Client]\nLocal=0\nServerName=appsrv\nServerNotificationInterval=60\n"
                               "RecvBufferSize=4096\nSendBufferSize=32768\n"
                               "[Server]\nProviderType=1\nProviderEXE=" + Dir() + "ZvSvc10.exe\n"
                               "StorageDLL=" + Dir() + "ZvStg10.dll\nStorageFile=Data\\Main\n"
                               "CheckSingleInstance=1\nMaxOpenedUnusedConnections=-1\n"
                               "UnusedConnectionLifeTime=360\nMaxSocketBufferSize=65536\n"
                               "MinSocketBufferSize=65536\nClientInactivityTime=360\nPort=9001\n"
                               "SerializeServerPersistence=0\n"
                               "[Process]\nSwitches=\nProgramDir=" + Dir() + "\nIsProvider=0\n"
                               "StorageFilePath=" + Dir() + "Data\\Main\n";
  EXPECT_EQ(r.Out, expected);
}

TEST_F(ZvRepoDiagnose, ConfigWithoutAFileComesFromTheRegistryAndHonoursTheSwitches) {
  // No file here: the per-user registry (empty in the test prefix) and the
  // defaults; this process is then its own provider.
  TResult r = Run(L"config");
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("Source: registry HKEY_CURRENT_USER\\Software\\ORTEL a.s.\\Repository\n"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("\nLocal=1\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nProviderEXE=" + Dir() + "zvrepo.exe\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nIsProvider=1\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nStorageFilePath=" + Dir() + "Storage\n"), std::string::npos) << r.Out;

  // /SELFREMOTE: remote to this computer, and no longer the provider.
  r = Run(L"/SELFREMOTE config");
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("\nLocal=0\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nSwitches=/SELFREMOTE (counts)\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nIsProvider=0\n"), std::string::npos) << r.Out;

  // Both: /LOCAL is tested first and wins.
  r = Run(L"/selfremote config -local");
  EXPECT_NE(r.Out.find("\nLocal=1\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\nSwitches=/LOCAL (counts) /SELFREMOTE\n"), std::string::npos) << r.Out;
}

TEST_F(ZvRepoDiagnose, NewShowsTheErrorAndTheTraceBehindIt) {
  // No registration (no store in this folder at all): 1704, with the
  // descriptor's 1702 behind it in the trace list.
  const TResult r = Run(L"new {11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out.rfind("(1704) ", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\n  trace: (1702) "), std::string::npos) << r.Out;
}

TEST_F(ZvRepoDiagnose, BadIdsAreUsageErrorsNamingTheArgument) {
  const struct {
    const wchar_t* args;
    const char* message;
  } cases[] = {
      {L"new 12345", "zvrepo: not a class id: 12345\n"},
      {L"new {11111111-2222-3333-4444-55555555555}", "zvrepo: not a class id: {11111111-2222-3333-4444-55555555555}\n"},
      {L"new 0123456789ABCDEFGHIJKLMNOP", "zvrepo: not a class id: 0123456789ABCDEFGHIJKLMNOP\n"},
      {L"new {11111111-2222-3333-4444-555555555555} IUnknown", "zvrepo: not an interface id: IUnknown\n"},
      {L"config --repeat 2", "zvrepo: --repeat is for new\n"},
  };
  for (const auto& c : cases) {
    const TResult r = Run(c.args);
    EXPECT_EQ(r.Code, 2) << zv::CP1250FromWide(c.args);
    EXPECT_EQ(r.Out.rfind(c.message, 0), 0u) << r.Out;
  }
}

} // namespace
