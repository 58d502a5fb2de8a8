// The stream base class, the file stream with its open-mode word and the
// in-memory stream.
//
// Positions and sizes are 64-bit byte offsets from the start of the stream.
// Read and Write are the primitive transfers: they move up to Count bytes and
// return how many moved (0 at the end of a stream, or when a device takes
// nothing). ReadBuffer and WriteBuffer demand every byte and raise EReadError
// "Stream read error" / EWriteError "Stream write error" otherwise.
//
// Ownership: a stream owns only its own storage (file handle, memory block).
// Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;

  // REQUIRES: Count >= 0.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Returns the new position. Seeking before the start raises EStreamError.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // Cuts or extends the stream to NewSize bytes; the position becomes NewSize.
  virtual void SetSize(std::int64_t newSize) = 0;

  std::int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  // The size, found by seeking to the end and back.
  virtual std::int64_t GetSize();

  void ReadBuffer(void* buffer, std::int32_t count);
  void WriteBuffer(const void* buffer, std::int32_t count);
};

// The open-mode word of the file API: access in bits 0-1, sharing in bits
// 4-6, or fmCreate. On Linux the sharing bits are accepted and ignored.
enum : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

// A file opened by name. fmCreate creates the file, or empties an existing
// one, for reading and writing without sharing; failure raises EFCreateError
// "Cannot create file <name>". Any other mode opens an existing file and
// raises EFOpenError "Cannot open file <name>" on failure. Names use
// backslashes on every build (mapped to "/" on Linux). A failing transfer at
// the system level reads or writes 0 bytes; SetSize failure raises
// EWriteError.
class TFileStream : public TStream {
public:
  TFileStream(std::string_view fileName, std::uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
  std::intptr_t FHandle; // a POSIX descriptor or a Windows HANDLE
};

// A growable block of memory. Seeking past the end is allowed; a write there
// fills the gap with zeros.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : FData(bytes.begin(), bytes.end()) {}

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FData.size()); }

  const std::vector<char>& Data() const { return FData; }
  std::string Bytes() const { return std::string(FData.begin(), FData.end()); }
  void Clear() { FData.clear(); FPos = 0; }

private:
  std::vector<char> FData;
  std::int64_t FPos = 0;
};

} // namespace zv
