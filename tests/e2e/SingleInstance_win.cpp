// Two processes on one storage file: the second shows the single-instance
// message "Opakované spuštění" with its four lines and, after OK, ends with
// exit code 0 while the first keeps running.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "e2e/E2eSupport.h"

namespace {

using namespace zv::e2e;

TEST(SingleInstance, SecondProviderOnTheSameStorageFileShowsTheMessageAndEnds) {
  // A folder of its own, with the program and its configuration: this
  // process is its own provider and guards the storage file "Shared".
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zvt-single-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(ProgramFolder() + L"zvobjclient.exe", dir / "zvobjclient.exe");
  std::ofstream(dir / "ZARVIK.CFG") << "[Client]\r\nLocal=1\r\n[Server]\r\nStorageFile=Shared\r\n";
  const std::wstring program = (dir / "zvobjclient.exe").wstring();

  {
    TProcess first(program, L"", {}, TStdio::Piped);
    ASSERT_TRUE(first.Started());
    // The storage library is absent: the creation fails after the check.
    EXPECT_EQ(first.Command("status"), "error 1705");

    TProcess second(program, L"", {}, TStdio::Piped);
    ASSERT_TRUE(second.Started());
    HWND box = second.WaitWindow(L"#32770", kStartTimeout, L"Opakované spuštění");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(Child(box, L"Static",
                    L"Pokus o opakované spuštění stejné jednouživatelské\r\n"
                    L"verze systému KELM T7.\r\n\r\n"
                    L"Po stisku tlačítka bude aplikace ukončena."),
              nullptr);
    HWND ok = Child(box, L"Button", nullptr);
    ASSERT_NE(ok, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(ok));
    EXPECT_EQ(second.WaitExit(kEndTimeout), 0);
    EXPECT_TRUE(first.Running());
    first.Command("quit");
    EXPECT_EQ(first.WaitExit(kEndTimeout), 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

} // namespace
