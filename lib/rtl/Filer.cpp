/*
 * Reads and writes tagged binary values: a one-byte TValueType tag, then its payload in
 * little-endian order. TReader and TWriter each keep a buffer in front of a TStream, so the
 * stream's own position differs from the logical one until FlushBuffer or destruction; their
 * GetPosition and SetPosition account for the buffered bytes. Floats travel as 80-bit extended
 * values.
 */
#include "rtl/Filer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "rtl/Exceptions.h"

namespace zv {

namespace {

// Reads four little-endian bytes as a signed value; bytes 00 00 00 80 give -2147483648.
std::int32_t LoadI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                   std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

void StoreLE(std::uint64_t v, int count, std::uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// ---- extended floats --------------------------------------------------------

void DoubleToExtended(double x, std::uint8_t out[10]) {
  // The 80-bit layout is a 64-bit mantissa with an explicit leading bit, then a 15-bit exponent
  // biased by 16383, then the sign; for 1.0, e is 1023, so exp is 16383 and mant is 1 shl 63.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const unsigned sign = static_cast<unsigned>(bits >> 63);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t frac = bits & ((std::uint64_t(1) << 52) - 1);
  std::uint64_t mant = 0;
  unsigned exp = 0;
  if (e == 0x7FF) { // infinity, NaN
    exp = 0x7FFF;
    mant = (std::uint64_t(1) << 63) | (frac << 11);
  } else if (e == 0 && frac != 0) { // a subnormal double is normal here
    // The leading bit of frac moves to bit 63 and the exponent absorbs the shift: the smallest
    // subnormal, frac 1, gets top 0 and exp 15309, and its value is 2^(15309-16383) = 2^-1074.
    const int top = 63 - std::countl_zero(frac);
    mant = frac << (63 - top);
    exp = static_cast<unsigned>(15309 + top);
  } else if (e != 0) {
    mant = (std::uint64_t(1) << 63) | (frac << 11);
    exp = static_cast<unsigned>(e - 1023 + 16383);
  }
  StoreLE(mant, 8, out);
  StoreLE(exp | (sign << 15), 2, out + 8);
}

// The value is mant times 2^(exp-16383-63), with exponent 0 taken as 1; converting the 64-bit
// mantissa to double can round away its lowest bits.
double ExtendedToDouble(const std::uint8_t in[10]) {
  std::uint64_t mant = 0;
  for (int i = 7; i >= 0; --i) mant = (mant << 8) | in[i];
  const bool negative = (in[9] & 0x80) != 0;
  const int exp = ((in[9] & 0x7F) << 8) | in[8];
  double r;
  // Shifting out the explicit bit leaves zero only for infinity; any other fraction gives a quiet
  // NaN.
  if (exp == 0x7FFF)
    r = (mant << 1) == 0 ? std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::quiet_NaN();
  else if (mant == 0)
    r = 0.0;
  else
    r = std::ldexp(static_cast<double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
  return negative ? -r : r;
}

// ---- TReader -------------------------------------------------------------------

TReader::TReader(TStream& stream, std::int32_t bufSize)
    : FStream(stream), FBuffer(static_cast<size_t>(std::max(bufSize, 1))) {}

// Unread buffered bytes are handed back by seeking the stream back, so the stream ends just past
// what the caller consumed.
TReader::~TReader() {
  if (FBufPos == FBufEnd) return;
  try {
    FlushBuffer();
  } catch (...) {
    // A stream that cannot seek back keeps its read-ahead position.
  }
}

void TReader::ReadBuffer() {
  FBufEnd = FStream.Read(FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
  FBufPos = 0;
  if (FBufEnd <= 0) {
    FBufEnd = 0;
    RaiseReadError();
  }
}

void TReader::Read(void* dest, std::int32_t count) {
  auto* out = static_cast<char*>(dest);
  while (count > 0) {
    std::int32_t avail = FBufEnd - FBufPos;
    if (avail == 0) {
      // When the buffer is empty and the request is at least a buffer long, the bytes go straight
      // into dest without a copy.
      if (count >= static_cast<std::int32_t>(FBuffer.size())) {
        const std::int32_t n = FStream.Read(out, count);
        if (n <= 0) RaiseReadError();
        out += n;
        count -= n;
        continue;
      }
      ReadBuffer();
      avail = FBufEnd;
    }
    const std::int32_t n = std::min(avail, count);
    std::memcpy(out, FBuffer.data() + FBufPos, static_cast<size_t>(n));
    FBufPos += n;
    out += n;
    count -= n;
  }
}

// The stream is ahead of the reader by the unread buffered bytes: after a 4096-byte fill from 0
// with 100 bytes consumed, this gives 100.
std::int64_t TReader::GetPosition() const { return FStream.GetPosition() - (FBufEnd - FBufPos); }

void TReader::SetPosition(std::int64_t pos) {
  FStream.SetPosition(pos);
  FBufPos = FBufEnd = 0;
}

void TReader::FlushBuffer() {
  const std::int32_t unread = FBufEnd - FBufPos;
  FBufPos = FBufEnd = 0;
  if (unread != 0) FStream.Seek(-unread, TSeekOrigin::soCurrent);
}

// Inside the buffer, a step back only moves FBufPos; at the buffer's start, the stream is
// repositioned one byte back.
void TReader::StepBack() {
  if (FBufPos > 0) --FBufPos;
  else SetPosition(GetPosition() - 1);
}

std::uint8_t TReader::ReadByte() {
  if (FBufPos < FBufEnd) return static_cast<std::uint8_t>(FBuffer[static_cast<size_t>(FBufPos++)]);
  std::uint8_t b;
  Read(&b, 1);
  return b;
}

// Refuses a negative count, or one needing more than the bytes left after the logical position:
// with 15 bytes left and unit 2, any n above 7 raises EReadError before anything is allocated or
// sought.
std::int64_t TReader::CheckedLength(std::int64_t n, std::int64_t unit) {
  if (n < 0) RaiseReadError();
  const std::int64_t left = FStream.GetSize() - GetPosition();
  if (n > left / unit) RaiseReadError();
  return n;
}

// A skip that stays inside the buffer only advances FBufPos; a longer one seeks once its length
// has been checked.
void TReader::SkipBytes(std::int64_t count) {
  if (count <= 0) return;
  if (count <= FBufEnd - FBufPos) {
    FBufPos += static_cast<std::int32_t>(count);
    return;
  }
  SetPosition(GetPosition() + CheckedLength(count, 1));
}

void TReader::PropValueError() { throw EReadError(std::string(SInvalidPropertyValue)); }

TValueType TReader::ReadValue() { return static_cast<TValueType>(ReadByte()); }

TValueType TReader::NextValue() {
  const TValueType t = ReadValue();
  StepBack();
  return t;
}

// Only the three integer tags are accepted; the 1- and 2-byte forms are sign-extended, and any
// other tag raises EReadError.
std::int32_t TReader::ReadInteger() {
  switch (ReadValue()) {
  case vaInt8: {
    std::int8_t v;
    Read(&v, 1);
    return v;
  }
  case vaInt16: {
    std::uint8_t b[2];
    Read(b, 2);
    return static_cast<std::int16_t>(b[0] | b[1] << 8);
  }
  case vaInt32: {
    std::uint8_t b[4];
    Read(b, 4);
    return LoadI32(b);
  }
  default:
    PropValueError();
  }
}

// vaString carries a one-byte length; vaLString carries a four-byte length, which is checked
// against the stream's remaining size.
std::string TReader::ReadString() {
  std::int64_t n;
  switch (ReadValue()) {
  case vaString:
    n = ReadByte();
    break;
  case vaLString: {
    std::uint8_t b[4];
    Read(b, 4);
    n = CheckedLength(LoadI32(b), 1);
    break;
  }
  default:
    PropValueError();
  }
  std::string s(static_cast<size_t>(n), '\0');
  Read(s.data(), static_cast<std::int32_t>(n));
  return s;
}

// Any tag other than vaTrue, including a non-boolean one, reads as false.
bool TReader::ReadBoolean() { return ReadValue() == vaTrue; }

// An integer tag is also accepted: the tag is put back and ReadInteger reads it.
double TReader::ReadFloat() {
  if (ReadValue() == vaExtended) {
    std::uint8_t b[10];
    Read(b, 10);
    return ExtendedToDouble(b);
  }
  StepBack();
  return ReadInteger();
}

// On a wrong tag, the whole offending value is skipped before raising, so the reader ends up past
// it.
void TReader::ReadListBegin() {
  if (ReadValue() != vaList) {
    StepBack();
    SkipValue();
    PropValueError();
  }
}

void TReader::ReadListEnd() {
  if (ReadValue() != vaNull) {
    StepBack();
    SkipValue();
    PropValueError();
  }
}

bool TReader::EndOfList() { return NextValue() == vaNull; }

// Skips one complete value of any type without recursion: deep nesting grows the open vector
// rather than the call stack.
void TReader::SkipValue() {
  // Open lists and collections, innermost last. A collection is a list of
  // items; each item is an optional integer, then a list of properties (a
  // short name and a value each) closed by a 0.
  enum Frame : std::uint8_t { kList, kItems, kProps };
  std::vector<Frame> open;

  auto skipPayload = [&](TValueType tag) {
    switch (tag) {
    case vaNull: case vaFalse: case vaTrue: case vaNil:
      break;
    case vaList: open.push_back(kList); break;
    case vaCollection: open.push_back(kItems); break;
    case vaInt8: SkipBytes(1); break;
    case vaInt16: SkipBytes(2); break;
    case vaInt32: case vaSingle: SkipBytes(4); break;
    case vaCurrency: case vaDate: case vaInt64: SkipBytes(8); break;
    case vaExtended: SkipBytes(10); break;
    case vaString: case vaIdent: SkipBytes(ReadByte()); break;
    case vaBinary: case vaLString: case vaWString: {
      std::uint8_t b[4];
      Read(b, 4);
      const std::int64_t unit = tag == vaWString ? 2 : 1;
      SkipBytes(CheckedLength(LoadI32(b), unit) * unit);
      break;
    }
    case vaSet:
      for (std::uint8_t n; (n = ReadByte()) != 0;) SkipBytes(n);
      break;
    default:
      PropValueError();
    }
  };

  skipPayload(ReadValue());
  while (!open.empty()) {
    const TValueType next = ReadValue();
    switch (open.back()) {
    case kList:
      if (next == vaNull) open.pop_back();
      else skipPayload(next);
      break;
    case kItems:
      if (next == vaNull) {
        open.pop_back();
        break;
      }
      // An item may start with an integer, which must then be followed by vaList.
      if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
        skipPayload(next);
        if (ReadValue() != vaList) PropValueError();
      } else if (next != vaList) {
        PropValueError();
      }
      open.back() = kProps;
      break;
    case kProps:
      if (next == vaNull) {
        open.back() = kItems;
        break;
      }
      // The byte just read was the length of the property's name, not a tag, so it is put back and
      // read again as that length.
      StepBack();
      SkipBytes(ReadByte()); // the property's name
      skipPayload(ReadValue());
      break;
    }
  }
}

// ---- TWriter -------------------------------------------------------------------

TWriter::TWriter(TStream& stream, std::int32_t bufSize)
    : FStream(stream), FBuffer(static_cast<size_t>(std::max(bufSize, 1))) {}

// A failure here is swallowed, and the buffered tail is lost.
TWriter::~TWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // Nothing can report it here; see the header.
  }
}

void TWriter::Write(const void* source, std::int32_t count) {
  const auto* in = static_cast<const char*>(source);
  const auto size = static_cast<std::int32_t>(FBuffer.size());
  if (count <= 0) return;
  // Top up a partly filled buffer and write it out.
  if (FBufPos > 0) {
    const std::int32_t n = std::min(size - FBufPos, count);
    std::memcpy(FBuffer.data() + FBufPos, in, static_cast<size_t>(n));
    FBufPos += n;
    in += n;
    count -= n;
    if (FBufPos < size) return;
    FlushBuffer();
  }
  // Whole buffers go straight to the stream: the same bytes the buffer would
  // have written, without the copy. The tail stays buffered, as it would
  // have, so that SetPosition can still drop it.
  const std::int32_t direct = count - count % size;
  if (direct > 0) {
    FStream.WriteBuffer(in, direct);
    in += direct;
    count -= direct;
  }
  std::memcpy(FBuffer.data(), in, static_cast<size_t>(count));
  FBufPos = count;
}

std::int64_t TWriter::GetPosition() const { return FStream.GetPosition() + FBufPos; }

// A target inside the buffered span only shortens FBufPos, which drops the buffered bytes after
// it; any other target flushes first and then seeks the stream.
void TWriter::SetPosition(std::int64_t pos) {
  const std::int64_t streamPos = FStream.GetPosition();
  if (pos >= streamPos && pos <= streamPos + FBufPos) {
    FBufPos = static_cast<std::int32_t>(pos - streamPos);
  } else {
    FlushBuffer();
    FStream.SetPosition(pos);
  }
}

void TWriter::FlushBuffer() {
  const std::int32_t n = FBufPos;
  // FBufPos is cleared before writing, so if WriteBuffer throws, these bytes are not written again
  // by a later flush or by the destructor.
  FBufPos = 0;
  FStream.WriteBuffer(FBuffer.data(), n);
}

void TWriter::WriteValue(TValueType tag) {
  const auto b = static_cast<std::uint8_t>(tag);
  Write(&b, 1);
}

// Picks the smallest of the 1-, 2- and 4-byte forms: 200 becomes vaInt16 with C8 00, and -1
// becomes vaInt8 with FF.
void TWriter::WriteInteger(std::int32_t v) {
  std::uint8_t b[5];
  int n;
  if (v >= -128 && v <= 127) {
    b[0] = vaInt8;
    n = 1;
  } else if (v >= -32768 && v <= 32767) {
    b[0] = vaInt16;
    n = 2;
  } else {
    b[0] = vaInt32;
    n = 4;
  }
  StoreLE(static_cast<std::uint32_t>(v), n, b + 1);
  Write(b, n + 1);
}

void TWriter::WriteString(std::string_view s) {
  std::uint8_t head[5];
  int n;
  // Texts up to 255 bytes take the short form with a one-byte length.
  if (s.size() <= 255) {
    head[0] = vaString;
    head[1] = static_cast<std::uint8_t>(s.size());
    n = 2;
  } else {
    head[0] = vaLString;
    StoreLE(s.size(), 4, head + 1);
    n = 5;
  }
  Write(head, n);
  Write(s.data(), static_cast<std::int32_t>(s.size()));
}

void TWriter::WriteBoolean(bool b) { WriteValue(b ? vaTrue : vaFalse); }

void TWriter::WriteFloat(double x) {
  std::uint8_t b[11];
  b[0] = vaExtended;
  DoubleToExtended(x, b + 1);
  Write(b, 11);
}

} // namespace zv
