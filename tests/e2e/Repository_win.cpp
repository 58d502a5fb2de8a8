// The repository end to end, in fresh processes on one store: a class
// registered with zvrepo in root 3 is created by ZvNewObject from its class
// library through the pooled storage object, and a value one process writes
// through a descriptor is read by the next.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "e2e/E2eSupport.h"

namespace {

using namespace zv::e2e;

class RepositoryEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    // A folder of its own with the programs, the libraries and a
    // configuration that makes each program its own provider on "Store".
    FDir = std::filesystem::temp_directory_path() / ("zvt-repo-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    for (const wchar_t* f : {L"zvdescclient.exe", L"zvrepo.exe", L"ZvStg10.dll", L"ZvTestLib.dll", L"Error.TXT"})
      std::filesystem::copy_file(ProgramFolder() + f, FDir / f);
    std::ofstream(FDir / "ZARVIK.CFG") << "[Client]\r\nLocal=1\r\n[Server]\r\nStorageFile=Store\r\n";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // Runs a program of the folder and gives its exit code and first line.
  std::pair<long, std::string> Run(const wchar_t* program, const std::wstring& args) {
    TProcess p((FDir / program).wstring(), args, {}, TStdio::Piped);
    if (!p.Started()) return {-1, "not started"};
    const std::string line = p.Command("");
    return {p.WaitExit(kEndTimeout), line};
  }

  std::filesystem::path FDir;
};

TEST_F(RepositoryEndToEnd, RegisteredClassIsCreatedFromItsLibrary) {
  const std::wstring classId = L"{5A0E7C31-2B64-4D1F-9E8A-6C3B1D0F7A21}";
  ASSERT_EQ(Run(L"zvrepo.exe", L"register " + classId + L" ZvTestLib.dll --internal").first, 0);
  ASSERT_EQ(Run(L"zvrepo.exe", L"install-path \"" + FDir.wstring() + L"\"").first, 0);
  const auto [code, line] = Run(L"zvdescclient.exe", L"create " + classId);
  EXPECT_EQ(code, 0) << line;
  // The class descriptor's storage object went back to the pool.
  EXPECT_EQ(line.rfind("created pooled ", 0), 0u) << line;
  EXPECT_NE(line, "created pooled 0");
}

TEST_F(RepositoryEndToEnd, UnregisteredClassGivesItsError) {
  const auto [code, line] = Run(L"zvdescclient.exe", L"create {01020304-0506-0708-090A-0B0C0D0E0F10}");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(line.rfind("error 1704 ", 0), 0u) << line;
}

TEST_F(RepositoryEndToEnd, SecondProcessSeesTheValueTheFirstWrote) {
  EXPECT_EQ(Run(L"zvdescclient.exe", L"set 4 \\Shared Greeting Ahoj"), (std::pair<long, std::string>{0, "written"}));
  EXPECT_EQ(Run(L"zvdescclient.exe", L"get 4 \\Shared Greeting"), (std::pair<long, std::string>{0, "value Ahoj"}));
  // zvrepo sees the same key, with the stamp of the update beside it.
  EXPECT_EQ(Run(L"zvrepo.exe", L"get 4 \\Shared Greeting").first, 0);
}

} // namespace
