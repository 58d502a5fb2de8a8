// CP1250 <-> UTF-16 through the system's code page tables.
#include "rtl/WideText.h"

#include <windows.h>

namespace zv {

namespace {
constexpr UINT kCentralEuropean = 1250;
}

// Sizes the result with a first call, then fills a string of that length with a second. An empty
// text returns before either call, as a zero length is rejected by the API.
std::wstring WideFromCP1250(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(kCentralEuropean, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kCentralEuropean, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::string CP1250FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // Uses the same two-step sizing, here towards code page 1250.
  const int n = WideCharToMultiByte(kCentralEuropean, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kCentralEuropean, 0, text.data(), static_cast<int>(text.size()),
                      narrow.data(), n, nullptr, nullptr);
  return narrow;
}

} // namespace zv
