// The launcher's application object; see uApplication.h.
#include "setup/uApplication.h"

#include "rtl/Exceptions.h"
#include "rtl/WideText.h"

namespace zv {

namespace {
constexpr const wchar_t* kAppClass = L"TApplication";
} // namespace

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Looking up the class first makes later calls return here, so a second window of the same class
  // reuses the first registration.
  if (GetClassInfoExW(instance, name, &wc)) return; // once per process
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  // Icon resource 1 of the program; the stock application icon stands in when the program has
  // none.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

std::string ExceptionText(const std::exception& e) {
  const auto* own = dynamic_cast<const Exception*>(&e);
  std::string text = own ? own->Message() : std::string(e.what());
  // For example "Disk full" becomes "Disk full."; a text ending in ".", ")" or a blank, all at or
  // below '.', stays as it is. CP1250 letters above 0x7F also get the full stop because the byte
  // is read as unsigned.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

TApplication::TApplication() : FInstance(GetModuleHandleW(nullptr)) {
  RegisterWindowClass(FInstance, kAppClass, &TApplication::WndProc, nullptr);
  // The window is zero-size at the screen's centre. Passing this as the creation parameter lets
  // WndProc store it at WM_NCCREATE.
  FHandle = CreateWindowExW(0, kAppClass, L"",
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                            0, 0, nullptr, nullptr, FInstance, this);
}

TApplication::~TApplication() {
  if (FHandle) DestroyWindow(FHandle);
}

void TApplication::SetTitle(std::string_view title) {
  FTitle = title;
  if (FHandle) SetWindowTextW(FHandle, WideFromCP1250(title).c_str());
}

LRESULT CALLBACK TApplication::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  // Messages that arrive before WM_NCCREATE find no pointer and go straight to DefWindowProcW.
  auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (self) {
    switch (msg) {
    case WM_SETFOCUS:
      // The task-bar button activates this window; the user works in the
      // main window.
      if (self->FMainForm && IsWindowVisible(self->FMainForm) && IsWindowEnabled(self->FMainForm)) {
        SetFocus(self->FMainForm);
        return 0;
      }
      break;
    case WM_CLOSE:
      // Only posts the quit message; the window itself is destroyed by the destructor.
      self->Terminate();
      return 0;
    default:
      break;
    }
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

bool TApplication::ProcessMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    // The code comes from PostQuitMessage, so it is 0 when it was posted by Terminate.
    FExitCode = static_cast<int>(msg.wParam);
    return true;
  }
  // Tab, Enter and Esc are handled by the main form's controls here; a message handled this way
  // must not be dispatched a second time.
  if (FMainForm && IsDialogMessageW(FMainForm, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void TApplication::ProcessMessages() {
  // Returns at the first empty queue or once the quit message is seen; it never waits.
  while (!FTerminated && ProcessMessage()) {
  }
}

void TApplication::Run() {
  if (FHandle) ShowWindow(FHandle, SW_SHOWNOACTIVATE);
  while (!FTerminated) {
    // WaitMessage blocks until something new arrives instead of spinning on an empty queue.
    if (!ProcessMessage()) WaitMessage();
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::HandleException(const std::exception& e) {
  // A set OnException replaces the error box completely.
  if (OnException)
    OnException(e);
  else
    ShowException(e);
}

void TApplication::ShowException(const std::exception& e) {
  MessageBoxW(FHandle, WideFromCP1250(ExceptionText(e)).c_str(), WideFromCP1250(FTitle).c_str(),
              MB_OK | MB_ICONERROR);
}

} // namespace zv
