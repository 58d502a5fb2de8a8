/*
 * Tests reading the installer's log file. ReadLogLines splits the file into a requested number of
 * lines, and LogLineIs matches a whole line against a keyword. Each test works in a scratch folder
 * that SetUp empties and TearDown removes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "rtl/Exceptions.h"
#include "setup/uSetupLog.h"

namespace zv {
namespace {

class SetupLog : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / "zv-setuplog-test";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode lets CR, LF and Ctrl-Z reach the file unchanged. The path of the written file is
  // returned.
  std::string Write(const std::string& bytes) {
    std::string name = (dir_ / "T7Setup.LOG").string();
    std::ofstream(name, std::ios::binary) << bytes;
    return name;
  }

  std::filesystem::path dir_;
};

// A line ends at CR, and only one LF after it is skipped. A lone LF stays inside the line, and
// Ctrl-Z ends the text. Every row asks for two lines and gets exactly two, empty once the file
// runs out.
TEST_F(SetupLog, SplitsLinesByTheInstallersProtocol) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string line1, line2;
  } cases[] = {
      {"CR-LF", "OK\r\nC:\\App\\Run.exe\r\n", "OK", "C:\\App\\Run.exe"},
      {"CR only", "OK\rnext", "OK", "next"},
      {"no terminator", "REBOOT", "REBOOT", ""},
      {"LF alone stays in the line", "OK\nx\r\n", "OK\nx", ""},
      {"LF after CR skipped once", "OK\r\n\nx", "OK", "\nx"},
      {"Ctrl-Z ends the text", std::string("OK\x1A\r\nx\r\n"), "OK", ""},
      {"Ctrl-Z in line 2", std::string("OK\r\nab\x1A" "cd"), "OK", "ab"},
      {"empty file", "", "", ""},
      {"empty second line", "OK\r\n\r\n", "OK", ""},
      {"blank kept", "OK \r\n", "OK ", ""},
  };
  for (const Case& c : cases) {
    auto lines = ReadLogLines(Write(c.bytes), 2);
    ASSERT_EQ(lines.size(), 2u) << c.label;
    EXPECT_EQ(lines[0], c.line1) << c.label;
    EXPECT_EQ(lines[1], c.line2) << c.label;
  }
}

// Only letter case may differ; surrounding spaces or extra letters make a mismatch.
TEST_F(SetupLog, KeywordsCompareWholeLinesIgnoringAsciiCase) {
  EXPECT_TRUE(LogLineIs("ok", SLogOK));
  EXPECT_TRUE(LogLineIs("Reboot", SLogReboot));
  EXPECT_FALSE(LogLineIs("OK ", SLogOK));
  EXPECT_FALSE(LogLineIs(" OK", SLogOK));
  EXPECT_FALSE(LogLineIs("OKAY", SLogOK));
  EXPECT_FALSE(LogLineIs("", SLogOK));
}

TEST_F(SetupLog, MissingFileRaisesInputOutputError) {
  // A missing file raises EInOutError rather than giving empty lines.
  EXPECT_THROW(ReadLogLines((dir_ / "none.LOG").string(), 1), EInOutError);
}

} // namespace
} // namespace zv
