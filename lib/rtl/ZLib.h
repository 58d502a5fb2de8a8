// zlib compression and decompression streams (RFC 1950 wrapper around
// deflate data).
//
// TCompressionStream is write-only: bytes written to it are deflated into a
// destination stream in output blocks of up to 65536 bytes. Finish() ends the
// zlib stream and writes the rest; it must be called for a complete stream
// (the destructor only releases zlib's state, since it cannot report a
// failure). Settings: the given level, a 15-bit window, memory level 8 and
// the default strategy, so the first two bytes at level 9 are 78 DA.
//
// TDecompressionStream is read-only: it reads its source in blocks of 65536
// bytes and delivers inflated bytes. It ends (Read returns less than asked)
// at the end of the zlib stream; bytes behind it are not read on. A source
// that ends before the zlib stream does raises EDecompressionError
// "buffer error"; damaged data raises it with zlib's text for the code
// (for example "data error"). A stream that asks for a
// preset dictionary is damaged data here ("need dictionary").
//
// Restart lets one object, and so one zlib state with its buffers, serve a
// series of streams (deflateReset/inflateReset instead of a new state each
// time); the output is the same bytes as from a new object.
//
// Neither owns its source or destination. Seeking is limited to reporting
// the position (the number of bytes passed through); anything else raises.
#pragma once

#include <memory>

#include "rtl/Streams.h"

namespace zv {

enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

class TCompressionStream : public TStream {
public:
  TCompressionStream(TCompressionLevel level, TStream& dest);
  ~TCompressionStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  void Finish();
  // Starts a new zlib stream into Dest at the same level, dropping whatever
  // the previous one had not finished.
  void Restart(TStream& dest);

private:
  struct State;
  std::unique_ptr<State> FState;
};

class TDecompressionStream : public TStream {
public:
  explicit TDecompressionStream(TStream& source);
  ~TDecompressionStream() override;
  // Starts on a new zlib stream read from Source; input read ahead from the
  // previous source is dropped.
  void Restart(TStream& source);

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

private:
  struct State;
  std::unique_ptr<State> FState;
};

} // namespace zv
