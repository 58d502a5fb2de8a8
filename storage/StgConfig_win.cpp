// The store file resolution and the text conversions of the storage
// library; see StgConfig_win.h.
#include "StgConfig_win.h"

#include <vector>

namespace zvstg {

// A two-pass conversion: the first call, given a null buffer, returns the byte count, and the
// second fills the buffer. For example, L"é" needs 2 bytes. Empty input returns early because the
// API rejects a zero length. The explicit lengths mean no terminator is written and embedded nulls
// are kept.
std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// The same two passes in the other direction, counting UTF-16 units.
std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The length comes from SysStringLen rather than a terminator, so embedded nulls survive; a null
// BSTR reads as empty.
std::string Utf8FromBstr(BSTR text) {
  return text ? Utf8FromWide(std::wstring_view(text, SysStringLen(text))) : std::string();
}

// A truncated result returns the full buffer size, so only n < size proves the path fit; the
// buffer doubles from MAX_PATH until it does. Cutting after the last separator keeps the trailing
// backslash, and a path with none gives an empty string, since npos + 1 is 0.
std::wstring StgProgramDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      return path.substr(0, path.find_last_of(L"\\/") + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

namespace {

// names is a double-null-terminated list; the walk stops at its empty entry and compares without
// regard to case.
bool HasSection(const std::vector<wchar_t>& names, const wchar_t* wanted) {
  for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1)
    if (lstrcmpiW(p, wanted) == 0) return true;
  return false;
}

// The file wins only when it has both sections. Its StorageFile is then returned even when empty,
// and the registry is not consulted. Only string-typed registry values count, and REG_EXPAND_SZ is
// used unexpanded.
std::wstring ConfiguredStorageFile(const std::wstring& dir) {
  const std::wstring cfg = dir + L"ZARVIK.CFG";
  if (GetFileAttributesW(cfg.c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::vector<wchar_t> names(32768);
    GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), cfg.c_str());
    if (HasSection(names, L"Client") && HasSection(names, L"Server")) {
      std::vector<wchar_t> value(32768);
      const DWORD n = GetPrivateProfileStringW(L"Server", L"StorageFile", L"", value.data(),
                                               static_cast<DWORD>(value.size()), cfg.c_str());
      return std::wstring(value.data(), n);
    }
  }
  HKEY key = nullptr;
  std::wstring result;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\ORTEL a.s.\\Repository\\Server", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"StorageFile", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
      // size is in bytes. The extra element guarantees a terminator even when the stored data
      // lacks one, and reading stops at the first null.
      std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
      if (RegQueryValueExW(key, L"StorageFile", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) == ERROR_SUCCESS)
        result = value.data();
    }
    RegCloseKey(key);
  }
  return result;
}

// Only spaces, tabs, CR and LF count as blank, and an empty string is blank.
bool IsBlank(std::wstring_view s) { return s.find_first_not_of(L" \t\r\n") == std::wstring_view::npos; }

} // namespace

std::wstring StgResolveFile(std::wstring_view fileName) {
  const std::wstring dir = StgProgramDir();
  std::wstring name(fileName);
  if (IsBlank(name)) name = ConfiguredStorageFile(dir);
  if (IsBlank(name)) name = L"Storage";
  // Absolute means a drive form such as "C:..." or a leading slash or backslash. For example,
  // "data\repo" becomes "<dir>data\repo.zvdb".
  const bool absolute = (name.size() >= 2 && name[1] == L':') || name[0] == L'\\' || name[0] == L'/';
  if (!absolute) name = dir + name;
  const auto slash = name.find_last_of(L"\\/");
  const auto dot = name.find_last_of(L'.');
  // Only a dot in the last component counts as an extension: "C:\a.b\store" gets ".zvdb", while
  // "store.db" keeps its own.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) name += L".zvdb";
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // GetFullPathNameW normalises "." and ".."; on failure or overflow, the unnormalised name is
  // returned.
  return (n > 0 && n < full.size()) ? std::wstring(full.data(), n) : name;
}

} // namespace zvstg
