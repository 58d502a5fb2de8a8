// The object stream's variant records: exact bytes of scalars and arrays,
// reading back with the recorded type, refused kinds and lying bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "remote/SuperStream.h"
#include "rtl/Variant.h"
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

TEST(ObjStreamVariants, DateTravelsAsText) {
  const Variant date = Variant::FromDate(36892.5); // 1 January 2001, noon
  const Variant back = ReadBack(Hex(Written(date)));
  EXPECT_EQ(back.VarType(), varDate);
  EXPECT_DOUBLE_EQ(back.AsDate(), 36892.5);
}

TEST(ObjStreamVariants, RefusedKindsAndLyingBounds) {
  const char* const kFixed = "Fixed read failed -- incorrect number of bytes read.";
  // Unknown kinds: the reading text ends with the full type code.
  const struct {
    const char* Bytes;
    const char* Text;
  } cases[] = {
      {"0D 00 00 00", "This kind of variant not supported yet. 13"},
      {"03 20 00 00 00 00 00 00 00 00 00 00", "This kind of variant not supported yet. 8195"},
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
