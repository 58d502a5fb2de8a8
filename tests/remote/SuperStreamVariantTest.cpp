// The object stream's variant records: exact bytes of scalars and arrays,
// reading back with the recorded type, refused kinds and lying bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "remote/SuperStream.h"
#include "rtl/Variant.h"
#include "support/AllocationMeter.h"
#include "support/FixedFormatSettings.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::Hex;
using test::ToHex;

std::string Written(Variant v) {
  auto* mem = new TMemoryStream();
  TObjStream s(mem, /*ownsStream=*/true, 0);
  std::int32_t version = 1;
  s.TransferItems({TTypedValue::VariantRef(v)}, {nullptr}, tdWrite, version);
  return ToHex(mem->Bytes());
}

Variant ReadBack(const std::string& bytes) {
  TObjStream s(new TMemoryStream(bytes), /*ownsStream=*/true, 0);
  Variant v = std::string("previous");
  std::int32_t version = 1;
  s.TransferItems({TTypedValue::VariantRef(v)}, {nullptr}, tdRead, version);
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  return v;
}

TEST(ObjStreamVariants, RecordsAndRoundTrips) {
  const struct {
    Variant Value;
    const char* Bytes;
  } cases[] = {
      {Variant(std::int32_t(7)), "03 00 00 00 07 00 00 00"},
      {Variant::Null(), "01 00 00 00"},
      {Variant(), "00 00 00 00"},
      {Variant::ByteArray({1, 2, 3}), "11 20 00 00 00 00 00 00 02 00 00 00 01 02 03"},
      {Variant(std::int16_t(-2)), "02 00 00 00 FE FF FF FF"},
      {Variant(std::uint8_t(200)), "11 00 00 00 C8 00 00 00"},
      {Variant::FromError(5), "0A 00 00 00 05 00 00 00"},
      {Variant(1.0), "05 00 00 00 00 00 00 00 00 00 00 80 FF 3F"},
      {Variant(1.5f), "04 00 00 00 00 00 00 00 00 00 00 C0 FF 3F"},
      {Variant(Currency::FromScaled(15000)), "06 00 00 00 98 3A 00 00 00 00 00 00"},
      {Variant(true), "0B 00 00 00 01"},
      {Variant(std::string("ab")), "00 01 00 00 02 00 00 00 61 62"},
      {Variant(std::wstring(L"ab")), "08 00 00 00 02 00 00 00 61 62"},
      {Variant::VariantArray({Variant(std::int32_t(1)), Variant::Null()}, 1),
       "0C 20 00 00 01 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00 01 00 00 00"},
      {Variant::ByteArray({}), "11 20 00 00 00 00 00 00 FF FF FF FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.Value), c.Bytes) << c.Bytes;
    const Variant back = ReadBack(Hex(c.Bytes));
    EXPECT_TRUE(back == c.Value) << c.Bytes;
  }
}

// A date travels as its text in the process's format settings (here
// "d.M.yyyy" and "H:mm:ss"), not as a number.
TEST(ObjStreamVariants, DateTravelsAsText) {
  FixedFormatSettings settings;
  const Variant date = Variant::FromDate(36892.5); // 1 January 2001, noon
  const std::string bytes = Written(date);
  EXPECT_EQ(bytes, "07 00 00 00 11 00 00 00 " + ToHex("1.1.2001 12:00:00"));
  const Variant back = ReadBack(Hex(bytes));
  EXPECT_EQ(back.VarType(), varDate);
  EXPECT_DOUBLE_EQ(back.AsDate(), 36892.5);
}

// Arrays of every scalar element kind are read (a peer may send them), into
// an array of variants of that kind with the bounds kept.
TEST(ObjStreamVariants, ArraysOfEveryScalarKind) {
  FixedFormatSettings settings;
  const struct {
    const char* Bytes;
    std::vector<Variant> Items;
  } cases[] = {
      {"02 20 00 00 01 00 00 00 02 00 00 00 FE FF FF FF 05 00 00 00",
       {Variant(std::int16_t(-2)), Variant(std::int16_t(5))}},
      {"03 20 00 00 00 00 00 00 00 00 00 00 07 00 00 00", {Variant(std::int32_t(7))}},
      {"04 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 FF 3F", {Variant(1.5f)}},
      {"05 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 FF BF", {Variant(-1.0)}},
      {"06 20 00 00 00 00 00 00 00 00 00 00 98 3A 00 00 00 00 00 00",
       {Variant(Currency::FromScaled(15000))}},
      {"07 20 00 00 00 00 00 00 00 00 00 00 08 00 00 00 31 2E 31 2E 32 30 30 31",
       {Variant::FromDate(36892)}},
      {"08 20 00 00 00 00 00 00 00 00 00 00 02 00 00 00 61 62", {Variant(std::wstring(L"ab"))}},
      {"0A 20 00 00 00 00 00 00 00 00 00 00 05 00 00 00", {Variant::FromError(5)}},
      {"0B 20 00 00 00 00 00 00 01 00 00 00 01 00", {Variant(true), Variant(false)}},
      {"00 21 00 00 00 00 00 00 00 00 00 00 01 00 00 00 7A", {Variant(std::string("z"))}},
      {"03 20 00 00 00 00 00 00 FF FF FF FF", {}},
  };
  for (const auto& c : cases) {
    // Only the first case has the lower bound 1.
    const std::int32_t low = &c == &cases[0] ? 1 : 0;
    EXPECT_TRUE(ReadBack(Hex(c.Bytes)) == Variant::VariantArray(c.Items, low)) << c.Bytes;
  }
}

// A code-13 item made by TypedOf(vtVariant) has no variant of its own: it
// reads into the variant at the address; with neither it is refused.
TEST(ObjStreamVariants, VariantItemWithoutItsOwnVariant) {
  TObjStream s(new TMemoryStream(Hex("03 00 00 00 07 00 00 00")), true, 0);
  Variant v;
  std::int32_t version = 1;
  s.TransferItems({TypedOf(vtVariant)}, {&v}, tdRead, version);
  EXPECT_TRUE(v == Variant(std::int32_t(7)));
  s.SetPosition(0);
  try {
    s.TransferItems({TypedOf(vtVariant)}, {nullptr}, tdRead, version);
    ADD_FAILURE();
  } catch (const TObjStreamException& e) {
    EXPECT_EQ(e.Message(), SNoVariant);
  }
}

// One level of the hostile input: an array of variants whose count is as
// large as the bytes left allow, and whose first element is the next level.
std::string NestedLevels(int levels, bool claimMost) {
  std::string out;
  for (int i = 0; i < levels; ++i) {
    const std::int32_t left = (levels - i - 1) * 12 + 4;
    const std::int32_t high = claimMost ? left / 4 - 1 : 0;
    out += Hex("0C 20 00 00 00 00 00 00");
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(high >> (8 * k)));
  }
  return out + Hex("00 00 00 00");
}

// Nesting past kMaxStreamDepth is refused with the stream's own error (30,000
// levels once ran an 8 MB stack out); up to the limit it is read.
TEST(ObjStreamVariants, NestingIsLimited) {
  for (const int levels : {kMaxStreamDepth + 1, 30000}) {
    TObjStream s(new TMemoryStream(NestedLevels(levels, false)), true, 0);
    Variant v;
    try {
      s.ReadVariant(v);
      ADD_FAILURE() << levels;
    } catch (const TObjStreamException& e) {
      EXPECT_EQ(e.Message(), SStreamTooDeep) << levels;
    }
  }
  Variant v = ReadBack(NestedLevels(kMaxStreamDepth, false));
  int depth = 0;
  for (const Variant* p = &v; p->IsArray(); p = &p->Items()[0]) ++depth;
  EXPECT_EQ(depth, kMaxStreamDepth);
}

#if defined(ZV_HAS_ALLOCATION_METER)
// Every level claiming as many elements as the bytes left could hold once
// reserved them all before reading element 0: 24 KB of input took 510 MB.
// What the reader holds stays within a small multiple of the input.
TEST(ObjStreamVariants, MemoryStaysInProportionToTheInput) {
  for (const bool claimMost : {true, false}) {
    const std::string bytes = NestedLevels(kMaxStreamDepth, claimMost);
    test::AllocationMeter meter;
    {
      TObjStream s(new TMemoryStream(bytes), true, 0);
      Variant v;
      try {
        s.ReadVariant(v);
      } catch (const TObjStreamException&) {
        // the lying counts run out of bytes
      }
    }
    EXPECT_LT(meter.PeakBytes(), 64 * static_cast<std::int64_t>(bytes.size())) << claimMost;
  }
}
#endif

TEST(ObjStreamVariants, RefusedKindsAndLyingBounds) {
  const char* const kFixed = "Fixed read failed -- incorrect number of bytes read.";
  // Unknown kinds: the reading text ends with the full type code.
  const struct {
    const char* Bytes;
    const char* Text;
  } cases[] = {
      {"0D 00 00 00", "This kind of variant not supported yet. 13"},
      {"00 20 00 00 00 00 00 00 FF FF FF 7F", "This kind of variant not supported yet. 8192"},
      {"01 20 00 00 00 00 00 00 00 00 00 00", "This kind of variant not supported yet. 8193"},
      {"03 20 00 00 00 00 00 00 00 00 00 00", kFixed},
      {"05 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", kFixed},
      {"11 20 00 00 00 00 00 00 FF FF FF 7F", kFixed},
      {"11 20 00 00 05 00 00 00 00 00 00 00", kFixed},
      {"0C 20 00 00 00 00 00 80 FF FF FF 7F 00", kFixed},
      {"0C 20 00 00 00 00 00 00 01 00 00 00 03 00 00 00", kFixed},
      {"08 00 00 00 FF FF FF 7F", kFixed},
  };
  for (const auto& c : cases) {
    TObjStream s(new TMemoryStream(Hex(c.Bytes)), true, 0);
    Variant v;
    try {
      s.ReadVariant(v);
      ADD_FAILURE() << c.Bytes;
    } catch (const TObjStreamException& e) {
      EXPECT_EQ(e.Message(), c.Text) << c.Bytes;
    }
  }
}

} // namespace
} // namespace zv
