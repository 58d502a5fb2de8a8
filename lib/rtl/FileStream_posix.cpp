// TFileStream on Linux: a POSIX descriptor. Sharing bits are ignored; the
// name's backslashes become slashes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/Paths.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace zv {

// Only a mode exactly equal to fmCreate creates or truncates the file (permissions 0666 less the
// umask); otherwise the low two bits choose the access, 3 is refused, and the file must already
// exist.
TFileStream::TFileStream(std::string_view fileName, std::uint16_t mode)
    : FFileName(fileName), FHandle(-1) {
  const std::string sys = ZvToSystemPath(fileName);
  if (mode == fmCreate) {
    FHandle = ::open(sys.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) RaiseCreateError(fileName);
    return;
  }
  int flags = O_RDONLY;
  switch (mode & 3) {
  case fmOpenWrite: flags = O_WRONLY; break;
  case fmOpenReadWrite: flags = O_RDWR; break;
  case fmOpenRead: break;
  default: RaiseOpenError(fileName);
  }
  FHandle = ::open(sys.c_str(), flags | O_CLOEXEC);
  if (FHandle < 0) RaiseOpenError(fileName);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

// A read interrupted by a signal is retried; any other failure reads as 0 bytes, the same as end
// of file.
std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do n = ::read(static_cast<int>(FHandle), buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

// Loops over short writes until count bytes are out; on a failure or a zero-byte write it stops
// and returns how many were written, so callers must compare the result with count.
std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(static_cast<int>(FHandle), static_cast<const char*>(buffer) + done,
                              static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                         : SEEK_END;
  const off_t r = ::lseek(static_cast<int>(FHandle), static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Invalid stream position");
  return static_cast<std::int64_t>(r);
}

// ftruncate does not move the offset, so the Seek first leaves the position at newSize; when the
// file grows, the new bytes read as zeros.
void TFileStream::SetSize(std::int64_t newSize) {
  Seek(newSize, TSeekOrigin::soBeginning);
  if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(newSize)) != 0) RaiseWriteError();
}

} // namespace zv
