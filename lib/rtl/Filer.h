// TReader and TWriter: buffered reading and writing over any seekable
// stream, raw bytes and the tagged value encoding.
//
// Byte form of the values (all numbers little-endian, two's complement):
//   tag 0  end of a list          tag 8  false
//   tag 1  list of values, ends   tag 9  true
//          with a tag 0           tag 12 4-byte length n, n bytes of text
//   tag 2  1-byte integer         (tag 6 for texts of 0-255 bytes, tag 12
//   tag 3  2-byte integer          for longer ones)
//   tag 4  4-byte integer
//   tag 5  10-byte extended float (64-bit significand with explicit integer
//          bit, then sign bit and 15-bit exponent with bias 16383)
//   tag 6  1-byte length n, n bytes of text
// Tags 7, 10, 11, 13-19 are never written; the reader can skip them (see
// SkipValue).
//
// Buffer rules, relied on by the archive code:
// - Reader: logical position = stream position - unread buffered bytes. The
//   first read takes data from the stream's position at creation. SetPosition
//   and FlushBuffer make the stream position exact and empty the buffer; the
//   destructor gives read-ahead bytes back the same way. A refill that gets
//   no byte raises EReadError "Stream read error". A read of at least the
//   buffer size into an empty buffer goes straight to the stream.
// - Writer: logical position = stream position + buffered bytes. A full
//   buffer goes to the stream; a stream that takes fewer bytes raises
//   EWriteError "Stream write error". SetPosition to a place inside the
//   buffered range only moves the buffer's end there (the bytes behind it are
//   dropped); anywhere else it writes the buffer out and moves the stream.
//   The destructor writes out what is buffered but cannot report failure:
//   call FlushBuffer first where a failed write must be seen.
// - Wrong tags raise EReadError "Invalid property value".
//
// Neither class owns its stream. One thread at a time; two filers over one
// stream need FlushBuffer/SetPosition between them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Streams.h"

namespace zv {

enum TValueType : std::uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5,
  vaString = 6, vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11,
  vaLString = 12, vaNil = 13, vaCollection = 14, vaSingle = 15, vaCurrency = 16,
  vaDate = 17, vaWString = 18, vaInt64 = 19,
};

inline constexpr std::string_view SInvalidPropertyValue = "Invalid property value";

class TReader {
public:
  // REQUIRES: bufSize > 0.
  TReader(TStream& stream, std::int32_t bufSize);
  virtual ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  TStream& Stream() const { return FStream; }

  // ---- raw layer
  void Read(void* dest, std::int32_t count);
  std::int64_t GetPosition() const;
  void SetPosition(std::int64_t pos);
  void FlushBuffer();

  // ---- tagged values
  TValueType ReadValue();
  TValueType NextValue();
  std::int32_t ReadInteger();
  std::string ReadString();
  bool ReadBoolean();
  double ReadFloat();
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList();
  // Skips one whole value: its tag, its payload and, for lists and
  // collections, everything up to their closing tag. Raises "Invalid
  // property value" on a tag outside 0-19 and "Stream read error" when a
  // value runs past the end of the stream. Nesting depth is not limited by
  // the call stack.
  void SkipValue();

private:
  void ReadBuffer();
  void StepBack();
  std::uint8_t ReadByte();
  void SkipBytes(std::int64_t count);
  // A length or count read from the data, checked to be >= 0 and, times
  // Unit, no larger than what is left of the stream.
  std::int64_t CheckedLength(std::int64_t n, std::int64_t unit);
  [[noreturn]] void PropValueError();

  TStream& FStream;
  std::vector<char> FBuffer;
  std::int32_t FBufPos = 0;
  std::int32_t FBufEnd = 0;
};

class TWriter {
public:
  // REQUIRES: bufSize > 0.
  TWriter(TStream& stream, std::int32_t bufSize);
  virtual ~TWriter();
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  TStream& Stream() const { return FStream; }

  // ---- raw layer
  void Write(const void* source, std::int32_t count);
  std::int64_t GetPosition() const;
  void SetPosition(std::int64_t pos);
  void FlushBuffer();

  // ---- tagged values
  void WriteValue(TValueType tag);
  void WriteInteger(std::int32_t v);
  void WriteString(std::string_view s);
  void WriteBoolean(bool b);
  void WriteFloat(double x);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }

private:
  TStream& FStream;
  std::vector<char> FBuffer;
  std::int32_t FBufPos = 0;
};

// The 10-byte extended form of X (rounding is exact: every double fits) and
// back (rounded to the nearest double; out of range gives +-infinity).
void DoubleToExtended(double x, std::uint8_t out[10]);
double ExtendedToDouble(const std::uint8_t in[10]);

} // namespace zv
