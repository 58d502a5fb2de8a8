/*
 * Builds and parses the debug channel's packets, and converts between calendar date-times and OLE
 * dates. Building writes fixed little-endian fields into a zero-filled vector sized from the text
 * and extra data, so bytes 0–3 and the five trailing bytes stay zero. Parsing first checks that
 * the two length fields add up exactly to the buffer size, and only then reads past the header.
 * The date helpers count days from 1970-01-01 and shift that count by the day number of 30
 * December 1899, which is computed once during static initialization.
 */
#include "diag/uDebugPacket.h"

#include <cmath>
#include <cstring>

namespace zv {
namespace {

// Writes the lowest byte first through the unsigned value, so -1 comes out as FF FF FF FF without
// shifting a signed number.
void PutInt32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

// The unsigned shifts avoid signed overflow when p[3] is 0x80 or above, and the final cast turns
// FF FF FF FF back into -1.
std::int32_t GetInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// memcpy copies the double's bit pattern into an integer without an aliasing cast; the bytes are
// then emitted lowest first, whatever the host's byte order.
void PutDouble(std::uint8_t* p, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

double GetDouble(const std::uint8_t* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as months 11 and 12 of the previous year, so a leap day falls at
  // the end of the counted year. Example: 2000-03-01 gives era 5, yoe 0, doy 0, doe 0, and
  // 5*146097 - 719468 = 11017 days.
  y -= m <= 2;
  // Floor division for negative years, because C++ division truncates toward zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1; (153*k+2)/5 gives the days before month k in the
  // repeating 31/30 pattern.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil: turns z days since 1970-01-01 into year, month and day.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  // Re-bases the count to 0000-03-01, so that each 400-year era of 146097 days starts on March 1.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the era's leap days (every fourth year, minus centuries, plus the 400th) before
  // dividing by 365, which yields the year within the era, 0..399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // In the March-based count, January and February belong to the next calendar year.
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// A negative count (-25569) of days from 1970-01-01 back to the OLE epoch; every OLE conversion
// subtracts or adds it.
const long long kOleEpochDays = DaysFromCivil(1899, 12, 30);

} // namespace

std::vector<std::uint8_t> ZvBuildDebugPacket(std::int32_t sender,
                                             const TZvDebugMessageDesc& desc,
                                             double time) {
  // Both lengths are narrowed to int32 in the header, which is why the header requires each to
  // stay under 2 GiB.
  const std::size_t n = desc.Text.size();
  const std::size_t m = desc.ExtraData.size();
  // Zero-filling leaves bytes 0–3 and the 5-byte trailer at zero without any explicit writes.
  std::vector<std::uint8_t> packet(kDebugPacketOverhead + n + m, 0);
  std::uint8_t* p = packet.data();
  PutInt32(p + 4, sender);
  PutInt32(p + 8, desc.MsgType);
  PutInt32(p + 12, static_cast<std::int32_t>(n));
  PutDouble(p + 16, time);
  // Reference is a fixed 16-byte array, so it fills offsets 24..39 exactly.
  std::memcpy(p + 24, desc.Reference.data(), desc.Reference.size());
  PutInt32(p + 40, static_cast<std::int32_t>(m));
  // The guards skip memcpy when a string or vector is empty.
  if (n) std::memcpy(p + kDebugPacketHeaderSize, desc.Text.data(), n);
  if (m) std::memcpy(p + kDebugPacketHeaderSize + n, desc.ExtraData.data(), m);
  return packet;
}

std::optional<TZvDebugPacket> ZvParseDebugPacket(const std::uint8_t* data,
                                                 std::size_t size) {
  // The size check comes first because both length fields lie inside the 44-byte header.
  if (data == nullptr || size < kDebugPacketOverhead) return std::nullopt;
  const std::int32_t n = GetInt32(data + 12);
  const std::int32_t m = GetInt32(data + 40);
  // Negative lengths are rejected before the size_t casts, which would turn them into huge values.
  if (n < 0 || m < 0) return std::nullopt;
  // Example: size 60 gives rest 11; with n 5, m must be exactly 6. The first test short-circuits,
  // so rest - n cannot wrap.
  const std::size_t rest = size - kDebugPacketOverhead;
  if (static_cast<std::size_t>(n) > rest ||
      static_cast<std::size_t>(m) != rest - static_cast<std::size_t>(n))
    return std::nullopt;
  TZvDebugPacket packet;
  packet.Sender = GetInt32(data + 4);
  packet.Desc.MsgType = GetInt32(data + 8);
  packet.Time = GetDouble(data + 16);
  std::memcpy(packet.Desc.Reference.data(), data + 24, packet.Desc.Reference.size());
  const std::uint8_t* text = data + kDebugPacketHeaderSize;
  packet.Desc.Text.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
  packet.Desc.ExtraData.assign(text + n, text + n + m);
  return packet;
}

double ZvEncodeOleDate(const TZvDateTimeParts& t) {
  const long long days =
      DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) -
      kOleEpochDays;
  const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
  return static_cast<double>(days) + ms / 86400000.0;
}

TZvDateTimeParts ZvDecodeOleDate(double date) {
  TZvDateTimeParts t;
  // Non-finite, negative or too-large dates return the default parts, 1899-12-30 00:00:00.000.
  if (!std::isfinite(date) || date < 0 || date > 2958465.0) return t; // up to 9999-12-31
  // Truncation equals floor here, because date is not negative at this point.
  long long days = static_cast<long long>(date);
  // Rounding can reach a whole day; a fraction of 0.9999999999 rounds to 86,400,000 ms and becomes
  // midnight of the next day.
  long long ms = std::llround((date - static_cast<double>(days)) * 86400000.0);
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  // Adds the epoch offset back to get days since 1970 for CivilFromDays.
  CivilFromDays(days + kOleEpochDays, t.Year, t.Month, t.Day);
  // Successive remainders and quotients split the milliseconds into ms, seconds, minutes and
  // hours.
  t.Millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  t.Second = static_cast<int>(ms % 60);
  ms /= 60;
  t.Minute = static_cast<int>(ms % 60);
  t.Hour = static_cast<int>(ms / 60);
  return t;
}

} // namespace zv
