// SetFileAttributeBits on Windows.
#include <windows.h>

#include <string>

#include "support/FileAttributes.h"

namespace zv::test {

// Hands the bits straight to SetFileAttributesA; true when that call succeeds.
bool SetFileAttributeBits(std::string_view name, std::int32_t attr) {
  return SetFileAttributesA(std::string(name).c_str(), static_cast<DWORD>(attr)) != 0;
}

} // namespace zv::test
