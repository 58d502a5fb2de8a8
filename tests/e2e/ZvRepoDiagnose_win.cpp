// zvrepo's object manager commands as a person on a machine uses them:
// `config` shows the configuration in force and where it came from, `which`
// the class registration and the way a creation takes, `new` creates an
// object by class id and shows the trace behind a failure. Each
// case runs a copy of zvrepo in a folder of its own, so that a ZARVIK.CFG
// there is the one the program finds.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/E2eSupport.h"
#include "rtl/WideText.h"
#include "support/AppServerStandIn.h"

namespace {

using namespace zv::e2e;
namespace fs = std::filesystem;

class ZvRepoDiagnose : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("zvt-zvrepo-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    for (const wchar_t* f :
         {L"zvrepo.exe", L"Error.TXT", L"ZvStg10.dll", L"ZvTestLib.dll", L"ZvTestProxyLib.dll"})
      fs::copy_file(ProgramFolder() + f, FDir / f);
  }
  // A store of its own in the folder, for a program that is its own
  // provider, with the folder as the installation folder.
  void MakeStore() {
    std::ofstream(FDir / "ZARVIK.CFG") << "[Client]\r\nLocal=1\r\n[Server]\r\nStorageFile=Store\r\n";
    ASSERT_EQ(Run(L"install-path \"" + FDir.wstring() + L"\"").Code, 0);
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
         "[SERVER]\r\nProviderType=1\r\nStorageFile=Data\\Main\r\nPort=9001\r\n"
         "ProviderStartTimeout=12\r\n";
  const TResult r = Run(L"config");
  EXPECT_EQ(r.Code, 0);
  const std::string expected = "Source: " + Dir() + "ZARVIK.CFG\n"
                               "[Client]\nLocal=0\nServerName=appsrv\nServerNotificationInterval=60\n"
                               "RecvBufferSize=4096\nSendBufferSize=32768\nMaxMessageSize=67108864\n"
                               "ProxyDLL=" + Dir() + "ZvProxy.dll\n"
                               "[Server]\nProviderType=1\nProviderEXE=" + Dir() + "ZvSvc10.exe\n"
                               "StorageDLL=" + Dir() + "ZvStg10.dll\nStorageFile=Data\\Main\n"
                               "CheckSingleInstance=1\nMaxOpenedUnusedConnections=-1\n"
                               "UnusedConnectionLifeTime=360\nMaxSocketBufferSize=65536\n"
                               "MinSocketBufferSize=65536\nClientInactivityTime=360\nPort=9001\n"
                               "SerializeServerPersistence=0\nProviderStartTimeout=12\n"
                               "[Process]\nSwitches=\nProgramDir=" + Dir() + "\nIsProvider=0\n"
                               "StorageFilePath=" + Dir() + "Data\\Main.zvdb\n";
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
  EXPECT_NE(r.Out.find("\nStorageFilePath=" + Dir() + "Storage.zvdb\n"), std::string::npos) << r.Out;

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

constexpr const wchar_t* kTestClass = L"{5A0E7C31-2B64-4D1F-9E8A-6C3B1D0F7A21}";
constexpr const wchar_t* kOtherClass = L"{5A0E7C32-2B64-4D1F-9E8A-6C3B1D0F7A21}";

TEST_F(ZvRepoDiagnose, WhichAndNewForARegisteredClass) {
  MakeStore();
  ASSERT_EQ(Run(std::wstring(L"register ") + kTestClass + L" ZvTestLib.dll --internal").Code, 0);
  TResult r = Run(std::wstring(L"which ") + kTestClass);
  EXPECT_EQ(r.Code, 0);
  const std::size_t registration = r.Out.find("\nRegistration: root 3, key \\");
  ASSERT_NE(registration, std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.substr(r.Out.find('\n', registration + 1)),
            "\nInternal=1\nRemote=0\nPath=ZvTestLib.dll\nLibrary=" + Dir() +
                "ZvTestLib.dll\nWay: local library, present\n");
  // The packed form names the same class.
  const std::string packed = r.Out.substr(r.Out.find(' ', r.Out.find('}')) + 1, 26);
  EXPECT_EQ(Run(zv::WideFromCP1250("which " + packed)).Out, r.Out);

  r = Run(std::wstring(L"new ") + kTestClass + L" --repeat 3");
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(r.Out.rfind("created\n3 creations, ", 0), 0u) << r.Out;
}

TEST_F(ZvRepoDiagnose, WhichAndNewShowWhyACreationFails) {
  MakeStore();
  // No registration: 1704, with the class descriptor's 1702 behind it.
  TResult r = Run(std::wstring(L"which ") + kOtherClass);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("\nRegistration: none (root 3, key \\"), std::string::npos) << r.Out;
  r = Run(std::wstring(L"new ") + kOtherClass);
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out.rfind("(1704) ", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\n  trace: (1702) "), std::string::npos) << r.Out;

  // A registration whose library is not there: 1705, with 1701 naming it.
  ASSERT_EQ(Run(std::wstring(L"register ") + kOtherClass + L" Missing.dll --internal").Code, 0);
  r = Run(std::wstring(L"which ") + kOtherClass);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("\nLibrary=" + Dir() + "Missing.dll\nWay: local library, missing\n"), std::string::npos)
      << r.Out;
  r = Run(std::wstring(L"new ") + kOtherClass);
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out.rfind("(1705) ", 0), 0u) << r.Out;
  // The catalogue's Czech letters as UTF-8: the test reads a pipe, so zvrepo
  // has no console and writes what a Linux terminal behind Wine shows.
  EXPECT_EQ(r.Out.rfind(reinterpret_cast<const char*>(u8"(1705) Knihovna třídy objektu "), 0), 0u)
      << r.Out;
  EXPECT_NE(r.Out.find("\n  trace: (1701) "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(Dir() + "Missing.dll"), std::string::npos) << r.Out;
}

TEST_F(ZvRepoDiagnose, TheStorageClassNeedsNoRegistration) {
  MakeStore();
  const std::wstring storage = L"{6F6DC082-1FF4-11D1-8D57-B4B12E3D801B}";
  TResult r = Run(L"which " + storage);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("\nRegistration: none needed, served from StorageDLL\nLibrary=" + Dir() +
                       "ZvStg10.dll\nWay: local library, present\n"),
            std::string::npos)
      << r.Out;
  r = Run(L"new " + storage);
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(r.Out, "created\n");
}

TEST_F(ZvRepoDiagnose, ARemoteClassThroughItsProxyLibraryAgainstTheApplicationServer) {
  // The registrations a client's server holds: the class as remote, the
  // proxy library for the server's interface and for IUnknown.
  MakeStore();
  const std::wstring remoteClass = L"{5A0E7C33-2B64-4D1F-9E8A-6C3B1D0F7A21}";
  ASSERT_EQ(Run(L"register " + remoteClass + L" remote.dll --remote").Code, 0);
  for (const wchar_t* proxy : {L"{9BFD1E22-3963-11D5-A0BB-001060902721}",
                               L"{8058C821-39BA-11D5-A0BB-001060902721}"})
    ASSERT_EQ(Run(std::wstring(L"register ") + proxy + L" ZvTestProxyLib.dll").Code, 0);

  // A client of the stand-in server: it refuses the first object with an
  // error record, then creates.
  zv::test::TAppServerStandIn server({"id 42", "error Srv NoSuchClass 5", "id 44"}, {"result 0"});
  ASSERT_NE(server.Port, 0);
  std::ofstream(FDir / "ZARVIK.CFG") << "[Client]\r\nLocal=0\r\nServerName=127.0.0.1\r\n"
                                        "[Server]\r\nStorageFile=Store\r\nProviderType=2\r\nPort="
                                     << server.Port << "\r\n";
  TResult r = Run(L"--store Store which " + remoteClass);
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("\nRemote=1\nPath=remote.dll\nLibrary=" + Dir() + "remote.dll\n"
                       "Way: remote, application server 127.0.0.1 port " + std::to_string(server.Port) + "\n"),
            std::string::npos)
      << r.Out;

  r = Run(L"--store Store new " + remoteClass);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("(OLE=$80020009)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\n  trace: [Srv] NoSuchClass (code 5)\n"), std::string::npos) << r.Out;

  r = Run(L"--store Store new " + remoteClass);
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(r.Out, "created\n");
  // Each run: its connection, the server's object, Connect, the object.
  const std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[4], "connect 2");
  // The second run's Connect: a call (2) on the server's object 44, method 2.
  EXPECT_EQ(log[6].rfind("request 5 ", 0), 0u) << log[6];
  EXPECT_EQ(log[6].substr(22, 35), "02 00 00 00 2C 00 00 00 02 00 00 00") << log[6];

  // Without --store the client cannot even read the registration.
  r = Run(L"which " + remoteClass);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("\nRegistration: cannot be read: (1703) "), std::string::npos) << r.Out;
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
