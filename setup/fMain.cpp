// The launcher's main window; see fMain.h.
#include "setup/fMain.h"

#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include "host/uVers.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "setup/uIBUtils.h"
#include "rtl/WideText.h"

namespace zv {

// Set by /CONTINUE; each activation of the main window then posts WM_ZVCONTINUE, which starts the
// installation as a click would.
bool ContinueAfterRestart = false;
bool NoHelpUpdate = false;

void ReadSwitches(const std::vector<std::string>& params) {
  for (const auto& p : params) {
    // Switches are compared after upper-casing, so "/continue" counts too; unknown parameters are
    // ignored, and repeats change nothing.
    const std::string upper = UpperCase(p); // ASCII letters only
    if (upper == "/CONTINUE")
      ContinueAfterRestart = true;
    else if (upper == "/NOHELPUPDATE")
      NoHelpUpdate = true;
  }
}

namespace {

constexpr const wchar_t* kFormClass = L"TfrmMain";
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 273;

HFONT iSansSerif(int weight, BYTE charset) {
  // A negative height asks GDI for a character height of 11 pixels rather than a cell height.
  return CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     L"MS Sans Serif");
}

// The JPEG of resource IDR_LOGO as a bitmap, or null when the program has
// none or it cannot be decoded (the window then shows the plain background).
HBITMAP iLoadLogo(HINSTANCE instance) {
  // Every failure on the way returns null without raising.
  HRSRC res = FindResourceW(instance, MAKEINTRESOURCEW(IDR_LOGO), MAKEINTRESOURCEW(10));
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(instance, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return nullptr;
  IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), SizeofResource(instance, res));
  if (!stream) return nullptr;

  HBITMAP result = nullptr;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // GDI+ is started only for this decode and shut down again. The GDI+ bitmap is disposed before
  // shutdown, while the resulting HBITMAP is a GDI object that outlives it and belongs to the
  // caller.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok) {
      Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap(bitmap, &result, 0xFF000000);
      Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
    Gdiplus::GdiplusShutdown(token);
  }
  // Once created, the memory stream is released on every path.
  stream->Release();
  return result;
}

} // namespace

TfrmMain::TfrmMain(TApplication& app) : FApp(app) {
  RegisterWindowClass(app.Instance(), kFormClass, &TfrmMain::WndProc,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  FFont.reset(iSansSerif(FW_NORMAL, DEFAULT_CHARSET));
  FLabelFont.reset(iSansSerif(FW_BOLD, EASTEUROPE_CHARSET));
  FLogo.reset(iLoadLogo(app.Instance()));

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r{0, 0, kClientWidth, kClientHeight};
  // AdjustWindowRectEx grows the 380 by 273 client area by the caption and frame, so the client
  // area keeps that size; the window is then centred on the primary screen.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  // Passing this as creation data lets WndProc bind the object to the window at WM_NCCREATE,
  // before any message reaches Dispatch.
  FHandle = CreateWindowExW(exStyle, kFormClass, WideFromCP1250("KELM® T7 - Příprava instalace").c_str(),
                            style, x, y, w, h, app.Handle(), nullptr, app.Instance(), this);
  if (!FHandle) throw EOSError("Cannot create the main window");
  CreateControls();
  // Only the first form created becomes the application's main form.
  if (!app.MainForm()) app.SetMainForm(FHandle);

  // An error in FormCreate is reported through the application and the window stays, so
  // construction does not fail because of it.
  try {
    FormCreate();
  } catch (const std::exception& e) {
    FApp.HandleException(e);
  }
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  // The main form is cleared only if it is still this window; the window is destroyed here rather
  // than on WM_CLOSE.
  if (FApp.MainForm() == FHandle) FApp.SetMainForm(nullptr);
  DestroyWindow(FHandle);
}

void TfrmMain::CreateControls() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  const HINSTANCE inst = FApp.Instance();
  auto child = [&](const wchar_t* cls, const char* text, DWORD style, int x, int y, int w, int h,
                   int id, HFONT font) {
    HWND c = CreateWindowExW(0, cls, WideFromCP1250(text).c_str(), WS_CHILD | style, x, y, w, h,
                             FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst,
                             nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
  };
  // Creation order is the tab order: Instalovat, Konec, the progress bar.
  btnInstall = child(L"BUTTON", "Instalovat", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY, 116,
                     243, 75, 25, IDC_INSTALL, FFont.get());
  btnCancel = child(L"BUTTON", "Konec", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 198, 243, 75, 25,
                    IDC_CANCEL, FFont.get());
  // The progress bar is created without WS_VISIBLE, so it stays hidden over the button row until
  // shown; its range is 0 to 100.
  Progress = child(PROGRESS_CLASSW, "", 0, 0, 244, 380, 21, IDC_PROGRESS, FFont.get());
  SendMessageW(Progress, PBM_SETRANGE32, 0, 100);
  // The placeholder text is replaced by FormCreate.
  lblVersion = child(L"STATIC", "Verze 0.00.000", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 149, 215, 87,
                     13, IDC_VERSION, FLabelFont.get());
  // This is the focus target restored on the first activation.
  FFocus = btnInstall;
}

void TfrmMain::Show() {
  ShowWindow(FHandle, SW_SHOW);
  FormShow();
}

void TfrmMain::FormCreate() {
  SetWindowTextW(lblVersion, WideFromCP1250("Verze " + ZvGetVersionString()).c_str());
  FIBState = IsIBInstalled();
  FTempFiles.Clear();
}

void TfrmMain::FormShow() {
  // The logo first, before anything else keeps the thread busy.
  RECT logo{0, 0, kClientWidth, 235};
  // RDW_UPDATENOW paints the logo area at once instead of waiting for WM_PAINT on an idle queue;
  // RDW_ALLCHILDREN includes the version label drawn over it.
  RedrawWindow(FHandle, &logo, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TfrmMain::FormActivate() {
  // The message is posted rather than handled here, so activation finishes first; since every
  // activation posts one, the guard in btnInstallClick drops the later ones.
  if (ContinueAfterRestart) PostMessageW(FHandle, WM_ZVCONTINUE, 0, 0);
}

void TfrmMain::FormDestroy() {
  // Later calls, from the destructor or elsewhere, do nothing.
  if (FDestroyed) return;
  FDestroyed = true;
  FTempFiles.Clear();
}

void TfrmMain::btnInstallClick() {
  // A second start (a further continue message, or a click let through
  // while the sequence handles pending messages) is ignored.
  if (FInstallStarted) return;
  FInstallStarted = true;
  // If RunInstallation raises, Terminate is not reached and the error goes to WndProc's handler;
  // the flag stays set, so no second installation starts.
  RunInstallation();
  FApp.Terminate();
}

void TfrmMain::btnCancelClick() { FApp.Terminate(); }

void TfrmMain::WMZvContinue() { btnInstallClick(); }

// BN_CLICKED is acted on only for a button that is both visible and enabled.
bool TfrmMain::Reachable(HWND button) const {
  return IsWindowVisible(button) && IsWindowEnabled(button);
}

void TfrmMain::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(FHandle, &ps);
  // Without a logo only the class background shows; BeginPaint and EndPaint are still paired, so
  // the region is validated.
  if (FLogo) {
    BITMAP bm{};
    GetObjectW(FLogo.get(), sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, FLogo.get());
    // The bitmap is drawn at its own size from the top-left corner.
    BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  EndPaint(FHandle, &ps);
}

LRESULT TfrmMain::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT:
    Paint();
    return 0;
  case WM_CTLCOLORSTATIC:
    // The version label lies over the logo, so its text is drawn white with a null brush, leaving
    // the logo visible behind it.
    if (reinterpret_cast<HWND>(lp) == lblVersion) {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    break;
  case WM_ACTIVATE:
    if (LOWORD(wp) == WA_INACTIVE) {
      HWND focus = GetFocus();
      // On deactivation the focused child is remembered and restored on reactivation; returning 0
      // keeps DefWindowProc from moving focus to the form itself.
      if (focus && IsChild(FHandle, focus)) FFocus = focus;
    } else {
      if (FFocus && IsWindowVisible(FFocus)) SetFocus(FFocus);
      FormActivate();
    }
    return 0;
  case WM_COMMAND:
    if (HIWORD(wp) == BN_SETFOCUS) {
      // The focused button answers Enter and shows the default frame; the
      // form's own default stays "Instalovat" (DM_GETDEFID).
      HWND focused = reinterpret_cast<HWND>(lp);
      // BS_NOTIFY stays in both styles because a button sends BN_SETFOCUS only with it; TRUE
      // redraws the button.
      for (HWND b : {btnInstall, btnCancel})
        SendMessageW(b, BM_SETSTYLE, b == focused ? BS_DEFPUSHBUTTON | BS_NOTIFY : BS_PUSHBUTTON | BS_NOTIFY,
                     TRUE);
      return 0;
    }
    if (HIWORD(wp) == BN_CLICKED) {
      if (LOWORD(wp) == IDC_INSTALL && Reachable(btnInstall)) btnInstallClick();
      if (LOWORD(wp) == IDC_CANCEL && Reachable(btnCancel)) btnCancelClick();
      return 0;
    }
    break;
  case DM_GETDEFID:
    return MAKELRESULT(IDC_INSTALL, DC_HASDEFID);
  case WM_ZVCONTINUE:
    WMZvContinue();
    return 0;
  case WM_CLOSE:
    // Closing only ends the application; the window itself is destroyed by the destructor.
    FApp.Terminate();
    return 0;
  default:
    break;
  }
  return DefWindowProcW(FHandle, msg, wp, lp);
}

LRESULT CALLBACK TfrmMain::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the object pointer given to CreateWindowExW; messages before it find no
  // object and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* self = static_cast<TfrmMain*>(cs->lpCreateParams);
    self->FHandle = wnd;
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  // WM_NCDESTROY also bypasses the object, which may already be in its destructor.
  if (!self || msg == WM_NCDESTROY) return DefWindowProcW(wnd, msg, wp, lp);
  try {
    // Exceptions must not cross the system's callback, so they are reported through the
    // application and the message counts as handled.
    return self->Dispatch(msg, wp, lp);
  } catch (const std::exception& e) {
    self->FApp.HandleException(e);
    return 0;
  }
}

} // namespace zv
