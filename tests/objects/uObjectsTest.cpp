// The object manager's configuration from file, registry and switches, the
// provider decision, the Czech stay-open phrase and the local-name test.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/uDebug.h"
#include "diag/uDebugPacket.h"
#include "host/Paths.h"
#include "objects/ObjectsFixture.h"
#include "objects/uObjects.h"

namespace zv {
namespace {

// The file form with both sections: the Server section's Port=9100 wins over the Client section's
// Port=1 and over the registry's Server\Port=1, as the "file with both sections" case checks.
const char kBothSections[] = "[Client]\r\nLocal=0\r\nServerName=FARAWAY\r\nPort=1\r\n"
                             "[Server]\r\nPort=9100\r\nStorageFile=Data\r\n";

// Each case reads settings from a fresh folder and a fake environment, so no config file or
// registry value leaks between cases. The cases show the precedence: a config file counts only
// with both sections, the registry fills in otherwise, and the switches come last.
TEST(ManagerConfig, FileRegistryAndSwitches) {
  struct Case {
    const char* name;
    // With nullptr no config file is written, so only the registry and the switches decide.
    const char* file; // nullptr: no "ZARVIK.CFG"
    std::map<std::string, std::string> registry;
    std::vector<std::string> switches;
    bool local;
    const char* serverName;
    bool isProvider;
    int port;
    const char* storageFile;
    // "*" stands for env.Program itself. In the cases, IsProvider is true wherever the provider
    // resolves to the program.
    const char* providerExe; // relative to ProgramDir; "*" the program itself
    const char* storageDll;  // relative to ProgramDir
  };
  // In "SELFREMOTE over Local=1" the registry's ServerName FARAWAY is not taken: the result is
  // remote with the default ZVHOST. In "LOCAL beats REMOTE", /LOCAL wins although it comes after
  // /REMOTE.
  const Case cases[] = {
      {"neither file nor registry", nullptr, {}, {}, true, "ZVHOST", true, 8090, "Storage", "*",
       "ZvStg10.dll"},
      {"file with both sections", kBothSections, {{"Server\\Port", "1"}}, {}, false, "FARAWAY",
       false, 9100, "Data", "ZvProv10.exe", "ZvStg10.dll"},
      {"section names without case", "[CLIENT]\nLocal=0\n[server]\nPort=9200\n", {}, {}, false,
       "ZVHOST", false, 9200, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
      {"file with only a Client section is ignored", "[Client]\nLocal=0\nServerName=X\n",
       {{"Client\\Local", "0"}, {"Client\\ServerName", "REGSRV"}, {"Server\\Port", "8100"}},
       {}, false, "REGSRV", false, 8100, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
      {"registry integer that is no integer", nullptr,
       {{"Client\\Local", "0"}, {"Server\\Port", "eighty"}, {"Server\\StorageFile", "   "}},
       {}, false, "ZVHOST", false, 8090, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
      {"provider type 7", nullptr, {{"Client\\Local", "0"}, {"Server\\ProviderType", "7"}}, {},
       false, "ZVHOST", false, 8090, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
      {"provider type 1", nullptr, {{"Client\\Local", "0"}, {"Server\\ProviderType", "1"}}, {},
       false, "ZVHOST", false, 8090, "Storage", "ZvSvc10.exe", "ZvStg10.dll"},
      {"relative provider and storage names", nullptr,
       {{"Client\\Local", "0"},
        {"Server\\ProviderEXE", "bin\\Prov.exe"},
        {"Server\\StorageDLL", "lib\\Stg.dll"}},
       {}, false, "ZVHOST", false, 8090, "Storage", "bin\\Prov.exe", "lib\\Stg.dll"},
      {"SELFREMOTE over Local=1", nullptr,
       {{"Client\\Local", "1"}, {"Client\\ServerName", "FARAWAY"}}, {"/SELFREMOTE"}, false,
       "ZVHOST", false, 8090, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
      {"SELFREMOTE with the program as provider", nullptr,
       {{"Client\\Local", "1"}, {"Server\\ProviderEXE", "PROG.EXE"}}, {"-selfremote"}, false,
       "ZVHOST", true, 8090, "Storage", "PROG.EXE", "ZvStg10.dll"},
      {"LOCAL beats REMOTE", nullptr, {{"Client\\Local", "0"}}, {"/REMOTE", "/LOCAL"}, true,
       "ZVHOST", true, 8090, "Storage", "*", "ZvStg10.dll"},
      {"REMOTE over Local=1", nullptr, {{"Client\\Local", "1"}}, {"/remote"}, false, "ZVHOST",
       false, 8090, "Storage", "ZvProv10.exe", "ZvStg10.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder folder("cfg");
    test::TFakeManagerEnvironment env;
    env.Program = folder / "prog.exe";
    // The name is written in capitals, as the reader looks for it.
    if (c.file) folder.File("ZARVIK.CFG", c.file);
    env.Registry = c.registry;
    // The switches are appended after whatever the fake environment already holds in Params.
    env.Params.insert(env.Params.end(), c.switches.begin(), c.switches.end());

    const TZvManagerSettings s = ZvReadManagerSettings(env);
    const std::string dir = folder.Path() + "\\";
    // ProgramDir is the program's folder with a trailing backslash; relative names below are made
    // full against it.
    EXPECT_EQ(s.ProgramDir, dir);
    EXPECT_EQ(s.Local, c.local);
    EXPECT_EQ(s.ServerName, c.serverName);
    EXPECT_EQ(s.IsProvider, c.isProvider);
    EXPECT_EQ(s.Port, c.port);
    EXPECT_EQ(s.StorageFile, c.storageFile);
    // A relative name such as "bin\\Prov.exe" is expected as ZvGetFullPath against ProgramDir, not
    // as written.
    EXPECT_EQ(s.ProviderEXE, std::string(c.providerExe) == "*"
                                 ? env.Program
                                 : ZvGetFullPath(c.providerExe, dir));
    EXPECT_EQ(s.StorageDLL, ZvGetFullPath(c.storageDll, dir));
  }
}

// No file and no registry values: every kept setting keeps its default, and FromFile stays false.
TEST(ManagerConfig, DefaultsOfTheKeptSettings) {
  test::ScratchFolder folder("cfg");
  test::TFakeManagerEnvironment env;
  env.Program = folder / "prog.exe";
  const TZvManagerSettings s = ZvReadManagerSettings(env);
  EXPECT_EQ(s.ServerNotificationInterval, 60);
  EXPECT_EQ(s.RecvBufferSize, 32768);
  EXPECT_EQ(s.SendBufferSize, 32768);
  // 64 << 20 is 67108864 bytes.
  EXPECT_EQ(s.MaxMessageSize, 64 << 20);
  EXPECT_EQ(s.ProviderType, 0);
  EXPECT_TRUE(s.CheckSingleInstance);
  EXPECT_EQ(s.MaxOpenedUnusedConnections, -1);
  EXPECT_EQ(s.UnusedConnectionLifeTime, 360);
  EXPECT_EQ(s.MaxSocketBufferSize, 65536);
  EXPECT_EQ(s.MinSocketBufferSize, 65536);
  EXPECT_EQ(s.ClientInactivityTime, 360);
  EXPECT_EQ(s.SerializeServerPersistence, 0);
  EXPECT_EQ(s.ProviderStartTimeout, 30);
  EXPECT_FALSE(s.FromFile);
}

// The provider wait is in seconds; nothing below one second is a wait.
TEST(ManagerConfig, ProviderStartTimeoutBelowOneSecondIsTheDefault) {
  // "0", "-3" and the non-number "x" all fall back to the 30-second default, while "1" is kept as
  // a one-second wait.
  const struct {
    const char* value;
    std::int32_t seconds;
  } cases[] = {{"5", 5}, {"1", 1}, {"0", 30}, {"-3", 30}, {"x", 30}};
  for (const auto& c : cases) {
    test::ScratchFolder folder("cfg");
    test::TFakeManagerEnvironment env;
    env.Program = folder / "prog.exe";
    env.Registry["Server\\ProviderStartTimeout"] = c.value;
    EXPECT_EQ(ZvReadManagerSettings(env).ProviderStartTimeout, c.seconds) << c.value;
  }
}

TEST(ManagerConfig, DefaultProviderNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "ZvProv10.exe"}, {1, "ZvSvc10.exe"}, {2, "KT7Srv10"},
               {3, "KT7SrvX10"},    {7, "ZvProv10.exe"}, {-1, "ZvProv10.exe"}};
  // Unknown types such as 7 and -1 get type 0's name.
  for (const auto& c : cases) EXPECT_EQ(iGetDefaultProviderName(c.type), c.name) << c.type;
  // DefaultString gives the default only for an empty text; a single space is kept as it is.
  EXPECT_EQ(DefaultString("", "d"), "d");
  EXPECT_EQ(DefaultString(" ", "d"), " ");
}

// The Czech form follows the whole count: 1 is singular, 2 to 4 take the "y" form, and 0, 5 and 21
// take the genitive plural. So 21 does not follow its last digit 1. The largest 32-bit count
// checks that it prints unsigned.
TEST(StayOpenMessage, ChoosesTheFormByTheWholeNumber) {
  const struct {
    std::uint32_t count;
    const char* text;
  } cases[] = {
      {0, "dosud otevřeno 0 objektů"},  {1, "dosud otevřen 1 objekt"},
      {2, "dosud otevřeny 2 objekty"},  {4, "dosud otevřeny 4 objekty"},
      {5, "dosud otevřeno 5 objektů"},  {21, "dosud otevřeno 21 objektů"},
      {4294967295u, "dosud otevřeno 4294967295 objektů"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZvStayOpenMessage(c.count), c.text) << c.count;
}

TEST(LocalComputerName, NamesThatMeanThisComputer) {
  const std::string self = ZvLocalComputerName();
  ASSERT_FALSE(self.empty());
  // The localhost names match without case, and the loopback address counts as well.
  for (const char* name : {"localhost", "LOCALHOST", "LocalHost", "127.0.0.1"})
    EXPECT_TRUE(ZvIsLocalComputerName(name)) << name;
  EXPECT_TRUE(ZvIsLocalComputerName(self));
  // An empty name and a name with trailing characters after the loopback address are not this
  // computer.
  for (const char* name : {"", "no-such-host.invalid", "10.255.255.254", "127.0.0.1x"})
    EXPECT_FALSE(ZvIsLocalComputerName(name)) << name;
}

// Step 2: an address counts when this computer's name resolves to it; a
// failing look-up counts as not this computer.
TEST(LocalComputerName, AnAddressOfThisComputer) {
  // The look-up of a computer "HOST" at 10.1.2.3: numeric texts are
  // addresses as they stand, HOST resolves, anything else does not.
  const TZvResolveAddress lookup = [](std::string_view name, bool resolve) -> std::string {
    // Numeric texts come back unchanged whether or not resolve is asked, as an address lookup
    // would.
    if (name == "10.1.2.3" || name == "10.1.2.4") return std::string(name);
    if (resolve && name == "HOST") return "10.1.2.3";
    return "";
  };
  const TZvResolveAddress failing = [](std::string_view, bool) -> std::string {
    throw std::runtime_error("socket layer");
  };
  const struct {
    const char* name;
    const char* computer;
    TZvResolveAddress resolve;
    bool local;
  } cases[] = {
      {"10.1.2.3", "HOST", lookup, true},
      {"10.1.2.4", "HOST", lookup, false},    // another computer's address
      {"10.1.2.3", "NONAME", lookup, false},  // this computer's name does not resolve
      {"OTHER", "HOST", lookup, false},       // a name that is no address
      {"10.1.2.3", "HOST", failing, false},
      {"host", "HOST", failing, true},        // step 1 needs no look-up
  };
  // The "host"/"HOST" case with the failing lookup shows that a name matching the computer's own
  // name, without case, needs no lookup at all.
  for (const auto& c : cases)
    EXPECT_EQ(iIsLocalComputerName(c.name, c.computer, c.resolve), c.local) << c.name << " " << c.computer;
}

// A viewer that attaches at once, switches every category on and keeps the
// texts of the error packets.
class TErrorRecorder : public TZvDebugTransport {
public:
  // Must be set before ZvDebugStartup. SendPacket pushes through it without a check.
  std::vector<std::string>* Errors = nullptr;
  // Keeps the channel so later messages can answer through it. Handle 2 stays apart from the
  // viewer's handle 1.
  TZvWindowHandle AllocateWindow(TZvDebuggerChannel& channel) override {
    FChannel = &channel;
    return 2;
  }
  void DestroyWindow(TZvWindowHandle) override {}
  // The viewer is found at once as handle 1, so no program start is tried.
  TZvWindowHandle FindViewer() override { return 1; }
  bool IsViewerWindow(TZvWindowHandle window) override { return window == 1; }
  // Answers a session start with an attach at once, within the same call, as a live viewer would.
  void SendViewerMessage(TZvWindowHandle, std::uintptr_t wparam, TZvWindowHandle) override {
    if (wparam == dvmSessionStart) FChannel->HandleClientMessage(dcmAttach, 1);
  }
  // A sections packet is answered by enabling every debugger by index, so no category filters out
  // the error report that follows.
  void SendPacket(TZvWindowHandle, const std::vector<std::uint8_t>& packet) override {
    const auto p = ZvParseDebugPacket(packet.data(), packet.size());
    ASSERT_TRUE(p);
    if (p->Desc.MsgType == dmtSections)
      for (std::size_t i = 0; i < FChannel->Debuggers().size(); ++i)
        FChannel->HandleClientMessage(dcmEnable, static_cast<std::intptr_t>(i));
    if (p->Desc.MsgType == dmtError) Errors->push_back(p->Desc.Text);
  }
  // Refusing to start a program keeps the test to the in-process fake viewer.
  bool StartProgram(const std::string&) override { return false; }
  void ProcessMessages() override {}
  std::string ProgramFileName() override { return "C:\\Apps\\client.exe"; }
  // A fixed clock keeps packet times the same from run to run.
  double Now() override { return 46006.5; }

private:
  // Null until AllocateWindow. SendViewerMessage and SendPacket dereference it, so the channel
  // must allocate first.
  TZvDebuggerChannel* FChannel = nullptr;
};

// The object-count list is reported through "General" at shut-down: one line
// per class still alive, in list order; names match without case.
TEST(ObjectCounts, ClassesStillAliveAreReportedAtShutDown) {
  // The debugger channel is process-wide, so this test needs it not yet started.
  ASSERT_EQ(ZvDebuggerChannel(), nullptr) << "diagnostics already started";
  std::vector<std::string> errors;
  auto viewer = std::make_unique<TErrorRecorder>();
  viewer->Errors = &errors;
  ZvDebugStartup(std::move(viewer));
  test::ScratchFolder folder("counts");
  test::TFakeManagerEnvironment env;
  env.Program = folder / "prog.exe";
  InitializeManager(&env);
  TZvObjectCounts& counts = *ZvObjectCounts();
  counts.Change("TAlpha", 1);
  counts.Change("TBeta", 2);
  // Names match without case, so "talpha" adds to TAlpha for a count of 2. The report keeps the
  // first spelling.
  counts.Change("talpha", 1); // the same class
  // TBeta drops to zero but keeps its place, so Items() still holds 3 entries. Only counts above
  // zero are reported.
  counts.Change("TBeta", -2); // none left: not reported
  counts.Change("TGamma", 21);
  EXPECT_EQ(counts.Count("TALPHA"), 2u);
  EXPECT_EQ(counts.Items().size(), 3u);
  FinalizeManager();
  EXPECT_EQ(ZvObjectCounts(), nullptr);
  // Shut down while the local errors vector still lives, since the recorder handed over above
  // points into it.
  ZvDebugShutdown();
  const std::vector<std::string> expected = {"Třída TAlpha: dosud otevřeny 2 objekty",
                                             "Třída TGamma: dosud otevřeno 21 objektů"};
  // "General" may say goodbye at its release; the report comes first.
  ASSERT_GE(errors.size(), expected.size());
  // Only the first two lines are compared, since "General" may add a farewell after the report.
  EXPECT_EQ(std::vector<std::string>(errors.begin(), errors.begin() + 2), expected);
}

} // namespace
} // namespace zv
