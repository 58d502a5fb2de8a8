// The InterBase presence check; see uIBUtils.h for the codes.
#include "setup/uIBUtils.h"

#include <windows.h>

#include "rtl/AnsiStrings.h"
#include "rtl/Registry.h"

namespace zv {

namespace {

constexpr std::string_view kBorlandKey = "SOFTWARE\\Borland\\InterBase\\CurrentVersion";
constexpr std::string_view kInterBaseCorpKey = "SOFTWARE\\InterBase Corp\\InterBase\\CurrentVersion";
constexpr std::string_view kVersionValue = "Version";
constexpr std::string_view kClientLibrary = "GDS32.DLL";

// Keys under HKEY_LOCAL_MACHINE are only readable for normal users on the NT
// family; the older family grants full access.
bool iIsNTFamily() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool iIsFile(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string iJoin(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
    path += '\\';
  path += name;
  return path;
}

// The process environment as the system keeps it (the C runtime's copy does
// not see later changes); empty when the variable is missing.
std::string iGetEnvironmentVariable(const char* name) {
  std::string value(256, '\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.assign(n, '\0');
  }
}

} // namespace

std::uint8_t IBStateOfVersion(std::string_view version) {
  if (AnsiUpperCase(version).find("FIREBIRD") != std::string::npos) return 0;
  // The fifth character is the major version digit ("WI-V6.0.1.6"). A shorter
  // text has none; like the four-character text, whose fifth character is
  // its end, it counts as an older server, so the InterBase setup runs.
  if (version.size() < 5) return 1;
  return static_cast<unsigned char>(version[4]) >= '6' ? 0 : 1;
}

bool IBFileOnSearchPath(std::string_view fileName, std::string_view pathList) {
  if (iIsFile(std::string(fileName))) return true;
  while (!pathList.empty()) {
    const auto semi = pathList.find(';');
    const std::string_view folder = pathList.substr(0, semi);
    pathList = semi == std::string_view::npos ? std::string_view() : pathList.substr(semi + 1);
    if (!folder.empty() && iIsFile(iJoin(folder, fileName))) return true;
  }
  return false;
}

std::uint8_t IsIBInstalled() {
  std::uint8_t result = 2;
  {
    TRegistry reg(iIsNTFamily() ? TRegAccess::Read : TRegAccess::All);
    reg.SetRootKey(TRootKey::LocalMachine);
    bool open = false;
    if (reg.KeyExists(kBorlandKey))
      open = reg.OpenKey(kBorlandKey, /*canCreate=*/false);
    else if (reg.KeyExists(kInterBaseCorpKey))
      open = reg.OpenKey(kInterBaseCorpKey, /*canCreate=*/false);
    if (open && reg.ValueExists(kVersionValue))
      result = IBStateOfVersion(reg.ReadString(kVersionValue));
  }
  if (result == 2) {
    if (IBFileOnSearchPath(kClientLibrary, iGetEnvironmentVariable("PATH"))) result = 3;
  }
  return result;
}

} // namespace zv
