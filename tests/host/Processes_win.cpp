// Starting programs with ZvExecFile/ZvExecLocalFile against the stand-in
// program beside this test, Windows services, and the host's identity.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/Paths.h"
#include "host/Processes.h"
#include "rtl/AnsiStrings.h"
#include "support/ScratchFolder.h"
#include "support/StandInRecord.h"

namespace zv {
namespace {

using test::NowMs;
using test::ReadStandInRecord;

// standin.exe is expected in the folder of the running test program, whose full name
// ZvGetDLLName(nullptr) gives.
std::string iStandIn() {
  return ZvExtractFilePath(ZvGetDLLName(nullptr)) + "standin.exe";
}

// Compares the tail regardless of letter case. The size check keeps substr from throwing when tail
// is longer than s.
bool iEndsWithText(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && AnsiSameText(s.substr(s.size() - tail.size()), tail);
}

class ExecTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(ZvFileExists(iStandIn())) << iStandIn(); }

  // Waits until the record shows Runs runs that have ended (children started
  // without waiting must end before the scratch folder goes).
  std::vector<test::TStandInRun> AwaitEnded(std::size_t runs) {
    // Polls up to 600 times, 50 ms apart, which is about 30 s. It stops once the record holds at
    // least runs entries and entry runs-1 has a nonzero End. On timeout it records a failure and
    // returns whatever the record holds.
    for (int i = 0; i < 600; ++i) {
      auto r = ReadStandInRecord(FRecord);
      if (r.size() >= runs && r[runs - 1].End != 0)
        return r;
      Sleep(50);
    }
    ADD_FAILURE() << "the stand-in did not end";
    return ReadStandInRecord(FRecord);
  }

  // FRecord's initialiser uses FScratch, so FScratch must stay declared first.
  test::ScratchFolder FScratch{"exec"};
  std::string FRecord = FScratch / "record.txt";
};

// The child sleeps 1500 ms. Its recorded End must not be later than the return, and the run must
// last at least 1400 ms. Start may lie up to 1000 ms before the first clock reading. The command
// line must reach the child unchanged, and hidden gives a show value of 0.
TEST_F(ExecTest, WaitReturnsOnlyAfterTheChildEnded) {
  const std::string cmd = "\"" + iStandIn() + "\" --sleep=1500 --record=\"" + FRecord + "\"";
  const long long before = NowMs();
  ASSERT_TRUE(ZvExecFile(cmd, /*hidden=*/true, /*wait=*/true));
  const long long after = NowMs();
  const auto runs = ReadStandInRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].End, 0) << "the child had not ended at the return";
  EXPECT_LE(runs[0].End, after);
  EXPECT_GE(runs[0].Start, before - 1000);
  EXPECT_GE(runs[0].End - runs[0].Start, 1400);
  EXPECT_EQ(runs[0].CmdLine, cmd);
  EXPECT_EQ(runs[0].Startup, "0x41,0") << "flags 0x41, SW_HIDE";
}

// The call must return at least 1000 ms before the 3000 ms child ends. Not hidden gives a show
// value of 1.
TEST_F(ExecTest, NoWaitReturnsAtOnce) {
  const std::string cmd = "\"" + iStandIn() + "\" --sleep=3000 --record=\"" + FRecord + "\"";
  ASSERT_TRUE(ZvExecFile(cmd, /*hidden=*/false, /*wait=*/false));
  const long long returned = NowMs();
  const auto runs = AwaitEnded(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(returned, runs[0].End - 1000) << "returned only near the child's end";
  EXPECT_EQ(runs[0].Startup, "0x41,1") << "flags 0x41, SW_SHOWNORMAL";
}

// The cases are a missing program, quoted or not, and an empty or blank line. Each must return
// false within 5000 ms, without waiting for anything.
TEST_F(ExecTest, NoProgramGivesFalse) {
  const std::string missing = FScratch / "no-such-program.exe";
  for (const std::string& cmd : {missing, "\"" + missing + "\" /Q", std::string(), std::string("   ")}) {
    const long long before = NowMs();
    EXPECT_FALSE(ZvExecFile(cmd, false, true)) << cmd;
    EXPECT_LT(NowMs() - before, 5000) << cmd;
  }
}

// Each case must see its program's own folder as current, never the quoted argument's folder. The
// caller's folder must be back after each call. Order counts the runs 1, 2, 3, and Program holds
// the name without its extension.
TEST_F(ExecTest, LocalFileRunsInTheProgramsFolderAndRestoresTheCallers) {
  // The stand-in as an installer in a folder with a blank, named with and
  // without quotes, and with a quoted folder argument as the installers get.
  const std::string dir = FScratch.Folder("Temp Dir");
  const std::string nospace = FScratch.Folder("nospace");
  ASSERT_TRUE(CopyFileA(iStandIn().c_str(), (dir + "\\IBSetup.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(iStandIn().c_str(), (nospace + "\\T7Setup.exe").c_str(), FALSE));
  const std::string rec = " --record=\"" + FRecord + "\"";
  const struct {
    std::string cmd;
    std::string cwd;
  } cases[] = {
      {"\"" + dir + "\\IBSetup.exe\" \"" + FScratch.Path() + "\\\"" + rec, dir},
      {nospace + "\\T7Setup.exe \"" + FScratch.Path() + "\\\"" + rec, nospace},
      {nospace + "\\T7Setup.exe" + rec, nospace},
  };
  const std::string caller = ZvGetCurrentDir();
  std::size_t n = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(ZvExecLocalFile(c.cmd, true, true)) << c.cmd;
    EXPECT_EQ(ZvGetCurrentDir(), caller);
    const auto runs = ReadStandInRecord(FRecord);
    ASSERT_EQ(runs.size(), ++n);
    EXPECT_TRUE(AnsiSameText(runs.back().Cwd, c.cwd)) << runs.back().Cwd << " for " << c.cmd;
    EXPECT_EQ(runs.back().Order, int(n));
  }
  EXPECT_EQ(ReadStandInRecord(FRecord)[0].Program, "IBSetup");
}

// A missing program, a missing folder, a bare name and an empty line all fail, and each must still
// leave the caller's folder current.
TEST_F(ExecTest, LocalFileRestoresTheFolderWhenTheStartFails) {
  const std::string caller = ZvGetCurrentDir();
  for (const std::string& cmd : {FScratch / "missing.exe", FScratch / "no\\such\\folder\\x.exe",
                                 std::string("x.exe"), std::string()}) {
    EXPECT_FALSE(ZvExecLocalFile(cmd, true, true)) << cmd;
    EXPECT_EQ(ZvGetCurrentDir(), caller) << cmd;
  }
}

TEST_F(ExecTest, StandInWritesTheLogBytesAndExitCode) {
  const std::string log = FScratch / "IBSetup.LOG";
  const std::string cmd = "\"" + iStandIn() + "\" --exit=3 --log=\"" + log +
                          "\" --log-text=REBOOT\\r\\nC:\\\\x.exe\\r\\n\\z --record=\"" + FRecord + "\"";
  ASSERT_TRUE(ZvExecFile(cmd, true, true));
  std::ifstream in(log, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "REBOOT\r\nC:\\x.exe\r\n\x1A");
  const auto runs = ReadStandInRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Exit, 3);
}

// Sets environment variables for the test's children; removes them again.
class ScopedEnv {
public:
  // Each variable is set in this process, so children started later inherit it. The destructor
  // deletes each name again by passing nullptr.
  ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> vars) {
    for (const auto& [name, value] : vars) {
      SetEnvironmentVariableA(name.c_str(), value.c_str());
      FNames.push_back(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& name : FNames)
      SetEnvironmentVariableA(name.c_str(), nullptr);
  }

private:
  std::vector<std::string> FNames;
};

// The IBSetup-specific log name wins over the general one. Because it is relative, the log lands
// in the folder ZvExecLocalFile made current, and general.LOG never appears. With no
// IBSetup-specific text, the general text is written. The specific exit code 7 is used.
TEST_F(ExecTest, StandInTakesProgramSpecificSettingsFromTheEnvironment) {
  const std::string ib = FScratch / "IBSetup.exe";
  ASSERT_TRUE(CopyFileA(iStandIn().c_str(), ib.c_str(), FALSE));
  const ScopedEnv env{{"ZV_STANDIN_RECORD", FRecord},
                      {"ZV_STANDIN_LOG", FScratch / "general.LOG"},
                      {"ZV_STANDIN_LOG_TEXT", "general"},
                      {"ZV_STANDIN_IBSETUP_LOG", "IBSetup.LOG"},
                      {"ZV_STANDIN_IBSETUP_EXIT", "7"}};
  ASSERT_TRUE(ZvExecLocalFile("\"" + ib + "\" \"" + FScratch.Path() + "\\\"", true, true));
  // The relative log name lands in the folder made current.
  std::ifstream in(FScratch / "IBSetup.LOG", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "general");
  EXPECT_FALSE(ZvFileExists(FScratch / "general.LOG"));
  const auto runs = ReadStandInRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Exit, 7);
}

// An unknown name and an empty name both read as not running and cannot be started.
TEST(Services, MissingServiceIsNeitherRunningNorStarted) {
  for (const char* name : {"ZvNoSuchService", ""}) {
    EXPECT_FALSE(ZvIsNTServiceRunning(name)) << name;
    EXPECT_FALSE(ZvStartNTService(name)) << name;
  }
}

// "plugplay" in lower case checks that the look-up ignores letter case.
TEST(Services, AServiceTheSystemRunsReadsAsRunning) {
  // Wine starts both at boot; Windows runs them always.
  EXPECT_TRUE(ZvIsNTServiceRunning("RpcSs"));
  EXPECT_TRUE(ZvIsNTServiceRunning("plugplay")) << "service names ignore letter case";
}

// The null handle names the running program, and a module handle names that module's file. An
// address that is not a module handle, such as 0x10, gives an empty text.
TEST(HostIdentity, NamesAndPlatform) {
  EXPECT_FALSE(ZvGetComputerName().empty());
  EXPECT_FALSE(ZvGetUserName().empty());
  EXPECT_TRUE(iEndsWithText(ZvGetDLLName(nullptr), "\\unit_tests.exe")) << ZvGetDLLName(nullptr);
  EXPECT_TRUE(iEndsWithText(ZvGetDLLName(GetModuleHandleA("kernel32.dll")), "\\kernel32.dll"));
  EXPECT_EQ(ZvGetDLLName(reinterpret_cast<void*>(0x10)), "");
  EXPECT_TRUE(ZvRunningOnNT());
}

} // namespace
} // namespace zv
