// Many zvrepo processes writing at once, eight at a time, each round on a
// store that does not exist yet, so that its first creation is contended: every
// write must end with exit code 0 and its value in the store, and a process
// that fails must say why. (Before, about one write in 880 ended with exit
// code 1, printed nothing and lost its value.)
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"

namespace zv::e2e {
namespace {

constexpr int kProcesses = 8;

class ZvRepoParallel : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / ("zv-e2e-parallel-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::filesystem::path FDir;
};

TEST_F(ZvRepoParallel, EveryWriteOfEightProcessesOnANewStoreEndsWellOrSaysWhy) {
  // Under emulation every start takes about a minute: one round only.
  const int rounds = kEmulated ? 1 : 60;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 5; ++round) {
    const std::wstring store = (FDir / ("round" + std::to_string(round) + ".zvdb")).wstring();
    std::vector<std::unique_ptr<TProcess>> writers;
    for (int i = 0; i < kProcesses; ++i)
      writers.push_back(std::make_unique<TProcess>(
          ProgramFolder() + L"zvrepo.exe",
          L"--store \"" + store + L"\" set 1 \\Parallel V" + std::to_wstring(i) + L" integer " + std::to_wstring(i),
          std::map<std::wstring, std::wstring>{}, TStdio::Piped));
    for (int i = 0; i < kProcesses; ++i) {
      ASSERT_TRUE(writers[i]->Started()) << writers[i]->StartError();
      const std::string output = writers[i]->ReadAll();
      const long code = writers[i]->WaitExit(INFINITE);
      if (code != 0) {
        ++failures;
        ADD_FAILURE() << "round " << round << ", writer " << i << ": exit code " << code << ", output [" << output
                      << "]";
        EXPECT_FALSE(output.empty()) << "a failed write said nothing";
      }
    }
    TProcess list(ProgramFolder() + L"zvrepo.exe", L"--store \"" + store + L"\" list 1 \\Parallel", {},
                  TStdio::Piped);
    const std::string listed = list.ReadAll();
    ASSERT_EQ(list.WaitExit(INFINITE), 0) << listed;
    for (int i = 0; i < kProcesses; ++i)
      EXPECT_NE(listed.find("V" + std::to_string(i) + " (integer) = " + std::to_string(i)), std::string::npos)
          << "round " << round << ": V" << i << " is missing from " << listed;
  }
  EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace zv::e2e
