// Stream copying for the setup archive: plain copies with growing chunks,
// the read-only window over a reader, the write-only stream over a writer,
// and zlib inflating from a reader and deflating into a writer.
//
// Copy rule shared by ZvCopyStream and ZvCopyStreamToWriter: chunks grow
// 256, 1024, 4096, 16384, 65536 bytes and stay there; Count > 0 copies at
// most Count bytes, Count <= 0 copies until the source runs dry; a read that
// delivers less than a whole chunk ends the copy. The destination must take
// every byte ("Stream write error" otherwise). Memory use is bounded by the
// largest chunk, whatever the size copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Filer.h"
#include "rtl/Streams.h"
#include "rtl/ZLib.h"

namespace zv {

// The compression level of archive entries; "best" (zlib level 9) unless an
// application changes it. Not guarded: set it before any archive is written.
extern TCompressionLevel ZvArchiveCompressionLevel;

// Returns the number of bytes copied.
std::int64_t ZvCopyStream(TStream& source, TStream& dest, std::int64_t count);
std::int64_t ZvCopyStreamToWriter(TStream& source, TWriter& writer, std::int64_t count);
// Copies exactly Count bytes from the reader (EReadError when they are not
// there); Count <= 0 raises ZvError 7704. Returns Count.
std::int64_t ZvCopyStreamFromReader(TReader& reader, TStream& dest, std::int64_t count);

// Inflates the zlib stream held in the next Count bytes of Reader into Dest
// and returns the number of bytes written. Reader is left where the
// compressed data began. Damaged or cut data raises EDecompressionError.
std::int64_t ZvDecompressStreamFromReader(TReader& reader, TStream& dest, std::int64_t count);
// Deflates Source (Count as in ZvCopyStream) into Writer as one complete zlib
// stream at ZvArchiveCompressionLevel; returns the source bytes consumed.
std::int64_t ZvCompressStreamToWriter(TStream& source, TWriter& writer, std::int64_t count);

// A read-only window of Limit bytes over a reader, starting at the reader's
// position at creation (StartPos). Reads stop at the window's end. Seeking
// from the end with a non-zero offset uses the usual sign: StartPos + Limit
// + Offset. Write raises ZvError 7702. Releasing the window moves the reader
// back to StartPos with an empty buffer.
class TZvReaderStream : public TStream {
public:
  TZvReaderStream(TReader& reader, std::int64_t limit);
  ~TZvReaderStream() override;
  TZvReaderStream(const TZvReaderStream&) = delete;
  TZvReaderStream& operator=(const TZvReaderStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t GetSize() override { return FLimit; }

  std::int64_t StartPos() const { return FStartPos; }
  std::int64_t Limit() const { return FLimit; }

private:
  TReader& FReader;
  std::int64_t FStartPos;
  std::int64_t FLimit;
};

// A write-only stream that appends through a writer, flushing it after each
// write. Positions count from the writer's position at creation; seeking
// from the end means the writer's current position (plus Offset). Read
// raises ZvError 7703.
class TZvWriterStream : public TStream {
public:
  explicit TZvWriterStream(TWriter& writer);
  ~TZvWriterStream() override;
  TZvWriterStream(const TZvWriterStream&) = delete;
  TZvWriterStream& operator=(const TZvWriterStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

  std::int64_t StartPos() const { return FStartPos; }

private:
  TWriter& FWriter;
  std::int64_t FStartPos;
};

// A scratch file for entry content: "~ZV<hex>.TMP" in the temporary folder,
// created on the first Reuse, emptied by every Reuse and deleted with the
// object (it stays behind only when the process ends abnormally). Reuse
// raises EFCreateError when no file can be made.
class TZvTempFile {
public:
  TZvTempFile() = default;
  ~TZvTempFile();
  TZvTempFile(const TZvTempFile&) = delete;
  TZvTempFile& operator=(const TZvTempFile&) = delete;

  TFileStream& Reuse();
  // The file as it is; nullptr before the first Reuse.
  TFileStream* Stream() const { return FStream.get(); }
  // Empties the file if one was made.
  void Truncate();

private:
  std::string FName;
  std::unique_ptr<TFileStream> FStream;
};

} // namespace zv
