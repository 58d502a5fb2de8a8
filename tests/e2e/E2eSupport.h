// Helpers of the end-to-end tests: programs beside the test program started
// as separate processes, and their windows found and read from outside
// through the window manager's calls only.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace zv::e2e {

// The shipped 32-bit build runs here through processor emulation, where a
// process start takes several times longer than in the 64-bit pass.
inline constexpr bool kEmulated = sizeof(void*) == 4;
inline constexpr DWORD kStartTimeout = kEmulated ? 180000 : 60000;
inline constexpr DWORD kEndTimeout = kEmulated ? 120000 : 30000;

// The folder of this test program, with a trailing backslash; the programs
// of the build lie there.
inline std::wstring ProgramFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

inline std::wstring ClassOf(HWND wnd) {
  wchar_t buf[128] = {};
  GetClassNameW(wnd, buf, 128);
  return buf;
}

// The window's text; empty when its thread does not answer within 5 s.
inline std::wstring TextOf(HWND wnd) {
  wchar_t buf[1024] = {};
  DWORD_PTR got = 0;
  // A program that was just started may not pump messages for a while
  // (loading its picture, a loaded machine, emulation): wait for it as long
  // as for its start instead of taking a busy window for a hung one.
  SendMessageTimeoutW(wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_NORMAL,
                      kStartTimeout, &got);
  return buf;
}

struct TChildSearch {
  const wchar_t* cls;
  const wchar_t* text;
  HWND found;
};

inline BOOL CALLBACK MatchChild(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<TChildSearch*>(lp);
  if (_wcsicmp(ClassOf(w).c_str(), s->cls) == 0 && (!s->text || TextOf(w) == s->text)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// The child of parent with the given class (any letter case) and text (any
// text when null), or null.
inline HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text) {
  TChildSearch s{cls, text, nullptr};
  EnumChildWindows(parent, &MatchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

struct TTopSearch {
  DWORD pid;
  const wchar_t* cls;
  const wchar_t* title;
  HWND found;
};

inline BOOL CALLBACK MatchTop(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<TTopSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->pid && IsWindowVisible(w) && ClassOf(w) == s->cls &&
      (!s->title || TextOf(w) == s->title)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// Where a started program's standard input and output go.
enum class TStdio { Inherited, Piped };

// One run of a program; killed when a test leaves it running.
class TProcess {
public:
  // program: full file name; env: variables set (or, with an empty value,
  // removed) for the child on top of this process's environment. With
  // TStdio::Piped the child reads its standard input from Command and writes
  // its standard output and error back to it.
  TProcess(const std::wstring& program, const std::wstring& args,
           const std::map<std::wstring, std::wstring>& env = {},
           TStdio stdio = TStdio::Inherited) {
    std::wstring cmd = L"\"" + program + L"\" " + args;
    std::wstring block = EnvironmentBlock(env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE childIn = nullptr, childOut = nullptr;
    const bool piped = stdio == TStdio::Piped;
    if (piped) {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      if (!CreatePipe(&childIn, &FIn, &sa, 0) || !CreatePipe(&FOut, &childOut, &sa, 0)) {
        FError = GetLastError();
        if (childIn) CloseHandle(childIn);
        return;
      }
      SetHandleInformation(FIn, HANDLE_FLAG_INHERIT, 0);
      SetHandleInformation(FOut, HANDLE_FLAG_INHERIT, 0);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = childIn;
      si.hStdOutput = childOut;
      si.hStdError = childOut;
    }
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, piped, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &si, &FInfo))
      FError = GetLastError();
    if (childIn) CloseHandle(childIn);
    if (childOut) CloseHandle(childOut);
  }
  ~TProcess() {
    if (FIn) CloseHandle(FIn);
    if (FOut) CloseHandle(FOut);
    if (!FInfo.hProcess) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 10000);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Started() const { return FInfo.hProcess != nullptr; }
  DWORD StartError() const { return FError; }
  bool Running() const {
    return FInfo.hProcess && WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT;
  }

  // The exit code, or -1 when the process is still running after ms.
  long WaitExit(DWORD ms) const {
    if (!FInfo.hProcess || WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return static_cast<long>(code);
  }

  // A visible top-level window of this process with the given class (and
  // title, when not null), or null after ms or when the process has ended.
  HWND WaitWindow(const wchar_t* cls, DWORD ms, const wchar_t* title = nullptr) const {
    const DWORD end = GetTickCount() + ms;
    do {
      TTopSearch s{FInfo.dwProcessId, cls, title, nullptr};
      EnumWindows(&MatchTop, reinterpret_cast<LPARAM>(&s));
      if (s.found) return s.found;
      if (!Running()) return nullptr;
      Sleep(100);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return nullptr;
  }

  // Piped only: writes one line to the child and reads its answer line (up
  // to the child's end when it ends without one).
  std::string Command(const std::string& command) const {
    const std::string text = command + "\n";
    DWORD written = 0;
    WriteFile(FIn, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return Read(true);
  }

  // Piped only: everything the child writes until it ends.
  std::string ReadAll() const { return Read(false); }

private:
  // Reads the child's output up to a line feed (not included) when OneLine,
  // else up to its end. Never waits for the pipe to close: a process the
  // child starts may keep it open (Wine starts its desktop process from the
  // first program that needs one, and it inherits the child's handles).
  std::string Read(bool oneLine) const {
    std::string text;
    for (;;) {
      const bool ended = !Running();
      DWORD avail = 0, got = 0;
      char c;
      while (PeekNamedPipe(FOut, nullptr, 0, nullptr, &avail, nullptr) && avail > 0 &&
             ReadFile(FOut, &c, 1, &got, nullptr) && got == 1) {
        if (oneLine && c == '\n') return text;
        text += c;
      }
      if (ended) return text;
      Sleep(10);
    }
  }

  static std::wstring EnvironmentBlock(const std::map<std::wstring, std::wstring>& overrides) {
    std::map<std::wstring, std::wstring, decltype(&CompareNoCase)> vars(&CompareNoCase);
    if (wchar_t* env = GetEnvironmentStringsW()) {
      for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        const auto eq = entry.find(L'=', 1); // "=C:=C:\..." entries start with '='
        if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
      FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : overrides) {
      if (value.empty())
        vars.erase(name);
      else
        vars[name] = value;
    }
    std::wstring block;
    for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
    block += L'\0';
    return block;
  }
  static bool CompareNoCase(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }

  PROCESS_INFORMATION FInfo{};
  DWORD FError = 0;
  HANDLE FIn = nullptr;  // our ends of the pipes (TStdio::Piped)
  HANDLE FOut = nullptr;
};

} // namespace zv::e2e
