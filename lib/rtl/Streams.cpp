/*
 * Implements the shared stream helpers and the in-memory stream. GetSize, ReadBuffer and
 * WriteBuffer are built only on the virtual Read, Write and Seek, so every derived stream inherits
 * them. TMemoryStream keeps its bytes in FData and a position in FPos that may lie past the end;
 * it overrides GetSize so that the size comes from the vector rather than from seeking.
 */
#include "rtl/Streams.h"

#include <algorithm>
#include <cstring>

#include "rtl/Exceptions.h"

namespace zv {

// The absolute seek back restores the caller's position, so GetSize leaves no visible move.
std::int64_t TStream::GetSize() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  // A count of 0 never calls Read; a short read, such as 3 of 8 bytes, raises the read error.
  if (count != 0 && Read(buffer, count) != count) RaiseReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && Write(buffer, count) != count) RaiseWriteError();
}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
  const std::int64_t size = GetSize();
  // A position at or past the end reads nothing and returns 0.
  if (count <= 0 || FPos >= size) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - FPos));
  std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = FPos + count;
  // A write past the end grows the vector, and resize fills the gap with zeros: size 4, FPos 10
  // and count 2 give size 12 with bytes 4 to 9 zero.
  if (end > GetSize()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPos;
  else if (origin == TSeekOrigin::soEnd) base = GetSize();
  // Only a negative result is refused; any position past the end is accepted.
  if (base + offset < 0) throw EStreamError("Invalid stream position");
  FPos = base + offset;
  return FPos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(newSize));
  // The position moves to the new end, as the base class requires.
  FPos = newSize;
}

} // namespace zv
