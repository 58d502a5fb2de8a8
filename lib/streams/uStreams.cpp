/*
 * Implements the archive's stream helpers. CopyLoop carries the growing-chunk copy for both
 * stream-sourced copies, while ZvCopyStreamFromReader copies an exact count. The compress and
 * decompress helpers chain a zlib stream onto a TZvWriterStream or TZvReaderStream and drive it
 * with ZvCopyStream. The window and writer streams translate TStream positions into reader or
 * writer positions relative to where each was created. TZvTempFile keeps one scratch file open
 * across Reuse calls and deletes it on destruction.
 */
#include "streams/uStreams.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/Paths.h"
#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"

namespace zv {

TCompressionLevel ZvArchiveCompressionLevel = TCompressionLevel::clMax;

namespace {

constexpr std::int64_t kFirstChunk = 256;
constexpr std::int64_t kMaxChunk = 65536;

// The copy loop of ZvCopyStream: Read(buf, n) returns the bytes got,
// Write(buf, n) stores them.
template <class ReadFn, class WriteFn>
std::int64_t CopyLoop(ReadFn&& read, WriteFn&& write, std::int64_t count) {
  std::int64_t chunk = kFirstChunk;
  std::vector<char> buf(static_cast<size_t>(chunk));
  std::int64_t total = 0;
  for (;;) {
    // With a positive count, a request never exceeds what is still wanted.
    const std::int64_t want = (count > 0 && count < chunk) ? count : chunk;
    const std::int32_t got = read(buf.data(), static_cast<std::int32_t>(want));
    write(buf.data(), got);
    total += got;
    // Example with count 1000: the first read gets 256 (744 left), the chunk grows to 1024 and is
    // cut to 744, and the next read of 744 equals the rest, ending the copy at 1000.
    if (count > 0) {
      if (got == count) break;
      count -= got;
    }
    // A read short of the chunk means the source ran dry.
    if (got < chunk) break;
    // Growth stops at 64 KiB, and also once the rest is smaller than the chunk, since the request
    // is already cut to the rest.
    if ((count > 0 && count < chunk) || chunk >= kMaxChunk) continue;
    chunk *= 4;
    if (count > 0) chunk = std::min(chunk, count);
    buf.resize(static_cast<size_t>(chunk));
  }
  return total;
}

} // namespace

std::int64_t ZvCopyStream(TStream& source, TStream& dest, std::int64_t count) {
  return CopyLoop([&](char* b, std::int32_t n) { return source.Read(b, n); },
                  [&](const char* b, std::int32_t n) { dest.WriteBuffer(b, n); }, count);
}

std::int64_t ZvCopyStreamToWriter(TStream& source, TWriter& writer, std::int64_t count) {
  return CopyLoop([&](char* b, std::int32_t n) { return source.Read(b, n); },
                  [&](const char* b, std::int32_t n) { writer.Write(b, n); }, count);
}

std::int64_t ZvCopyStreamFromReader(TReader& reader, TStream& dest, std::int64_t count) {
  if (count <= 0) ZvRaiseArchiveError(ZvErrZeroCopy);
  std::int64_t chunk = kFirstChunk;
  std::vector<char> buf(static_cast<size_t>(std::min(chunk, count)));
  // Count 1500 is read as 256, 1024 and then 220 bytes; the buffer grows only when a piece needs
  // more room.
  for (std::int64_t left = count; left > 0;) {
    const auto n = static_cast<std::int32_t>(std::min(chunk, left));
    if (buf.size() < static_cast<size_t>(n)) buf.resize(static_cast<size_t>(n));
    reader.Read(buf.data(), n);
    dest.WriteBuffer(buf.data(), n);
    left -= n;
    if (chunk < kMaxChunk) chunk *= 4;
  }
  return count;
}

std::int64_t ZvDecompressStreamFromReader(TReader& reader, TStream& dest, std::int64_t count) {
  // Declaration order matters: the inflater is destroyed before the window it reads from, and the
  // window's destructor then puts the reader back where the compressed data began.
  TZvReaderStream window(reader, count);
  TDecompressionStream inflater(window);
  // Count 0 copies until the inflater gives no more output.
  return ZvCopyStream(inflater, dest, 0);
}

std::int64_t ZvCompressStreamToWriter(TStream& source, TWriter& writer, std::int64_t count) {
  TZvWriterStream out(writer);
  TCompressionStream deflater(ZvArchiveCompressionLevel, out);
  const std::int64_t consumed = ZvCopyStream(source, deflater, count);
  // Finish emits the deflater's pending output and the stream end; without it the writer would
  // hold an incomplete zlib stream.
  deflater.Finish();
  return consumed;
}

// ---- TZvReaderStream --------------------------------------------------------

TZvReaderStream::TZvReaderStream(TReader& reader, std::int64_t limit)
    : FReader(reader), FStartPos(reader.GetPosition()), FLimit(limit) {}

TZvReaderStream::~TZvReaderStream() {
  try {
    FReader.SetPosition(FStartPos);
  } catch (...) {
    // The reader's stream refused to seek; nothing to report from here.
  }
}

std::int32_t TZvReaderStream::Read(void* buffer, std::int32_t count) {
  // Bytes left in the window, measured from the reader's current position. Example: StartPos 100,
  // Limit 50, position 140 and Count 256 give 10; past the end the value goes negative and the
  // read size is clamped to 0.
  const std::int64_t left = FStartPos + FLimit - FReader.GetPosition();
  const auto n = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, left)));
  FReader.Read(buffer, n);
  return n;
}

std::int32_t TZvReaderStream::Write(const void*, std::int32_t) {
  ZvRaiseArchiveError(ZvErrWindowWrite);
}

std::int64_t TZvReaderStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
  case TSeekOrigin::soBeginning: FReader.SetPosition(FStartPos + offset); break;
  case TSeekOrigin::soCurrent:
    // A zero offset only reports the position and leaves the reader untouched.
    if (offset != 0) FReader.SetPosition(FReader.GetPosition() + offset);
    break;
  case TSeekOrigin::soEnd: FReader.SetPosition(FStartPos + FLimit + offset); break;
  }
  // Positions are reported relative to StartPos.
  return FReader.GetPosition() - FStartPos;
}

void TZvReaderStream::SetSize(std::int64_t) { ZvRaiseArchiveError(ZvErrWindowWrite); }

// ---- TZvWriterStream --------------------------------------------------------

TZvWriterStream::TZvWriterStream(TWriter& writer)
    : FWriter(writer), FStartPos(writer.GetPosition()) {}

TZvWriterStream::~TZvWriterStream() {
  try {
    FWriter.FlushBuffer();
  } catch (...) {
    // Reported by whoever flushes the writer next.
  }
}

std::int32_t TZvWriterStream::Read(void*, std::int32_t) { ZvRaiseArchiveError(ZvErrWriterStreamRead); }

std::int32_t TZvWriterStream::Write(const void* buffer, std::int32_t count) {
  FWriter.Write(buffer, count);
  // Flushing after every write keeps the writer's underlying stream current with what has been
  // written.
  FWriter.FlushBuffer();
  return count;
}

std::int64_t TZvWriterStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
  case TSeekOrigin::soBeginning: FWriter.SetPosition(FStartPos + offset); break;
  case TSeekOrigin::soCurrent:
  case TSeekOrigin::soEnd:
    // From the end is handled like from the current position: the writer's current position stands
    // for the end.
    if (offset != 0) FWriter.SetPosition(FWriter.GetPosition() + offset);
    break;
  }
  return FWriter.GetPosition() - FStartPos;
}

void TZvWriterStream::SetSize(std::int64_t) { ZvRaiseArchiveError(ZvErrWriterStreamRead); }

// ---- TZvTempFile -------------------------------------------------------------

TZvTempFile::~TZvTempFile() {
  // The stream is closed before the file is removed, as an open file cannot be deleted on Windows;
  // an empty name means no file was ever made.
  FStream.reset();
  if (!FName.empty()) std::remove(ZvToSystemPath(FName).c_str());
}

TFileStream& TZvTempFile::Reuse() {
  if (!FStream) {
    std::string name;
    // The error names the file pattern, because no name was obtained.
    if (!ZvCreateTempFile(name)) RaiseCreateError(ZvGetTempDir() + "~ZV*.TMP");
    FName = name;
    FStream = std::make_unique<TFileStream>(FName, fmCreate);
  }
  // Every call, the first included, hands back an empty file.
  FStream->SetSize(0);
  return *FStream;
}

void TZvTempFile::Truncate() {
  if (FStream) FStream->SetSize(0);
}

} // namespace zv
