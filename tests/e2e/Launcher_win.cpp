// Setup.exe seen from outside: started as its own process beside this test
// program, its windows are found and read through the window manager's
// calls only, its buttons pressed, and its exit code taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "setup/InterBaseKeys.h"

namespace {

std::wstring ProgramFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring ClassOf(HWND wnd) {
  wchar_t buf[128] = {};
  GetClassNameW(wnd, buf, 128);
  return buf;
}

std::wstring TextOf(HWND wnd) {
  wchar_t buf[512] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(wnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                      5000, &got);
  return buf;
}

struct TopSearch {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<TopSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->pid && IsWindowVisible(w) && ClassOf(w) == s->cls) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

struct ChildSearch {
  const wchar_t* cls;
  const wchar_t* text; // any text when null
  HWND found;
};

BOOL CALLBACK FindChild(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  if (_wcsicmp(ClassOf(w).c_str(), s->cls) == 0 && (!s->text || TextOf(w) == s->text)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// One run of Setup.exe; the process is killed if a test leaves it running.
class TLauncher {
public:
  explicit TLauncher(const std::wstring& args) {
    std::wstring cmd = L"\"" + ProgramFolder() + L"Setup.exe\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &FInfo))
      ADD_FAILURE() << "cannot start Setup.exe, error " << GetLastError();
  }
  ~TLauncher() {
    if (!FInfo.hProcess) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 10000);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  TLauncher(const TLauncher&) = delete;
  TLauncher& operator=(const TLauncher&) = delete;

  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

  // The exit code, or -1 when the process is still running after ms.
  long WaitExit(DWORD ms) const {
    if (WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return static_cast<long>(code);
  }

  // A visible top-level window of this process with the given class, or null
  // after ms.
  HWND WaitWindow(const wchar_t* cls, DWORD ms) const {
    const DWORD end = GetTickCount() + ms;
    do {
      TopSearch s{FInfo.dwProcessId, cls, nullptr};
      EnumWindows(&FindTop, reinterpret_cast<LPARAM>(&s));
      if (s.found) return s.found;
      if (!Running()) return nullptr;
      Sleep(100);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return nullptr;
  }

private:
  PROCESS_INFORMATION FInfo{};
};

// The child of parent with the given class and text, or null.
HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text) {
  ChildSearch s{cls, text, nullptr};
  EnumChildWindows(parent, &FindChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

RECT ClientRectOf(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The shipped 32-bit build runs here through processor emulation, where a
// process start takes about a minute; that pass starts the launcher once
// (the test below) and builds the further runs only into the 64-bit tests.
constexpr bool kEmulated = sizeof(void*) == 4;
constexpr DWORD kStartTimeout = kEmulated ? 600000 : 60000;
constexpr DWORD kEndTimeout = kEmulated ? 300000 : 30000;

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

#ifdef _WIN64

TEST(Launcher, SwitchesDecideWhetherItStartsByItself) {
  struct Case {
    const wchar_t* args;
    bool startsByItself;
  };
  const Case cases[] = {
      {L"/continue", true},
      {L"/NOHELPUPDATE /Continue", true},
      {L"-continue continue /CONTINUE:1 /unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.args)));
    TLauncher setup(c.args);
    if (c.startsByItself) {
      // The installation ends the launcher; no button is touched.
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

#endif // _WIN64

} // namespace
