// Windows side of host/uMixFunc.h: COM GUID creation and the message box.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "host/uMixFunc.h"
#include "rtl/WideText.h"

namespace zv {

HResult ZvCreateGuid(TGUID& g) {
  GUID r;
  const HRESULT hr = CoCreateGuid(&r);
  if (SUCCEEDED(hr)) {
    // The byte copy needs the platform GUID and TGUID to have one size; a mismatch stops the
    // build.
    static_assert(sizeof r == sizeof g);
    std::memcpy(&g, &r, sizeof g);
  }
  return static_cast<HResult>(hr);
}

int ZvMessageBox(std::string_view caption, std::string_view text, int icon, int buttons,
                 int defaultButton, int options, bool beep) {
  // The beep sounds before the box, since MessageBoxW does not return until a button is pressed.
  if (beep) MessageBeep(0);
  const UINT style = ZvMessageBoxStyle(icon, buttons, defaultButton, options);
  return MessageBoxW(GetActiveWindow(), WideFromCP1250(text).c_str(),
                     WideFromCP1250(caption).c_str(), style);
}

} // namespace zv
