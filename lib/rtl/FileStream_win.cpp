// TFileStream on Windows: a file handle from CreateFileA, with the access and
// sharing bits of the open-mode word.
#include <windows.h>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace zv {
namespace {

// FHandle holds the HANDLE as an integer; H converts it back for the API calls.
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

} // namespace

TFileStream::TFileStream(std::string_view fileName, std::uint16_t mode)
    : FFileName(fileName), FHandle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  HANDLE h;
  if (mode == fmCreate) {
    // fmCreate replaces any existing file (CREATE_ALWAYS) and shares it with no one while it is
    // open.
    h = ::CreateFileA(FFileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) RaiseCreateError(fileName);
  } else {
    static const DWORD access[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    // fmShareCompat (0) and fmShareExclusive (0x10) both share nothing.
    static const DWORD share[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE};
    // Bits 0-1 pick the access and bits 4-7 the sharing: for mode 0x22, a is 2 (read and write)
    // and s is 2, so other openers may only read. Values past the tables are refused before they
    // are used as indexes.
    const unsigned a = mode & 3, s = (mode & 0xF0) >> 4;
    if (a > 2 || s > 4) RaiseOpenError(fileName);
    h = ::CreateFileA(FFileName.c_str(), access[a], share[s], nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) RaiseOpenError(fileName);
  }
  FHandle = reinterpret_cast<std::intptr_t>(h);
}

TFileStream::~TFileStream() {
  if (H(FHandle) != INVALID_HANDLE_VALUE) ::CloseHandle(H(FHandle));
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  DWORD n = 0;
  // A failed ReadFile reads as 0 bytes, which callers cannot tell apart from end of file.
  if (!::ReadFile(H(FHandle), buffer, static_cast<DWORD>(count), &n, nullptr)) return 0;
  return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  DWORD n = 0;
  // This is a single WriteFile call: a short count is returned as it is, and a failure gives 0.
  if (!::WriteFile(H(FHandle), buffer, static_cast<DWORD>(count), &n, nullptr)) return 0;
  return static_cast<std::int32_t>(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                           : FILE_END;
  LARGE_INTEGER dist, pos;
  dist.QuadPart = offset;
  // SetFilePointerEx puts the new absolute position in pos, so the result means the same for every
  // origin.
  if (!::SetFilePointerEx(H(FHandle), dist, &pos, method))
    throw EStreamError("Invalid stream position");
  return pos.QuadPart;
}

void TFileStream::SetSize(std::int64_t newSize) {
  // SetEndOfFile cuts or extends the file at the current pointer, hence the Seek first; the
  // position stays at newSize.
  Seek(newSize, TSeekOrigin::soBeginning);
  if (!::SetEndOfFile(H(FHandle))) RaiseWriteError();
}

} // namespace zv
