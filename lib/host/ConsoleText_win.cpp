// Console texts on Windows: the wide console call for a console, else the
// console's output code page, else UTF-8.
#include "host/ConsoleText.h"

#include <windows.h>

#include "rtl/Cp1250.h"

namespace zv {

namespace {

std::string InCodePage(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const std::u16string wide = Utf16FromCp1250(text);
  const auto* w = reinterpret_cast<const wchar_t*>(wide.data());
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, w, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, w, length, out.data(), n, nullptr, nullptr);
  return out;
}

} // namespace

std::string ZvConsoleText(std::string_view text) {
  // No console: nobody has chosen a code page, and UTF-8 is the one that
  // holds every letter (and what a Linux terminal behind Wine expects).
  const UINT codePage = GetConsoleOutputCP();
  return codePage ? InCodePage(text, codePage) : ZvUtf8FromCp1250(text);
}

void ZvConsoleWrite(std::FILE* stream, std::string_view text) {
  std::fflush(stream);
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::u16string wide = Utf16FromCp1250(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    const std::string bytes = ZvConsoleText(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
  }
  std::fflush(stream);
}

} // namespace zv
