// The launcher's confirmation dialog; see uConfirmDialog.h.
//
// The dialog is made from an in-memory template with no controls; the icon,
// the text and the buttons are placed in pixels when it is created, sized to
// the text in the system's message font, like the system's message box.
#include "setup/uConfirmDialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/WideText.h"

namespace zv {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

struct TFontDeleter {
  void operator()(HFONT font) const {
    if (font) DeleteObject(font);
  }
};
using unique_font = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;

struct TConfirmState {
  std::wstring text;
  unique_font font;
};

// A dialog template without controls: modal frame, caption "Confirm".
std::vector<WORD> iTemplate() {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  std::vector<WORD> t;
  t.push_back(LOWORD(style));
  t.push_back(HIWORD(style));
  t.insert(t.end(), {0, 0}); // extended style
  t.push_back(0);            // no controls
  t.insert(t.end(), {0, 0, 0, 0}); // x, y, cx, cy: set when created
  t.push_back(0); // no menu
  t.push_back(0); // the dialog class
  for (const wchar_t* c = L"Confirm"; *c; ++c) t.push_back(static_cast<WORD>(*c));
  t.push_back(0);
  return t;
}

HWND iChild(HWND dlg, const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& r,
            int id, HFONT font) {
  HWND c = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, dlg,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dlg, GWLP_HINSTANCE)),
                           nullptr);
  if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

void iLayout(HWND dlg, TConfirmState& state) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    state.font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
  const HFONT font = state.font ? state.font.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // The text's size in the message font, wrapped at most at 3/4 of the
  // screen's width.
  RECT textRect{0, 0, GetSystemMetrics(SM_CXSCREEN) * 3 / 4, 0};
  const UINT textFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
  if (HDC dc = GetDC(dlg)) {
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, state.text.c_str(), -1, &textRect, textFormat | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
  }
  const int textWidth = textRect.right - textRect.left;
  const int textHeight = std::max(static_cast<int>(textRect.bottom - textRect.top), kIconSize);

  const int textLeft = kMargin + kIconSize + kMargin;
  const int buttonsWidth = 2 * kButtonWidth + kButtonGap;
  const int clientWidth = std::max(textLeft + textWidth + kMargin, buttonsWidth + 2 * kMargin);
  const int buttonsTop = kMargin + textHeight + kMargin + 4;
  const int clientHeight = buttonsTop + kButtonHeight + kMargin;

  HWND icon = iChild(dlg, L"STATIC", L"", SS_ICON, RECT{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize},
                     -1, nullptr);
  SendMessageW(icon, STM_SETICON,
               reinterpret_cast<WPARAM>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION))), 0);
  iChild(dlg, L"STATIC", state.text, SS_LEFT | SS_NOPREFIX,
         RECT{textLeft, kMargin, textLeft + textWidth, kMargin + textHeight}, -1, font);
  const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
  HWND yes = iChild(dlg, L"BUTTON", L"&Yes", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
                    RECT{buttonsLeft, buttonsTop, buttonsLeft + kButtonWidth, buttonsTop + kButtonHeight},
                    IDYES, font);
  const int noLeft = buttonsLeft + kButtonWidth + kButtonGap;
  iChild(dlg, L"BUTTON", L"&No", BS_PUSHBUTTON | WS_TABSTOP,
         RECT{noLeft, buttonsTop, noLeft + kButtonWidth, buttonsTop + kButtonHeight}, IDNO, font);

  // The window around that client area, centred on the screen.
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dlg, GWL_EXSTYLE)));
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  SetWindowPos(dlg, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_NOACTIVATE);

  SendMessageW(dlg, DM_SETDEFID, IDYES, 0);
  SetFocus(yes);
}

INT_PTR CALLBACK iConfirmProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_INITDIALOG: {
    auto* state = reinterpret_cast<TConfirmState*>(lp);
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    iLayout(dlg, *state);
    MessageBeep(MB_ICONQUESTION);
    return FALSE; // the focus is set: Yes
  }
  case WM_COMMAND:
    switch (LOWORD(wp)) {
    case IDYES:
      EndDialog(dlg, IDYES);
      return TRUE;
    case IDNO:
    case IDCANCEL: // Esc and the close box
      EndDialog(dlg, IDNO);
      return TRUE;
    default:
      break;
    }
    break;
  default:
    break;
  }
  return FALSE;
}

} // namespace

bool ConfirmDialog(HWND owner, std::string_view text) {
  TConfirmState state{WideFromCP1250(text), nullptr};
  const std::vector<WORD> dialog = iTemplate();
  const INT_PTR answer = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
      &iConfirmProc, reinterpret_cast<LPARAM>(&state));
  return answer == IDYES;
}

} // namespace zv
