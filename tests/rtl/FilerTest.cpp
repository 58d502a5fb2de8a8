// TReader/TWriter: the tagged values' exact bytes, the buffer and position
// rules, wrong tags with their skipping, damaged lengths and truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Filer.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::Hex;
using test::ToHex;

template <class F> std::string Written(F&& f) {
  // The inner block matters: the writer is destroyed before Bytes is read, so the bytes still in
  // its buffer reach the stream first.
  TMemoryStream m;
  {
    TWriter w(m, 16); // small, so that the buffer is written out on the way
    f(w);
  }
  return m.Bytes();
}

// Runs F on a reader over Bytes and returns the reader's position after it.
template <class F> std::int64_t ReadFrom(const std::string& bytes, F&& f) {
  TMemoryStream m(bytes);
  TReader r(m, 16);
  f(r);
  return r.GetPosition();
}

// Returns the message of the EReadError that reading Bytes with F raised, or "no error" when F
// completes; other exception types pass through to the test.
template <class F> std::string ReadErrorText(const std::string& bytes, F&& f) {
  try {
    ReadFrom(bytes, f);
  } catch (const EReadError& e) {
    return e.Message();
  }
  return "no error";
}

// Each value takes the smallest tag that holds it, little-endian: 02 one byte, 03 two, 04 four.
// For example, 128 exceeds the one-byte maximum of 127, so it becomes 03 80 00, and 300 = 0x012C
// becomes 03 2C 01.
TEST(TaggedValues, IntegersUseTheSmallestTagAndReadBack) {
  const struct {
    std::int32_t v;
    const char* bytes;
  } cases[] = {
      {-1, "02 FF"},          {0, "02 00"},          {127, "02 7F"},
      {-128, "02 80"},        {128, "03 80 00"},     {-129, "03 7F FF"},
      {300, "03 2C 01"},      {32767, "03 FF 7F"},   {-32768, "03 00 80"},
      {32768, "04 00 80 00 00"}, {-32769, "04 FF 7F FF FF"}, {100000, "04 A0 86 01 00"},
      {std::numeric_limits<std::int32_t>::min(), "04 00 00 00 80"},
  };
  for (const auto& c : cases) {
    const std::string bytes = Written([&](TWriter& w) { w.WriteInteger(c.v); });
    EXPECT_EQ(ToHex(bytes), c.bytes) << c.v;
    std::int32_t back = 0;
    // The reader's final position equal to the byte count shows it consumed exactly the written
    // value.
    EXPECT_EQ(ReadFrom(bytes, [&](TReader& r) { back = r.ReadInteger(); }),
              static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(back, c.v);
  }
}

// Up to 255 bytes a text is tag 06 with a one-byte length; from 256 it is tag 0C with a four-byte
// little-endian length, so 5000 = 0x1388 gives 0C 88 13 00 00.
TEST(TaggedValues, TextsSwitchToTheLongFormAt256Bytes) {
  EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteString("abc"); })), "06 03 61 62 63");
  EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteString(""); })), "06 00");
  const struct {
    size_t len;
    const char* head;
  } cases[] = {
      {255, "06 FF"},
      {256, "0C 00 01 00 00"},
      {5000, "0C 88 13 00 00"},
  };
  for (const auto& c : cases) {
    const std::string text(c.len, 'x');
    const std::string bytes = Written([&](TWriter& w) { w.WriteString(text); });
    // Hex turns the expected header text into bytes, so head.size() is the header length (2 or 5),
    // and the payload must follow it directly.
    const std::string head = Hex(c.head);
    EXPECT_EQ(ToHex(bytes.substr(0, head.size())), c.head) << c.len;
    EXPECT_EQ(bytes.size(), head.size() + c.len) << c.len;
    EXPECT_EQ(bytes.substr(head.size()), text) << c.len;
    std::string back;
    ReadFrom(bytes, [&](TReader& r) { back = r.ReadString(); });
    EXPECT_EQ(back, text);
  }
}

TEST(TaggedValues, BooleansFloatsAndLists) {
  // True is tag 09 and false is tag 08; 1.0 is tag 05 with a ten-byte extended value: mantissa 80
  // 00..00 and exponent 3FFF, low byte first.
  EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteBoolean(true); w.WriteBoolean(false); })), "09 08");
  EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteFloat(1.0); })), "05 00 00 00 00 00 00 00 80 FF 3F");
  // A list is 01, its items, then 00, here two one-byte integers 02 01 and 02 02.
  EXPECT_EQ(ToHex(Written([](TWriter& w) {
              w.WriteListBegin();
              w.WriteInteger(1);
              w.WriteInteger(2);
              w.WriteListEnd();
            })),
            "01 02 01 02 02 00");

  std::vector<std::int32_t> items;
  ReadFrom(Hex("01 02 01 02 02 00"), [&](TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) items.push_back(r.ReadInteger());
    r.ReadListEnd();
  });
  EXPECT_EQ(items, (std::vector<std::int32_t>{1, 2}));
}

TEST(TaggedValues, FloatsRoundTripThroughTheExtendedForm) {
  const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1e300, -1e-300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity()};
  for (double v : values) {
    double back = 42;
    ReadFrom(Written([&](TWriter& w) { w.WriteFloat(v); }), [&](TReader& r) { back = r.ReadFloat(); });
    EXPECT_EQ(back, v);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared separately to prove -0.0
    // keeps its sign.
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << v;
  }
  double nan = 0;
  ReadFrom(Written([](TWriter& w) { w.WriteFloat(std::nan("")); }), [&](TReader& r) { nan = r.ReadFloat(); });
  EXPECT_TRUE(std::isnan(nan));
  // An extended value beyond the double range reads as infinity, not garbage.
  double big = 0;
  // Exponent 7FFE is the largest finite extended exponent, far beyond the largest double.
  ReadFrom(Hex("05 00 00 00 00 00 00 00 80 FE 7F"), [&](TReader& r) { big = r.ReadFloat(); });
  EXPECT_TRUE(std::isinf(big));
}

TEST(TaggedValues, ReadFloatAcceptsIntegersAndReadBooleanNeverFails) {
  double f = 0;
  // Integer tags are accepted by ReadFloat; positions 2 and 5 show the whole integer was consumed.
  EXPECT_EQ(ReadFrom(Hex("02 05"), [&](TReader& r) { f = r.ReadFloat(); }), 2);
  EXPECT_EQ(f, 5.0);
  EXPECT_EQ(ReadFrom(Hex("04 A0 86 01 00"), [&](TReader& r) { f = r.ReadFloat(); }), 5);
  EXPECT_EQ(f, 100000.0);
  // Only tag 09 reads as true; any other byte reads as false, and position 1 shows exactly one
  // byte is taken, leaving the following 06 03 unread.
  for (const char* b : {"08", "09", "06", "00", "FF"}) {
    bool v = false;
    EXPECT_EQ(ReadFrom(Hex(b) + Hex("06 03"), [&](TReader& r) { v = r.ReadBoolean(); }), 1) << b;
    EXPECT_EQ(v, std::string(b) == "09") << b;
  }
}

TEST(TaggedValues, EndOfListConsumesNothing) {
  // EndOfList only peeks at the 00 and leaves the position at 0; ReadListEnd is what consumes it.
  ReadFrom(Hex("00"), [](TReader& r) {
    EXPECT_TRUE(r.EndOfList());
    EXPECT_EQ(r.GetPosition(), 0);
    r.ReadListEnd();
    EXPECT_EQ(r.GetPosition(), 1);
  });
}

TEST(TaggedValues, WrongTagRaisesInvalidPropertyValueBehindTheTag) {
  const struct {
    const char* bytes;
    void (*read)(TReader&);
  } cases[] = {
      {"06 01 41", [](TReader& r) { r.ReadInteger(); }},
      {"09", [](TReader& r) { r.ReadInteger(); }},
      {"02 01", [](TReader& r) { r.ReadString(); }},
      {"07 01 41", [](TReader& r) { r.ReadString(); }},
      {"06 01 41", [](TReader& r) { r.ReadFloat(); }},
  };
  // A mismatched tag is consumed and then rejected, so the position is 1 after the throw. Tag 07
  // is not a form ReadString accepts.
  for (const auto& c : cases) {
    TMemoryStream m(Hex(c.bytes));
    TReader r(m, 16);
    try {
      c.read(r);
      ADD_FAILURE() << c.bytes;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Invalid property value") << c.bytes;
    }
    EXPECT_EQ(r.GetPosition(), 1) << c.bytes;
  }
}

// ReadListBegin/ReadListEnd skip the whole unexpected value, whatever its
// tag; the byte AA after it shows where the reader stopped.
TEST(TaggedValues, ListChecksSkipEveryKindOfValue) {
  const char* values[] = {
      "02 FF", "03 01 02", "04 01 02 03 04", "05 00 00 00 00 00 00 00 80 FF 3F",
      "06 02 41 42", "07 01 58", "08", "09", "0A 03 00 00 00 01 02 03", "0B 01 41 02 42 43 00",
      "0C 02 00 00 00 41 42", "0D", "0F 00 00 80 3F", "10 01 02 03 04 05 06 07 08",
      "11 01 02 03 04 05 06 07 08", "12 02 00 00 00 41 00 42 00", "13 01 02 03 04 05 06 07 08",
      "01 02 01 01 06 01 41 01 00 00 09 00",         // nested lists
      "0E 01 03 41 42 43 02 05 00 02 07 01 01 41 09 00 00", // collection with and without index
      "0E 00",
  };
  for (const char* v : values) {
    for (bool begin : {true, false}) {
      // A list value is exactly what ReadListBegin accepts, so that combination has no error to
      // check and is skipped.
      if (begin && Hex(v)[0] == vaList) continue;
      TMemoryStream m(Hex(v) + Hex("AA"));
      // The four-byte buffer is smaller than most values, so skipping must refill the buffer in
      // the middle of a value.
      TReader r(m, 4);
      try {
        begin ? r.ReadListBegin() : r.ReadListEnd();
        ADD_FAILURE() << v;
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Invalid property value") << v;
      }
      // A position equal to the value's length means the whole value was skipped, including any
      // nested contents, and the trailing AA was not touched.
      EXPECT_EQ(r.GetPosition(), static_cast<std::int64_t>(Hex(v).size())) << v;
    }
  }
  // 01 is what ReadListBegin expects, 00 what ReadListEnd expects.
  EXPECT_EQ(ReadFrom(Hex("00"), [](TReader& r) { r.ReadListEnd(); }), 1);
}

TEST(TaggedValues, SkippingSurvivesDeepNesting) {
  // The stream holds 200000 nested openings and then their closings. ReadListEnd meets an 01
  // instead of 00, skips the entire structure, throws, and stops just before the AA.
  const int depth = 200000;
  std::string bytes(depth, '\x01');
  bytes += std::string(depth, '\x00');
  TMemoryStream m(bytes + Hex("AA"));
  TReader r(m, 1024);
  EXPECT_THROW(r.ReadListEnd(), EReadError);
  EXPECT_EQ(r.GetPosition(), 2 * depth);
  // Unclosed: runs into the end of the stream.
  EXPECT_EQ(ReadErrorText(std::string(depth, '\x01'), [](TReader& r) { r.ReadListEnd(); }),
            "Stream read error");
  // Tag 14 lies beyond every tag skipped above, so it is refused as an invalid value instead of
  // being skipped.
  EXPECT_EQ(ReadErrorText(Hex("14"), [](TReader& r) { r.ReadListEnd(); }), "Invalid property value");
}

TEST(TaggedValues, DamagedLengthsAreRejectedBeforeReserving) {
  const char* cases[] = {
      "0C FF FF FF FF",       // negative
      "0C 00 00 00 80",       // most negative
      "0C FF FF FF 7F 41",    // 2 GiB - 1, one byte there
      "0C 03 00 00 00 41 42", // one byte short
  };
  // A length that is negative, or larger than the bytes actually present, must fail as a stream
  // read error, without a reservation of that size.
  for (const char* c : cases)
    EXPECT_EQ(ReadErrorText(Hex(c), [](TReader& r) { r.ReadString(); }), "Stream read error") << c;
  // Tag 0A carries a byte length. Tag 12 counts two-byte units, as the 41 00 42 00 that follows a
  // count of 2 above shows, so 40 00 00 00 units would be 2 GiB.
  for (const char* c : {"0A FF FF FF FF", "0A 05 00 00 00 00", "12 00 00 00 40 00", "12 02 00 00 00 41 00 42"})
    EXPECT_EQ(ReadErrorText(Hex(c), [](TReader& r) { r.ReadListBegin(); }), "Stream read error") << c;
}

TEST(TaggedValues, EveryTruncatedPrefixGivesStreamReadError) {
  const std::string full = Written([](TWriter& w) {
    w.WriteListBegin();
    w.WriteInteger(-5);
    w.WriteInteger(1000);
    w.WriteInteger(1 << 20);
    w.WriteString("name");
    w.WriteString(std::string(300, 'z'));
    w.WriteFloat(3.25);
    w.WriteBoolean(true);
    w.WriteListBegin();
    w.WriteListEnd();
    w.WriteListEnd();
  });
  auto readAll = [](TReader& r) {
    r.ReadListBegin();
    EXPECT_EQ(r.ReadInteger(), -5);
    EXPECT_EQ(r.ReadInteger(), 1000);
    EXPECT_EQ(r.ReadInteger(), 1 << 20);
    EXPECT_EQ(r.ReadString(), "name");
    EXPECT_EQ(r.ReadString(), std::string(300, 'z'));
    EXPECT_EQ(r.ReadFloat(), 3.25);
    EXPECT_TRUE(r.ReadBoolean());
    r.ReadListBegin();
    r.ReadListEnd();
    r.ReadListEnd();
  };
  EXPECT_EQ(ReadFrom(full, readAll), static_cast<std::int64_t>(full.size()));
  // Every cut, whether inside a tag, a length or a payload (including the 300-byte long-form
  // text), must fail as a stream read error, never as a wrong value or an invalid-property error.
  for (size_t len = 0; len < full.size(); ++len)
    EXPECT_EQ(ReadErrorText(full.substr(0, len), readAll), "Stream read error") << len;
}

TEST(ReaderBuffer, StartsAtTheStreamPositionAndGivesReadAheadBack) {
  std::string bytes(5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  TMemoryStream m(bytes);
  m.SetPosition(100);
  {
    // The reader begins at the stream's current position (100) rather than at zero.
    TReader r(m, 1024);
    EXPECT_EQ(r.GetPosition(), 100);
    char c;
    r.Read(&c, 1);
    EXPECT_EQ(c, bytes[100]);
    // The first one-byte read pulls in a full 1024-byte buffer, so the stream is at 1124 while the
    // reader reports 101.
    EXPECT_EQ(m.GetPosition(), 1124); // one whole buffer taken
    EXPECT_EQ(r.GetPosition(), 101);
    r.SetPosition(4990);
    char tail[10];
    r.Read(tail, 10);
    EXPECT_EQ(std::string(tail, 10), bytes.substr(4990));
    // Position 5000 is the end of the data, so one more byte cannot be read.
    EXPECT_THROW(r.Read(tail, 1), EReadError);
    r.SetPosition(10);
    r.Read(&c, 1);
    // FlushBuffer returns the unread read-ahead: the stream moves back to the reader's position,
    // 11.
    r.FlushBuffer();
    EXPECT_EQ(m.GetPosition(), 11);
    std::string big(3000, '\0');
    r.Read(big.data(), 3000); // larger than the buffer
    EXPECT_EQ(big, bytes.substr(11, 3000));
    r.Read(&c, 1);
    EXPECT_EQ(c, bytes[3011]);
  }
  // Destroying the reader also returns its read-ahead, leaving the stream at 3012.
  EXPECT_EQ(m.GetPosition(), 3012); // released: the stream is where reading stopped
}

TEST(WriterBuffer, SettingBackInsideTheBufferDropsTheBytesBehind) {
  TMemoryStream m;
  TWriter w(m, 1024);
  w.Write("0123456789", 10);
  // The new position 6 is still inside the buffer, so bytes 6789 are dropped rather than kept
  // after ab.
  w.SetPosition(w.GetPosition() - 4);
  w.Write("ab", 2);
  w.FlushBuffer();
  EXPECT_EQ(m.Bytes(), "012345ab");
}

// A large write leaves its last partial buffer buffered, exactly as a byte
// by byte write would, so that setting the position back drops those bytes.
TEST(WriterBuffer, LargeWritesKeepTheirTailBuffered) {
  struct Case {
    const char* name;
    std::int32_t bufSize;
    std::vector<std::string> writes;
    std::int64_t back;
    const char* stream; // after the set-back, "X" and a flush
  } cases[] = {
      {"one large write", 4, {"abcdef"}, 2, "abcdX"},
      {"whole buffers only", 4, {"abcdefgh"}, 2, "abcdefXh"},
      {"after a partial buffer", 4, {"a", "bcdefghij"}, 2, "abcdefghX"},
      {"set back past the buffered tail", 4, {"abcdefghij"}, 3, "abcdefgXij"},
      {"exactly one buffer", 3, {"abc", "defg"}, 1, "abcdefX"},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    TWriter w(m, c.bufSize);
    for (const std::string& s : c.writes) w.Write(s.data(), static_cast<std::int32_t>(s.size()));
    w.SetPosition(w.GetPosition() - c.back);
    w.Write("X", 1);
    w.FlushBuffer();
    EXPECT_EQ(m.Bytes(), c.stream) << c.name;
  }
}

TEST(WriterBuffer, SettingOutsideTheBufferWritesItOutAndMoves) {
  TMemoryStream m;
  {
    TWriter w(m, 4);
    w.Write("a", 1);
    // Two whole buffers (abcdefgh) reach the stream; ij stays buffered, as the next check
    // confirms.
    w.Write("bcdefghij", 9); // abcdefgh written, ij buffered
    EXPECT_EQ(m.Bytes(), "abcdefgh");
    EXPECT_EQ(w.GetPosition(), 10);
    // Position 2 lies outside the buffer, so ij is written out first and the stream moves; XY then
    // overwrites cd, and the bytes after it stay.
    w.SetPosition(2);
    w.Write("XY", 2);
    EXPECT_EQ(w.GetPosition(), 4);
  }
  EXPECT_EQ(m.Bytes(), "abXYefghij");
}

TEST(WriterBuffer, ShortWriteRaisesStreamWriteError) {
  // Writes larger than the 64-byte buffer (4096 bytes) and smaller writes that fill it several
  // times (200 bytes) are both tried; in either case a failed write must surface as EWriteError,
  // from Write or from the final FlushBuffer.
  for (int size : {10, 4096}) {
    test::FullDiskStream disk(100);
    TWriter w(disk, 64);
    const std::string data(size == 10 ? 200 : 4096, 'q');
    try {
      for (int i = 0; i < 3; ++i) w.Write(data.data(), static_cast<std::int32_t>(data.size()));
      w.FlushBuffer();
      ADD_FAILURE() << size;
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error");
    }
  }
}

} // namespace
} // namespace zv
