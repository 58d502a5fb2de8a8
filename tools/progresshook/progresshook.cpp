// progresshook.dll: a message hook that a test sets on the launcher's window
// thread (SetWindowsHookExW with WH_CALLWNDPROC and this library); the
// system then loads the library into the launcher and calls the hook for
// every message sent to one of that thread's windows.
//
// For each message that changes a progress bar (class "msctls_progress32")
// it appends one line to the file named by the environment variable
// ZV_PROGRESS_RECORD of the launcher's process:
//   SETRANGE <min> <max>   PBM_SETRANGE and PBM_SETRANGE32
//   SETPOS <pos>           DELTAPOS <delta>   STEPIT   SETSTEP <step>
// The record holds what the launcher asked for, before the bar clamps it.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

std::string iLine(const CWPSTRUCT& m) {
  char line[64] = {};
  switch (m.message) {
  case PBM_SETRANGE:
    std::snprintf(line, sizeof line, "SETRANGE %d %d", LOWORD(m.lParam), HIWORD(m.lParam));
    break;
  case PBM_SETRANGE32:
    std::snprintf(line, sizeof line, "SETRANGE %d %d", static_cast<int>(m.wParam),
                  static_cast<int>(m.lParam));
    break;
  case PBM_SETPOS:
    std::snprintf(line, sizeof line, "SETPOS %d", static_cast<int>(m.wParam));
    break;
  case PBM_DELTAPOS:
    std::snprintf(line, sizeof line, "DELTAPOS %d", static_cast<int>(m.wParam));
    break;
  case PBM_STEPIT:
    std::snprintf(line, sizeof line, "STEPIT");
    break;
  case PBM_SETSTEP:
    std::snprintf(line, sizeof line, "SETSTEP %d", static_cast<int>(m.wParam));
    break;
  default:
    return {};
  }
  wchar_t cls[64] = {};
  GetClassNameW(m.hwnd, cls, 64);
  if (lstrcmpiW(cls, PROGRESS_CLASSW) != 0) return {};
  return std::string(line) + "\r\n";
}

void iAppend(const std::string& line) {
  wchar_t file[MAX_PATH * 4] = {};
  if (!GetEnvironmentVariableW(L"ZV_PROGRESS_RECORD", file, MAX_PATH * 4)) return;
  HANDLE h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

LRESULT CALLBACK iProgressHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && lp) {
    const std::string line = iLine(*reinterpret_cast<const CWPSTRUCT*>(lp));
    if (!line.empty()) iAppend(line);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

} // namespace

// The hook procedure, for SetWindowsHookExW. An exported function returns
// it, so that its name is the same on both widths (a stdcall export is
// decorated on i686).
extern "C" __declspec(dllexport) HOOKPROC ZvProgressHookProc() { return &iProgressHook; }
