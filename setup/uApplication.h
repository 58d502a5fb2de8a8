// The launcher's application object: the task-bar window, the message loop
// and the standard error box.
//
// The application window is a zero-size top-level window titled with the
// application title ("KELM T7 Setup"); it owns the main window, so the
// task-bar shows the title and not the main window's caption. Activating it
// (from the task-bar) passes the focus on to the main window; closing it
// ends the launcher.
//
// Handlers run from the loop must not let exceptions cross the system's
// window procedures: every window procedure of the launcher catches and
// passes them to HandleException, which calls OnException when set and
// otherwise shows ShowException's box; the loop then goes on.
//
// Terminate posts the quit message; messages posted before it are still
// handled. Run returns when the quit message arrives; ExitCode is its code.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zv {

class TApplication {
public:
  using TExceptionEvent = std::function<void(const std::exception&)>;

  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  HWND Handle() const { return FHandle; }
  HINSTANCE Instance() const { return FInstance; }

  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string_view title); // CP1250

  // The window whose dialog keys (Tab, Enter, Esc) the loop routes.
  HWND MainForm() const { return FMainForm; }
  void SetMainForm(HWND form) { FMainForm = form; }

  void Run();
  void ProcessMessages(); // handles what is pending, then returns
  void Terminate();
  bool Terminated() const { return FTerminated; }
  int ExitCode() const { return FExitCode; }

  TExceptionEvent OnException;
  void HandleException(const std::exception& e);
  // The error box: the message (with a closing full stop added when it ends
  // in a letter or digit), the application title, an error icon and OK.
  void ShowException(const std::exception& e);

private:
  static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  bool ProcessMessage();

  HINSTANCE FInstance;
  HWND FHandle = nullptr;
  HWND FMainForm = nullptr;
  std::string FTitle;
  bool FTerminated = false;
  int FExitCode = 0;
};

// Registers a window class of this program once; later calls do nothing.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background);

// The text the error box shows for e.
std::string ExceptionText(const std::exception& e);

} // namespace zv
