// The debug channel's Windows side: the hidden client window of class
// "TDebuggerClientWindow", the registered messages "ZvDbgViewer" and
// "ZvDbgClient", and packets as blocking WM_COPYDATA sends.
//
// The window keeps its channel in GWLP_USERDATA, so the viewer's messages
// reach the channel that made the window. The class stays registered for the
// life of the process.
#include "diag/uDebug.h"

#include <windows.h>

#include "diag/ProgramFile.h"

namespace zv {
namespace {

// The copy-data header is three pointer-sized fields on both widths.
static_assert(sizeof(COPYDATASTRUCT) == 3 * sizeof(void*));
// Window handles cross the transport interface as integers, so the integer type must hold an HWND
// without loss.
static_assert(sizeof(TZvWindowHandle) == sizeof(HWND));

constexpr const char* kClientClass = "TDebuggerClientWindow";
constexpr const char* kViewerClass = "TfrmDebugger";

// RegisterWindowMessageA returns the same id for the same name in every process, which is how
// client and viewer agree on the number; the static registers once.
UINT ViewerMsg() {
  static const UINT id = RegisterWindowMessageA("ZvDbgViewer");
  return id;
}

UINT ClientMsg() {
  static const UINT id = RegisterWindowMessageA("ZvDbgClient");
  return id;
}

// Only the client message is routed. The channel comes from the window's user data, which
// AllocateWindow sets and DestroyWindow clears, so a message arriving outside that span goes to
// DefWindowProcA.
LRESULT CALLBACK DebuggerWndProc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A failed registration yields 0, and the second test keeps message 0 from being treated as the
  // client message.
  if (msg == ClientMsg() && msg != 0) {
    auto* channel = reinterpret_cast<TZvDebuggerChannel*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (channel) return channel->HandleClientMessage(wparam, lparam);
  }
  return DefWindowProcA(wnd, msg, wparam, lparam);
}

// Returns the module that contains this code, so the class is registered under that module's
// instance; the module's reference count is left unchanged.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&DebuggerWndProc), &module);
  return module;
}

// A same-named class with another window procedure is unregistered and registered again with
// DebuggerWndProc; if the unregistering fails, RegisterClassA fails and false is returned.
bool EnsureClientClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  if (GetClassInfoA(instance, kClientClass, &wc)) {
    if (wc.lpfnWndProc == DebuggerWndProc) return true;
    UnregisterClassA(kClientClass, instance);
  }
  wc = WNDCLASSA{};
  wc.lpfnWndProc = DebuggerWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClientClass;
  return RegisterClassA(&wc) != 0;
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h) CloseHandle(h);
  }
};
using unique_handle = std::unique_ptr<void, HandleCloser>;

class TWindowTransport final : public TZvDebugTransport {
public:
  TZvWindowHandle AllocateWindow(TZvDebuggerChannel& channel) override {
    const HINSTANCE instance = ThisModule();
    if (!EnsureClientClass(instance)) return 0;
    // Created without WS_VISIBLE and never shown; it exists only to receive the viewer's messages.
    HWND wnd = CreateWindowExA(0, kClientClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, instance,
                               nullptr);
    if (!wnd) return 0;
    // The channel must stay alive until DestroyWindow clears this pointer.
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&channel));
    ClientMsg(); // registered with the channel, before any viewer can answer
    ViewerMsg();
    return reinterpret_cast<TZvWindowHandle>(wnd);
  }

  void DestroyWindow(TZvWindowHandle window) override {
    HWND wnd = reinterpret_cast<HWND>(window);
    // The pointer is cleared before destruction, so messages dispatched while the window is
    // destroyed find no channel.
    SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
    ::DestroyWindow(wnd);
  }

  TZvWindowHandle FindViewer() override {
    return reinterpret_cast<TZvWindowHandle>(FindWindowA(kViewerClass, nullptr));
  }

  // A stored handle may no longer name a window, or may name a different one, so the class name is
  // checked again; class names longer than 63 characters are truncated and never match.
  bool IsViewerWindow(TZvWindowHandle window) override {
    HWND wnd = reinterpret_cast<HWND>(window);
    char name[64];
    return wnd && IsWindow(wnd) && GetClassNameA(wnd, name, sizeof name) > 0 &&
           lstrcmpA(name, kViewerClass) == 0;
  }

  // SendMessageA blocks until the viewer's window procedure returns; the client's handle travels
  // in lParam.
  void SendViewerMessage(TZvWindowHandle viewer, std::uintptr_t wparam,
                         TZvWindowHandle client) override {
    SendMessageA(reinterpret_cast<HWND>(viewer), ViewerMsg(), static_cast<WPARAM>(wparam),
                 static_cast<LPARAM>(client));
  }

  // WM_COPYDATA makes the system copy cbData bytes into the viewer's process; the blocking send
  // keeps packet alive for the whole transfer.
  void SendPacket(TZvWindowHandle viewer, const std::vector<std::uint8_t>& packet) override {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(packet.size());
    data.lpData = const_cast<std::uint8_t*>(packet.data());
    SendMessageA(reinterpret_cast<HWND>(viewer), WM_COPYDATA, 0,
                 reinterpret_cast<LPARAM>(&data));
  }

  // The process and thread handles are closed as soon as this returns; the started program keeps
  // running on its own.
  bool StartProgram(const std::string& commandLine) override {
    std::string mutableLine = commandLine; // CreateProcessA may write to it
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
      return false;
    unique_handle process(pi.hProcess), thread(pi.hThread);
    return true;
  }

  // Drains the queue, then waits up to 10 ms for new input, so a caller polling in a loop does not
  // spin.
  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The WM_QUIT taken from the queue is posted again, so the application's own loop still
        // ends.
        PostQuitMessage(static_cast<int>(msg.wParam)); // leave it to the real loop
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }

  std::string ProgramFileName() override { return ZvProgramFileName(); }
  double Now() override { return ZvNowAsOleDate(); }
};

} // namespace

std::unique_ptr<TZvDebugTransport> ZvCreateDebugTransport() {
  return std::make_unique<TWindowTransport>();
}

double ZvNowAsOleDate() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  TZvDateTimeParts t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  t.Millisecond = st.wMilliseconds;
  return ZvEncodeOleDate(t);
}

} // namespace zv
