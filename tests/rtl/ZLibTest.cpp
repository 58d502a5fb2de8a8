// The zlib streams: exact output for the archive's settings, round trips,
// and the errors for damaged, truncated and dictionary-seeking input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/ZLib.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

// Finish must run before Bytes is read. It is where the remaining output is written, as the
// short-write test shows by failing there rather than in WriteBuffer.
std::string Deflate(const std::string& data, TCompressionLevel level = TCompressionLevel::clMax) {
  TMemoryStream out;
  TCompressionStream z(level, out);
  z.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  z.Finish();
  return out.Bytes();
}

// Reads in 1000-byte pieces until Read returns 0 or less. Damaged input surfaces from Read as
// EDecompressionError.
std::string Inflate(const std::string& packed) {
  TMemoryStream in(packed);
  TDecompressionStream z(in);
  std::string out;
  char buf[1000];
  for (std::int32_t n; (n = z.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Turns the decompression error into its message, or "no error" if Inflate returns, so the tests
// compare plain strings.
std::string InflateError(const std::string& packed) {
  try {
    Inflate(packed);
  } catch (const EDecompressionError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(ZLibStreams, EmptyInputGivesTheEightByteStream) {
  // The exact bytes pin the output for empty input at the default maximum level, and the same
  // bytes must inflate to nothing.
  EXPECT_EQ(test::ToHex(Deflate("")), "78 DA 03 00 00 00 00 01");
  EXPECT_EQ(Inflate(test::Hex("78 DA 03 00 00 00 00 01")), "");
}

TEST(ZLibStreams, RoundTripAcrossBlockSizes) {
  // A fixed seed makes the random bytes the same on every run. Random bytes barely compress while
  // the repeated text compresses well, so both kinds of block are exercised.
  std::mt19937 rng(7);
  std::string random(300000, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 300000) text += "Příprava instalace, řádek " + std::to_string(text.size()) + "\r\n";
  for (const std::string* data : {&random, &text}) {
    const std::string packed = Deflate(*data);
    EXPECT_EQ(packed.substr(0, 2), "\x78\xDA");
    EXPECT_EQ(Inflate(packed), *data);
  }
  EXPECT_EQ(Inflate(Deflate(text, TCompressionLevel::clNone)), text);
  EXPECT_EQ(Inflate(Deflate(text, TCompressionLevel::clFastest)), text);
  // Bytes behind the end of the zlib stream are not part of it.
  EXPECT_EQ(Inflate(Deflate("abc") + "trailing"), "abc");
}

TEST(ZLibStreams, DamagedInputRaisesZlibsText) {
  std::string packed = Deflate(std::string(1000, 'a') + "xyz");
  std::string badCheck = packed;
  // Flipping a bit of the last byte damages the trailing check of the zlib stream, not the data.
  badCheck.back() ^= 1;
  EXPECT_EQ(InflateError(badCheck), "data error");
  EXPECT_EQ(InflateError("\x78\xDB" + packed.substr(2)), "data error"); // bad header check
  // Cutting the stream short, or giving no input at all, ends as a buffer error rather than a data
  // error.
  EXPECT_EQ(InflateError(packed.substr(0, packed.size() - 3)), "buffer error");
  EXPECT_EQ(InflateError(""), "buffer error");
  EXPECT_EQ(InflateError(test::Hex("78 BB 00 00 00 01 03 00")), "need dictionary");
}

TEST(ZLibStreams, ShortWriteOfTheOutputRaisesWriteError) {
  test::FullDiskStream disk(10);
  TCompressionStream z(TCompressionLevel::clMax, disk);
  z.WriteBuffer("some text", 9);
  EXPECT_THROW(z.Finish(), EWriteError);
}

} // namespace
} // namespace zv
