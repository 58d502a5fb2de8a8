// Command-line splitting, switch look-up and the folder ZvExecLocalFile
// makes current; pure text, the same on every build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CmdLine.h"
#include "host/Processes.h"

namespace zv {
namespace {

using ::testing::ElementsAreArray;

TEST(CmdLine, SplitsByBlanksAndQuotes) {
  const struct {
    const char* line;
    std::vector<std::string> params;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a.exe", {"a.exe"}},
      {"  a.exe  /Q  ", {"a.exe", "/Q"}},
      {"\"C:\\Program Files\\a.exe\" \"C:\\My Folder\"", {"C:\\Program Files\\a.exe", "C:\\My Folder"}},
      {"a.exe x\"y z\"w", {"a.exe", "xy zw"}},
      {"\"\" a.exe", {"a.exe"}},               // an empty pair in front is skipped
      {"a.exe \"unterminated arg", {"a.exe", "unterminated arg"}},
      {"a.exe\tb\r\nc", {"a.exe", "b", "c"}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(ZvSplitCommandLine(c.line), ElementsAreArray(c.params)) << c.line;
}

TEST(CmdLine, FindsSwitchesWithDashOrSlashIgnoringCase) {
  const struct {
    std::vector<std::string> params;
    const char* aSwitch;
    bool found;
  } cases[] = {
      {{"prog", "-debug"}, "debug", true},
      {{"prog", "/DEBUG"}, "debug", true},
      {{"prog", "/Debug"}, "DEBUG", true},
      {{"prog", "debug"}, "debug", false},      // no leading - or /
      {{"prog", "/debugger"}, "debug", false},  // the whole rest must match
      {{"/debug"}, "debug", false},             // parameter 0 is the program
      {{"prog", "", "x", "-local"}, "LOCAL", true},
      {{"prog", ""}, "", false},                // empty parameters never match
      {{"prog", "/ČÁST"}, "část", true},        // Czech letters by the CP1250 table
      {{"prog", "\\debug"}, "debug", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZvFindCmdLineSwitch(c.aSwitch, c.params), c.found)
        << c.aSwitch << " in " << ::testing::PrintToString(c.params);
}

TEST(CmdLine, ProcessParamsNameTheProgramFirst) {
  const auto params = ZvCommandLineParams();
  ASSERT_FALSE(params.empty());
  EXPECT_NE(params[0].find("unit_tests"), std::string::npos) << params[0];
  EXPECT_FALSE(ZvFindCmdLineSwitch("no-such-switch-here"));
}

TEST(ExecLocalFolder, IsTheFolderOfTheFirstToken) {
  const struct {
    const char* line;
    const char* folder;
  } cases[] = {
      {"C:\\Temp\\hhupd.exe /Q", "C:\\Temp\\"},
      {"\"C:\\Temp Dir\\IBSetup.exe\" \"D:\\\"", "C:\\Temp Dir\\"},
      {"C:\\Temp\\IBSetup.exe \"D:\\Setup\\\"", "C:\\Temp\\"}, // not the argument's folder
      {"IBSetup.exe \"D:\\Setup\\\"", ""},
      {"C:prog.exe", "C:"},
      {"\\\\srv\\share\\x.exe", "\\\\srv\\share\\"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZvExecLocalFolder(c.line), c.folder) << c.line;
}

} // namespace
} // namespace zv
