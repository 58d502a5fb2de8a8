// Stand-in provider program for the object manager's tests: after a delay
// it creates a top-level window of class "TProviderForm" (never shown, as a
// provider started hidden keeps it), then stays until it is closed or its
// lifetime ends.
//
// Settings come from the environment, because the object manager starts the
// provider with no parameters:
//   ZV_PROVIDER_DELAY     milliseconds before the window exists (default 0;
//                         negative: never create it)
//   ZV_PROVIDER_LIFETIME  milliseconds until the program ends (default 30000)
//   ZV_PROVIDER_RECORD    file that receives the line "show=<n>", the show
//                         state the program was started with, and once the
//                         window exists "window=<GetTickCount()>"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : def;
}

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, msg, wparam, lparam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  GetStartupInfoA(&si);
  const int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
  if (const char* record = std::getenv("ZV_PROVIDER_RECORD")) {
    if (FILE* f = std::fopen(record, "wb")) {
      std::fprintf(f, "show=%d\n", show);
      std::fclose(f);
    }
  }
  const int delay = EnvInt("ZV_PROVIDER_DELAY", 0);
  const DWORD lifetime = static_cast<DWORD>(EnvInt("ZV_PROVIDER_LIFETIME", 30000));
  const DWORD start = GetTickCount();
  if (delay < 0) {
    Sleep(lifetime);
    return 0;
  }
  Sleep(static_cast<DWORD>(delay));

  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "TProviderForm";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("TProviderForm", "Provider", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  if (const char* record = std::getenv("ZV_PROVIDER_RECORD")) {
    if (FILE* f = std::fopen(record, "ab")) {
      std::fprintf(f, "window=%lu\n", static_cast<unsigned long>(GetTickCount()));
      std::fclose(f);
    }
  }
  SetTimer(window, 1, 100, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (GetTickCount() - start >= lifetime) break;
    DispatchMessageA(&msg);
  }
  return 0;
}
