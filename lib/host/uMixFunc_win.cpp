// Windows side of host/uMixFunc.h: COM GUID creation and the message box.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "host/uMixFunc.h"

namespace zv {
namespace {

// CP1250 bytes to UTF-16, so the Czech letters show whatever the machine's
// code page.
std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(1250, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(1250, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

} // namespace

HResult ZvCreateGuid(TGUID& g) {
  GUID r;
  const HRESULT hr = CoCreateGuid(&r);
  if (SUCCEEDED(hr)) {
    static_assert(sizeof r == sizeof g);
    std::memcpy(&g, &r, sizeof g);
  }
  return static_cast<HResult>(hr);
}

int ZvMessageBox(std::string_view caption, std::string_view text, int icon, int buttons,
                 int defaultButton, int options, bool beep) {
  if (beep) MessageBeep(0);
  const UINT style = ZvMessageBoxStyle(icon, buttons, defaultButton, options);
  return MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(), style);
}

} // namespace zv
