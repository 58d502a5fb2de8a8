// Setup.exe seen from outside: started as its own process beside this test
// program, its windows are found and read through the window manager's
// calls only, its buttons pressed, and its exit code taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "setup/InterBaseKeys.h"

namespace {

using namespace zv::e2e;
namespace fs = std::filesystem;

// Setup.exe run from a medium of its own: a copy of the program beside an
// empty setup archive, with its own temporary folder, so that an
// installation started by /CONTINUE unpacks nothing, finds no installer and
// ends, and nothing is written beside the build's programs.
class TLauncher : public TProcess {
public:
  explicit TLauncher(const std::wstring& args) : TProcess(Prepare(), args, Environment()) {}

private:
  static fs::path Root() { return fs::temp_directory_path() / "zv-launcher-e2e"; }
  static std::wstring Prepare() {
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
    fs::create_directories(Root() / "medium");
    fs::create_directories(Root() / "temp");
    fs::copy_file(fs::path(ProgramFolder()) / "Setup.exe", Root() / "medium" / "Setup.exe");
    std::ofstream(Root() / "medium" / "SETUP.ZVA", std::ios::binary) << std::string(604, '\0');
    return (Root() / "medium" / "Setup.exe").wstring();
  }
  static std::map<std::wstring, std::wstring> Environment() {
    return {{L"TEMP", (Root() / "temp").wstring()}, {L"TMP", (Root() / "temp").wstring()}};
  }
};

// The file version of a program's version resource, "a.b.c.d"; empty when
// it has none.
std::wstring FileVersionOf(const std::wstring& program) {
  DWORD ignored = 0;
  std::vector<char> data(GetFileVersionInfoSizeW(program.c_str(), &ignored));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT size = 0;
  if (data.empty() ||
      !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &size) || !info)
    return L"";
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionLS));
}

RECT ClientRectOf(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(Launcher, WindowAsTheUserSeesItAndKonecEndsWithZero) {
  TLauncher setup(L"");
  HWND form = setup.WaitWindow(L"TfrmMain", kStartTimeout);
  ASSERT_NE(form, nullptr);

  EXPECT_EQ(TextOf(form), L"KELM® T7 - Příprava instalace");
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, 380);
  EXPECT_EQ(client.bottom, 273);
  const LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0) << std::hex << style;
  RECT win;
  GetWindowRect(form, &win);
  EXPECT_NEAR((win.left + win.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((win.top + win.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  // The task-bar shows the application window, which owns the dialog.
  HWND owner = GetWindow(form, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(ClassOf(owner), L"TApplication");
  EXPECT_EQ(TextOf(owner), L"KELM T7 Setup");

  HWND install = Child(form, L"Button", L"Instalovat");
  HWND cancel = Child(form, L"Button", L"Konec");
  HWND label = Child(form, L"Static", nullptr);
  HWND progress = Child(form, PROGRESS_CLASSW, nullptr);
  ASSERT_TRUE(install && cancel && label && progress);
  EXPECT_EQ(TextOf(label), L"Verze 2.01.22");
  // The label shows the framework's version, not the program file's.
  EXPECT_EQ(FileVersionOf(ProgramFolder() + L"Setup.exe"), L"1.0.0.0");

  struct Place {
    const char* name;
    HWND wnd;
    RECT r;
    bool visible;
  };
  const Place places[] = {
      {"btnInstall", install, {116, 243, 191, 268}, true},
      {"btnCancel", cancel, {198, 243, 273, 268}, true},
      {"lblVersion", label, {149, 215, 236, 228}, true},
      {"Progress", progress, {0, 244, 380, 265}, false},
  };
  for (const auto& p : places) {
    const RECT r = ClientRectOf(p.wnd, form);
    EXPECT_TRUE(EqualRect(&r, &p.r)) << p.name << " at " << r.left << "," << r.top << " - "
                                     << r.right << "," << r.bottom;
    EXPECT_EQ(IsWindowVisible(p.wnd) != FALSE, p.visible) << p.name;
  }
  EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 100);

  // "Instalovat" is the default button (Enter), "Konec" the cancel one (Esc).
  const LRESULT def = SendMessageW(form, DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(def), DC_HASDEFID);
  EXPECT_EQ(LOWORD(def), GetDlgCtrlID(install));
  EXPECT_EQ(GetWindowLongW(install, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetDlgCtrlID(cancel), IDCANCEL);

  EXPECT_TRUE(setup.Running()); // nothing starts without the user
  PostMessageW(cancel, BM_CLICK, 0, 0);
  EXPECT_EQ(setup.WaitExit(kEndTimeout), 0);
}

TEST(Launcher, SwitchesDecideWhetherItStartsByItself) {
  struct Case {
    const wchar_t* args;
    bool startsByItself;
  };
  const Case cases[] = {
      {L"/continue", true},
      {L"/NOHELPUPDATE /Continue", true},
      // The framework's split: the quote after "C:\x\" ends the parameter.
      {L"\"C:\\x\\\" /CONTINUE", true},
      {L"-continue continue /CONTINUE:1 /unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.args)));
    TLauncher setup(c.args);
    if (c.startsByItself) {
      // The installation runs and ends the launcher; no button is touched.
      EXPECT_EQ(setup.WaitExit(kStartTimeout), 0);
    } else {
      HWND form = setup.WaitWindow(L"TfrmMain", kStartTimeout);
      ASSERT_NE(form, nullptr);
      Sleep(1000);
      EXPECT_TRUE(setup.Running());
      PostMessageW(form, WM_CLOSE, 0, 0); // closing the window ends it too
      EXPECT_EQ(setup.WaitExit(kEndTimeout), 0);
    }
  }
}

TEST(Launcher, WrongInterBaseVersionTypeShowsErrorBoxThenWindow) {
  zv::testing_keys::TInterBaseKeysLock keysLock;
  zv::testing_keys::RemoveInterBaseKeys();
  ASSERT_TRUE(zv::testing_keys::PutNonTextBorlandVersion());

  TLauncher setup(L"");
  HWND box = setup.WaitWindow(L"#32770", kStartTimeout);
  zv::testing_keys::RemoveInterBaseKeys();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(Child(box, L"Static", L"Invalid data type for 'Version'"), nullptr);
  EXPECT_EQ(TextOf(box), L"KELM T7 Setup");
  PostMessageW(box, WM_COMMAND, IDOK, 0);

  HWND form = setup.WaitWindow(L"TfrmMain", kStartTimeout);
  ASSERT_NE(form, nullptr);
  PostMessageW(Child(form, L"Button", L"Konec"), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.WaitExit(kEndTimeout), 0);
}

} // namespace
