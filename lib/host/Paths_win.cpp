// Paths.h and PathsOs.h on Windows: the ANSI file-system calls.
#include <windows.h>

#include "host/Paths.h"
#include "host/PathsOs.h"

namespace zv {

namespace {

// Calls Get(size, buffer) with a growing buffer for the calls that return
// the needed size (with its terminating zero) when the buffer is too small
// and 0 on failure.
template <class Get>
std::string iGrowingQuery(DWORD first, Get get) {
  std::string buf(first, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = get(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0)
      return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.assign(n + 1, '\0');
  }
  return {};
}

} // namespace

namespace os {

std::string ExpandFullPath(std::string_view name) {
  if (name.empty())
    return {};
  const std::string n(name);
  return iGrowingQuery(MAX_PATH + 1, [&](DWORD size, char* buf) {
    return GetFullPathNameA(n.c_str(), size, buf, nullptr);
  });
}

bool CreateSingleDir(std::string_view name) {
  return CreateDirectoryA(std::string(name).c_str(), nullptr) != 0;
}

} // namespace os

std::string ZvGetTempDir() {
  // 261 is the customary buffer; a longer folder is fetched whole.
  return iGrowingQuery(261, [](DWORD size, char* buf) { return GetTempPathA(size, buf); });
}

bool ZvCreateTempFileEx(std::string_view dir, std::string& fileName) {
  char buf[MAX_PATH + 1] = {};
  if (GetTempFileNameA(std::string(dir).c_str(), "~ZVT", 0, buf) == 0)
    return false;
  fileName = buf;
  return true;
}

bool ZvFileExists(std::string_view name) {
  const DWORD a = GetFileAttributesA(std::string(name).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ZvDirectoryExists(std::string_view name) {
  const DWORD a = GetFileAttributesA(std::string(name).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ZvGetCurrentDir() {
  return iGrowingQuery(MAX_PATH + 1,
                       [](DWORD size, char* buf) { return GetCurrentDirectoryA(size, buf); });
}

bool ZvSetCurrentDir(std::string_view dir) {
  return SetCurrentDirectoryA(std::string(dir).c_str()) != 0;
}

std::string ZvToSystemPath(std::string_view name) {
  return std::string(name);
}

} // namespace zv
