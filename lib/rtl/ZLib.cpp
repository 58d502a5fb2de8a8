/*
 * Wraps zlib behind TStream as a write-only compressor and a read-only decompressor, each holding
 * its z_stream, a 64 KiB buffer and a count of uncompressed bytes in a private State. Written
 * bytes are deflated into the output block, and each full block goes to the destination; Finish
 * must run once to flush the tail. Reads refill the input block from the source and inflate into
 * the caller's buffer until it is full or the zlib stream ends. Restart resets the zlib state and
 * counters so one object can serve several streams in a row.
 */
#include "rtl/ZLib.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace zv {

namespace {

constexpr int kBlock = 65536;

// clNone maps to zlib level 0, which stores the data uncompressed; any value outside the enum
// falls back to the maximum level.
int ZLevel(TCompressionLevel level) {
  switch (level) {
  case TCompressionLevel::clNone: return 0;
  case TCompressionLevel::clFastest: return 1;
  case TCompressionLevel::clDefault: return Z_DEFAULT_COMPRESSION;
  case TCompressionLevel::clMax: return 9;
  }
  return 9;
}

// Raises E with zlib's message for the code.
template <class E> [[noreturn]] void Fail(int code) { throw E(zError(code)); }

} // namespace

// ---- compression ------------------------------------------------------------

struct TCompressionStream::State {
  z_stream z{};
  TStream* dest;
  std::vector<unsigned char> out = std::vector<unsigned char>(kBlock);
  std::int64_t total = 0;
  bool finished = false;

  // Hands the filled part of the output block (kBlock minus the space still free) to the
  // destination, then makes the whole block free again.
  void Drain() {
    const auto n = static_cast<std::int32_t>(kBlock - z.avail_out);
    z.next_out = out.data();
    z.avail_out = kBlock;
    dest->WriteBuffer(out.data(), n);
  }
};

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& dest)
    : FState(std::make_unique<State>()) {
  FState->dest = &dest;
  FState->z.next_out = FState->out.data();
  FState->z.avail_out = kBlock;
  const int rc = deflateInit2(&FState->z, ZLevel(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) Fail<ECompressionError>(rc);
}

TCompressionStream::~TCompressionStream() { deflateEnd(&FState->z); }

std::int32_t TCompressionStream::Write(const void* buffer, std::int32_t count) {
  // A zero or negative count writes nothing and leaves total unchanged.
  if (count <= 0) return 0;
  auto& z = FState->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  z.avail_in = static_cast<uInt>(count);
  while (z.avail_in > 0) {
    const int rc = deflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible; the block is drained and deflate is called
    // again.
    if (rc < 0 && rc != Z_BUF_ERROR) Fail<ECompressionError>(rc);
    if (z.avail_out == 0) FState->Drain();
  }
  // total counts the uncompressed bytes accepted, which is what Seek reports.
  FState->total += count;
  return count;
}

void TCompressionStream::Finish() {
  // A second call does nothing, so Finish is safe to repeat.
  if (FState->finished) return;
  auto& z = FState->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  for (;;) {
    const int rc = deflate(&z, Z_FINISH);
    if (rc < 0 && rc != Z_BUF_ERROR) Fail<ECompressionError>(rc);
    // Until Z_STREAM_END each full block is drained and deflate is called again; the drain after
    // the loop writes the last partial block.
    if (rc == Z_STREAM_END) break;
    FState->Drain();
  }
  FState->Drain();
  FState->finished = true;
}

void TCompressionStream::Restart(TStream& dest) {
  auto& s = *FState;
  const int rc = deflateReset(&s.z);
  if (rc != Z_OK) Fail<ECompressionError>(rc);
  s.dest = &dest;
  s.z.next_out = s.out.data();
  s.z.avail_out = kBlock;
  s.total = 0;
  s.finished = false;
}

std::int32_t TCompressionStream::Read(void*, std::int32_t) {
  throw ECompressionError("Invalid stream operation");
}

std::int64_t TCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only a zero move from the current position or the end is allowed; it reports the uncompressed
  // byte count.
  if (offset == 0 && origin != TSeekOrigin::soBeginning) return FState->total;
  throw ECompressionError("Invalid stream operation");
}

void TCompressionStream::SetSize(std::int64_t) { throw ECompressionError("Invalid stream operation"); }

// ---- decompression ------------------------------------------------------------

struct TDecompressionStream::State {
  z_stream z{};
  TStream* source;
  std::vector<unsigned char> in = std::vector<unsigned char>(kBlock);
  std::int64_t total = 0;
  bool ended = false;
};

TDecompressionStream::TDecompressionStream(TStream& source) : FState(std::make_unique<State>()) {
  FState->source = &source;
  const int rc = inflateInit(&FState->z);
  if (rc != Z_OK) Fail<EDecompressionError>(rc);
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&FState->z); }

void TDecompressionStream::Restart(TStream& source) {
  auto& s = *FState;
  const int rc = inflateReset(&s.z);
  if (rc != Z_OK) Fail<EDecompressionError>(rc);
  s.source = &source;
  // An empty input block makes the next Read fetch from the new source first.
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  s.total = 0;
  s.ended = false;
}

std::int32_t TDecompressionStream::Read(void* buffer, std::int32_t count) {
  auto& s = *FState;
  // Once the zlib stream has ended, every later Read returns 0.
  if (count <= 0 || s.ended) return 0;
  s.z.next_out = static_cast<Bytef*>(buffer);
  s.z.avail_out = static_cast<uInt>(count);
  while (s.z.avail_out > 0) {
    if (s.z.avail_in == 0) {
      const std::int32_t got = s.source->Read(s.in.data(), kBlock);
      // The source running dry before Z_STREAM_END means a truncated stream.
      if (got <= 0) Fail<EDecompressionError>(Z_BUF_ERROR); // source ends inside the stream
      s.z.next_in = s.in.data();
      s.z.avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    if (rc == Z_NEED_DICT) Fail<EDecompressionError>(Z_NEED_DICT);
    // Z_BUF_ERROR is tolerated only when input is exhausted, since the next turn refills it; with
    // input still left it counts as damage.
    if (rc < 0 && (rc != Z_BUF_ERROR || s.z.avail_in > 0)) Fail<EDecompressionError>(rc);
  }
  // Bytes delivered are the asked count minus the space left; this is less than count only at the
  // end of the stream.
  const auto n = static_cast<std::int32_t>(count - static_cast<std::int32_t>(s.z.avail_out));
  s.total += n;
  return n;
}

std::int32_t TDecompressionStream::Write(const void*, std::int32_t) {
  throw EDecompressionError("Invalid stream operation");
}

std::int64_t TDecompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin != TSeekOrigin::soBeginning) return FState->total;
  throw EDecompressionError("Invalid stream operation");
}

void TDecompressionStream::SetSize(std::int64_t) {
  throw EDecompressionError("Invalid stream operation");
}

} // namespace zv
