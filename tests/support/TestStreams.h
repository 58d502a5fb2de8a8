// Small helpers for stream tests: hexadecimal byte texts and a memory stream
// that takes only a limited number of bytes (a full disk).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Streams.h"

namespace zv::test {

// "01 0A ff" -> the three bytes; blanks are ignored.
inline std::string Hex(std::string_view text) {
  std::string out;
  int nibbles = 0, value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else continue;
    value = value * 16 + d;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = value = 0;
    }
  }
  return out;
}

// The bytes as "01 0A FF".
inline std::string ToHex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A memory stream that accepts at most Capacity bytes in total; a write
// beyond that is cut short.
class FullDiskStream : public TMemoryStream {
public:
  explicit FullDiskStream(std::int64_t capacity) : FLeft(capacity) {}
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, FLeft));
    FLeft -= n;
    return TMemoryStream::Write(buffer, n);
  }

private:
  std::int64_t FLeft;
};

} // namespace zv::test
