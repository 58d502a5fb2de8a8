// The launcher's main window, TfrmMain, and its two command-line switches.
//
// The window (class "TfrmMain") has a client area of 380 x 273 pixels with a
// fixed dialog border, centred on the screen: the logo painted at the top,
// the version label drawn transparently over it, a progress bar hidden at
// first, and the buttons "Instalovat" (the default button, Enter; id IDOK)
// and "Konec" (the cancel button, Esc; id IDCANCEL). Sizes are pixels and do
// not follow the screen's font size.
//
// Lifecycle: the constructor creates the window and its controls and runs
// FormCreate (errors go to the application's HandleException, the window is
// created anyway); Show shows it and runs FormShow; every activation runs
// FormActivate; the destructor runs FormDestroy and destroys the window.
//
// The installation runs at most once per launcher start: btnInstallClick,
// whether reached by a click, Enter or WM_ZVCONTINUE, does nothing after its
// first run. It runs RunInstallation and then ends the launcher; an error
// raised inside leaves it before the end (the loop shows it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/StringList.h"
#include "setup/uApplication.h"

namespace zv {

class TZvArchiveFiler;

// Private message the window posts to itself to start the installation
// without the user (after a restart); both parameters are 0.
inline constexpr UINT WM_ZVCONTINUE = WM_USER + 888; // 0x778

// Process-wide switches, false at start and set only by ReadSwitches.
extern bool ContinueAfterRestart; // "/CONTINUE"
extern bool NoHelpUpdate;         // "/NOHELPUPDATE"

// Examines params (the command line without the program name): a parameter
// equal to "/CONTINUE" or "/NOHELPUPDATE", ignoring the case of ASCII
// letters, sets its flag; every other parameter is ignored.
void ReadSwitches(const std::vector<std::string>& params);

// Control ids.
inline constexpr int IDC_INSTALL = IDOK;
inline constexpr int IDC_CANCEL = IDCANCEL;
inline constexpr int IDC_PROGRESS = 100;
inline constexpr int IDC_VERSION = 101;

// Resource ids.
inline constexpr int IDR_LOGO = 200; // RCDATA: the JPEG logo, 380 x 235

class TfrmMain {
public:
  explicit TfrmMain(TApplication& app);
  virtual ~TfrmMain();
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  HWND Handle() const { return FHandle; }
  void Show();

  // Events and handlers.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormDestroy();
  void btnInstallClick();
  void btnCancelClick();
  void WMZvContinue();

  std::uint8_t IBState() const { return FIBState; }

protected:
  // The installation sequence (fMainInstall.cpp): unpacks the setup archive
  // and runs the installers; the caller then ends the launcher. Virtual so
  // that the window's own tests can put a counter in its place.
  virtual void RunInstallation();
  // The archive filer's per-file event: advances the progress bar by one.
  void FilerExtractFile(TZvArchiveFiler& sender, const std::string& fileName, bool& canExtract);
  // The restart question; true on Yes.
  bool AskRestart();

  TApplication& FApp;
  HWND FHandle = nullptr;
  HWND lblVersion = nullptr;
  HWND Progress = nullptr;
  HWND btnInstall = nullptr;
  HWND btnCancel = nullptr;

  TStringList FTempFiles; // files in the temporary folder to delete at the end
  std::uint8_t FIBState = 0;
  bool FIBSetupOK = false;
  bool FSetupOK = false;
  bool FRebootNeeded = false;
  std::string FNextProgram;

private:
  struct TGdiDeleter {
    void operator()(HGDIOBJ obj) const {
      if (obj) DeleteObject(obj);
    }
  };
  template <class H> using unique_gdi = std::unique_ptr<std::remove_pointer_t<H>, TGdiDeleter>;

  static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  void Paint();
  bool Reachable(HWND button) const;

  unique_gdi<HFONT> FFont;
  unique_gdi<HFONT> FLabelFont;
  unique_gdi<HBITMAP> FLogo;
  HWND FFocus = nullptr;
  bool FInstallStarted = false;
  bool FDestroyed = false;
};

} // namespace zv
