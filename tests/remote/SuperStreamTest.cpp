// The object stream: exact bytes of items, arrays, blocks and object records,
// their reading back, every error text, truncated and lying input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "remote/SuperStream.h"
#include "rtl/Filer.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::Hex;
using test::ToHex;

// A stream over Bytes (empty for writing) that the test can inspect.
struct Fixture {
  // Raw view of the memory stream that S owns (ownsStream is true), so it is valid only while S
  // lives; it is declared before S, so the initializer list builds it first.
  TMemoryStream* Mem;
  std::unique_ptr<TObjStream> S;
  // The bytes seed the stream for reading, and the default empty string gives an empty stream to
  // write into; options pass straight through, for example ooObjectList for back-references.
  explicit Fixture(const std::string& bytes = {}, TObjStreamOptions options = 0)
      : Mem(new TMemoryStream(bytes)), S(new TObjStream(Mem, /*ownsStream=*/true, options)) {}
  // Hex of every byte the memory stream holds, whatever the current position, so a test can
  // compare the whole output after several writes.
  std::string Hex() const { return ToHex(Mem->Bytes()); }
};

// Writes the items into a fresh stream and returns the bytes as hex; every address is null because
// on a write each item carries its own value.
std::string Written(const TItemList& items) {
  Fixture f;
  std::int32_t version = 1;
  f.S->TransferItems(items, TAddressList(items.size(), nullptr), tdWrite, version);
  return f.Hex();
}

// Runs f and returns the message of any Exception it throws, or "(no error)" when it returns
// normally; exceptions not derived from Exception pass through to the test.
template <class F> std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// ---- items --------------------------------------------------------------------

TEST(ObjStreamItems, WrittenBytes) {
  const std::string empty, abc = "abc";
  // Currency is an int64 scaled by 10000, so 1.5 is 15000 = 0x3A98, written low byte first as 98
  // 3A followed by six zero bytes.
  const std::int64_t cur = 15000; // 1.5
  const double one = 1.0;
  const std::wstring wide = L"Ab";
  const struct {
    TTypedValue Item;
    const char* Bytes;
  } cases[] = {
      {TTypedValue::Integer(1), "01 00 00 00"},
      {TTypedValue::Integer(-2), "FE FF FF FF"},
      {TTypedValue::AnsiString(empty), "00 00 00 00"},
      {TTypedValue::AnsiString(abc), "03 00 00 00 61 62 63"},
      {TTypedValue::ShortString("abc"), "03 61 62 63"},
      {TTypedValue::ShortString(""), "00"},
      {TTypedValue::Currency(cur), "98 3A 00 00 00 00 00 00"},
      {TTypedValue::Boolean(true), "01"},
      {TTypedValue::Char('x'), "78"},
      {TTypedValue::WideChar(L'\u010D'), "0D 01"},
      {TTypedValue::Float(one), "00 00 00 00 00 00 00 80 FF 3F"},
      {TTypedValue::PCharText("ab"), "02 00 00 00 61 62"},
      {TTypedValue::WideString(wide), "04 00 00 00 41 00 62 00"},
      {TypedOf(16), ""}, // codes outside the table transfer nothing
  };
  // Each item goes into its own fresh stream, so the expected hex is exactly that item's encoding.
  // Worked: Integer(-2) is 0xFFFFFFFE in two's complement, little-endian FE FF FF FF; an
  // AnsiString carries a four-byte length before its bytes, while a ShortString carries a one-byte
  // length.
  for (const auto& c : cases) EXPECT_EQ(Written({c.Item}), c.Bytes) << c.Bytes;
}

TEST(ObjStreamItems, ReadBack) {
  // Twelve records in item order. After the AnsiString "abc", the four zero bytes are an empty
  // AnsiString that must clear "was here"; then 2A 00 00 00 is the raw four-byte 42, and the last
  // eight bytes go into raw8 as they are.
  Fixture f(Hex("01 00 00 00 01 78 0D 01 00 00 00 00 00 00 00 80 FF 3F 03 61 62 63"
                "02 00 00 00 61 62 03 00 00 00 61 62 63 98 3A 00 00 00 00 00 00"
                "00 00 00 00 2A 00 00 00 11 22 33 44 55 66 77 88"));
  std::int32_t i = 0;
  bool b = false;
  char c = 0;
  char16_t w = 0;
  TExtended d;
  TShortString s;
  char* p = nullptr;
  std::string a, emptied = "was here";
  std::int64_t cur = 0, raw8 = 0;
  std::int32_t raw4 = 0, version = 1;
  // The third list holds one code per item: -1 keeps the item's own code, and ocRaw4 and ocRaw8
  // copy that many bytes straight to the address; ocOwnCode on the first item still yields the
  // integer 1.
  f.S->TransferItemsEx(
      {TypedOf(vtInteger), TypedOf(vtBoolean), TypedOf(vtChar),
       TypedOf(vtWideChar), TypedOf(vtExtended), TypedOf(vtString),
       TypedOf(vtPChar), TypedOf(vtAnsiString), TypedOf(vtCurrency),
       TypedOf(vtAnsiString), TypedOf(vtInteger), TypedOf(vtInteger)},
      {&i, &b, &c, &w, &d, &s, &p, &a, &cur, &emptied, &raw4, &raw8},
      {ocOwnCode, -1, -1, -1, -1, -1, -1, -1, -1, -1, ocRaw4, ocRaw8}, tdRead, version);
  // The PChar read allocates the buffer; the caller owns it and releases it with delete[].
  std::unique_ptr<char[]> owned(p);
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(b);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(w, u'\u010D');
  // The conversion is only for the comparison; 1.0 is exact in both formats.
  EXPECT_EQ(ExtendedToDouble(d.Bytes), 1.0);
  EXPECT_EQ(s.Str(), "abc");
  EXPECT_STREQ(p, "ab");
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(cur, 15000);
  EXPECT_EQ(emptied, "");
  EXPECT_EQ(raw4, 42);
  // raw8 is compared byte by byte, since its eight bytes are copied as they come, whatever the
  // host byte order.
  EXPECT_EQ(std::memcmp(&raw8, Hex("11 22 33 44 55 66 77 88").data(), 8), 0);
  // A completed read transfer leaves the header marked as done.
  EXPECT_TRUE(f.S->HeaderDone());
}

TEST(ObjStreamItems, OverridesWriteRawBytesFromTheAddress) {
  Fixture f;
  // The values show each byte's place: on a little-endian host, 0x04030201 lies in memory as 01 02
  // 03 04.
  std::int32_t four = 0x04030201;
  std::int64_t eight = 0x0807060504030201LL;
  std::int32_t version = 1;
  // The override list may be shorter than the items: the third keeps its code.
  f.S->TransferItemsEx({TTypedValue::Integer(99), TTypedValue::Integer(99), TTypedValue::Integer(5)},
                       {&four, &eight, nullptr}, {ocRaw4, ocRaw8}, tdWrite, version);
  // Four bytes come from four and eight from eight, then Integer(5) is written from its own value;
  // the 99s never reach the stream.
  EXPECT_EQ(f.Hex(), "01 02 03 04 01 02 03 04 05 06 07 08 05 00 00 00");
}

// The ten bytes of an extended float go through a read and a write as they
// are, also where a double cannot hold the value: 1 + 2^-60 (a double reads
// 1.0), 2^16000 (a double overflows), the smallest denormal, a signalling
// NaN with its payload.
TEST(ObjStreamItems, ExtendedIsExact) {
  for (const char* bytes : {"01 00 00 00 00 00 00 80 FF 3F", "00 00 00 00 00 00 00 80 7F 7E",
                            "01 00 00 00 00 00 00 00 00 00", "34 12 00 00 00 00 00 A0 FF 7F",
                            "00 00 00 00 00 00 00 80 FF BF"}) {
    // Each case is read once, then written back through a single item and through a two-element
    // array.
    Fixture f(Hex(bytes));
    TExtended read;
    std::int32_t version = 1;
    f.S->TransferItems({TypedOf(vtExtended)}, {&read}, tdRead, version);
    Fixture out;
    // ExtendedBytes carries the ten bytes untouched, so the write reproduces the input with no
    // double in between.
    out.S->TransferItems({TTypedValue::ExtendedBytes(read.Bytes)}, {nullptr}, tdWrite, version);
    EXPECT_EQ(out.Hex(), bytes);
    // Arrays move the same bytes.
    TExtended both[2] = {read, read};
    Fixture arrays;
    arrays.S->TransferArrays({TypedOf(vtExtended)}, {both}, {2}, tdWrite);
    // An array is a four-byte count (2 here), then each element's ten bytes.
    EXPECT_EQ(arrays.Hex(), std::string("02 00 00 00 ") + bytes + " " + bytes);
  }
}

TEST(ObjStreamItems, UnsupportedKindsAndListMismatch) {
  const struct {
    std::int32_t Code;
    TTransferDirection Dir;
    const char* Text;
  } cases[] = {
      {vtPointer, tdWrite, "Can't stream raw pointers."},
      {vtPointer, tdRead, "Can't read in pointers."},
      {vtClass, tdWrite, "Can't write class objects."},
      {vtClass, 0, "Can't read in class objects."},
      {vtPWideChar, tdWrite, "Pointers to wide char not supported yet."},
      {vtPWideChar, tdRead, "Can't read in pointers to wide char."},
      {vtInterface, tdWrite, "Interface not supported yet."},
      {vtInterface, 7, "Can't read in interfaces."}, // any value but 1 reads
      {vtWideString, tdRead, "Can't read in wide strings."},
  };
  for (const auto& c : cases) {
    // Eight zero bytes are enough for any read here, so a failure comes from the kind and not from
    // short input.
    Fixture f(Hex("00 00 00 00 00 00 00 00"));
    std::int32_t version = 1;
    std::wstring none;
    // A WideString item needs a wstring to refer to; every other kind is made from its bare code.
    TTypedValue item = c.Code == vtWideString ? TTypedValue::WideString(none) : TypedOf(c.Code);
    std::uint64_t target = 0;
    try {
      f.S->TransferItems({item}, {&target}, c.Dir, version);
      // Reaching this line means the transfer did not throw.
      ADD_FAILURE() << c.Text;
    } catch (const TObjStreamException& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
  Fixture f;
  std::int32_t version = 1;
  // TransferItems and TransferItemsEx check the address count with different message texts, and
  // both refuse before writing.
  EXPECT_EQ(ErrorText([&] { f.S->TransferItems({TTypedValue::Integer(1)}, {}, tdWrite, version); }),
            "The number of addresses must match the number of items");
  EXPECT_EQ(ErrorText([&] {
              f.S->TransferItemsEx({TTypedValue::Integer(1)}, {nullptr, nullptr}, {}, tdWrite, version);
            }),
            "Number of addresses must match number of items");
  // An empty item list with one address fails an assertion instead of raising the stream's own
  // error.
  EXPECT_THROW(f.S->TransferItems({}, {nullptr}, tdWrite, version), EAssertionFailed);
  // None of the refused calls wrote a byte.
  EXPECT_EQ(f.Mem->Bytes(), "");
}

// Every truncated prefix of a record fails with the fixed-read error, and a
// length that claims more than is left is refused before anything is made.
TEST(ObjStreamItems, TruncatedAndLyingInput) {
  // The records are integer 1, ShortString "abc", PChar "ab", AnsiString "abc", extended 1.0 and
  // currency 15000.
  const std::string whole = Hex("01 00 00 00 03 61 62 63 02 00 00 00 61 62 03 00 00 00 61 62 63"
                                "00 00 00 00 00 00 00 80 FF 3F 98 3A 00 00 00 00 00 00");
  const TItemList items = {TypedOf(vtInteger), TypedOf(vtString),
                           TypedOf(vtPChar),   TypedOf(vtAnsiString),
                           TypedOf(vtExtended), TypedOf(vtCurrency)};
  // Every prefix is tried, from empty up to one byte short of the whole.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Fixture f(whole.substr(0, n));
    std::int32_t i, version = 1;
    TShortString s;
    char* p = nullptr;
    std::string a;
    TExtended d;
    std::int64_t c;
    EXPECT_EQ(ErrorText([&] {
                f.S->TransferItems(items, {&i, &s, &p, &a, &d, &c}, tdRead, version);
              }),
              SFixedReadFailed)
        << n;
    // A PChar read before the cut stays allocated and is freed here.
    delete[] p;
  }
  // The lengths are 0x7FFFFFFF with one byte left, 0x80000000 (negative as an int32) and -1; each
  // PChar read must fail without allocating.
  for (const char* lie : {"FF FF FF 7F 61", "00 00 00 80 61", "FF FF FF FF"}) {
    Fixture f(Hex(lie));
    char* p = nullptr;
    std::int32_t version = 1;
    EXPECT_EQ(ErrorText([&] { f.S->TransferItems({TypedOf(vtPChar)}, {&p}, tdRead, version); }),
              SFixedReadFailed)
        << lie;
    EXPECT_EQ(p, nullptr);
  }
  // An AnsiString that claims 0x7FFFFFFF bytes with only two left fails the same way.
  Fixture f(Hex("FF FF FF 7F 61 62"));
  std::string a = "old";
  std::int32_t version = 1;
  EXPECT_EQ(ErrorText([&] { f.S->TransferItems({TypedOf(vtAnsiString)}, {&a}, tdRead, version); }),
            SFixedReadFailed);
  // FE FF FF FF is the length -2.
  Fixture negative(Hex("FE FF FF FF"));
  negative.S->TransferItems({TypedOf(vtAnsiString)}, {&a}, tdRead, version);
  EXPECT_EQ(a, ""); // a length below 1 is an empty string
}

// ---- arrays and blocks --------------------------------------------------------

TEST(ObjStreamArrays, RoundTripOfEveryElementKind) {
  // On the stream, 0x01020304 comes out as 04 03 02 01.
  std::int32_t ints[3] = {1, -1, 0x01020304};
  bool bools[2] = {true, false};
  TExtended exts[2];
  // 1.0 and -2.5 are exact in both formats, so the read-back comparison is exact.
  DoubleToExtended(1.0, exts[0].Bytes);
  DoubleToExtended(-2.5, exts[1].Bytes);
  TShortString shorts[2] = {TShortString("ab"), TShortString("")};
  const char* pchars[2] = {"xyz", ""};
  std::string strs[2] = {"a", ""};
  std::int64_t curs[1] = {15000};
  char16_t wides[2] = {u'A', u'\u010D'};
  Fixture f;
  // The override list {-1} covers only the first array, and the rest keep their codes. Code 99 is
  // outside the table, so its array writes only the count 4. Worked: the ShortStrings "ab" and ""
  // give 02 61 62 00, and each PChar gets a four-byte length, zero for "".
  f.S->TransferArraysEx({TypedOf(vtInteger), TypedOf(vtBoolean), TypedOf(vtExtended),
                         TypedOf(vtString), TypedOf(vtPChar), TypedOf(vtAnsiString),
                         TypedOf(vtCurrency), TypedOf(vtWideChar), TypedOf(99)},
                        {ints, bools, exts, shorts, pchars, strs, curs, wides, nullptr}, {-1},
                        {3, 2, 2, 2, 2, 2, 1, 2, 4}, tdWrite);
  EXPECT_EQ(f.Hex(), "03 00 00 00 01 00 00 00 FF FF FF FF 04 03 02 01 "
                     "02 00 00 00 01 00 "
                     "02 00 00 00 00 00 00 00 00 00 00 80 FF 3F 00 00 00 00 00 00 00 A0 00 C0 "
                     "02 00 00 00 02 61 62 00 "
                     "02 00 00 00 03 00 00 00 78 79 7A 00 00 00 00 "
                     "02 00 00 00 01 00 00 00 61 00 00 00 00 "
                     "01 00 00 00 98 3A 00 00 00 00 00 00 "
                     "02 00 00 00 41 00 0D 01 "
                     "04 00 00 00");

  // Rewinds so that TransferArrays reads the same bytes back.
  f.S->SetPosition(0);
  std::int32_t ints2[3] = {};
  bool bools2[2] = {};
  TExtended exts2[2];
  TShortString shorts2[2];
  char* pchars2[2] = {};
  // The empty string read must replace "old".
  std::string strs2[2] = {"", "old"};
  std::int64_t curs2[1] = {};
  char16_t wides2[2] = {};
  f.S->TransferArrays({TypedOf(vtInteger), TypedOf(vtBoolean), TypedOf(vtExtended),
                       TypedOf(vtString), TypedOf(vtPChar), TypedOf(vtAnsiString),
                       TypedOf(vtCurrency), TypedOf(vtWideChar), TypedOf(99)},
                      {ints2, bools2, exts2, shorts2, pchars2, strs2, curs2, wides2, nullptr},
                      {3, 2, 2, 2, 2, 2, 1, 2, 4}, tdRead);
  // The read allocates each PChar element; they are owned here.
  std::unique_ptr<char[]> p0(pchars2[0]), p1(pchars2[1]);
  EXPECT_EQ(std::memcmp(ints, ints2, sizeof ints), 0);
  EXPECT_TRUE(bools2[0]);
  EXPECT_FALSE(bools2[1]);
  EXPECT_EQ(ExtendedToDouble(exts2[1].Bytes), -2.5);
  EXPECT_EQ(shorts2[0].Str(), "ab");
  EXPECT_STREQ(pchars2[0], "xyz");
  EXPECT_STREQ(pchars2[1], "");
  EXPECT_EQ(strs2[0], "a");
  EXPECT_EQ(strs2[1], "");
  EXPECT_EQ(curs2[0], 15000);
  EXPECT_EQ(wides2[1], u'\u010D');
  // The read ends exactly at the end of the stream, so the count-only entry for code 99 is
  // consumed too.
  EXPECT_EQ(f.S->GetPosition(), f.S->GetSize());
}

TEST(ObjStreamArrays, CountMismatchStopsBeforeTheElements) {
  // The stored count is 5, but 4 elements are expected.
  Fixture f(Hex("05 00 00 00 01 00 00 00"));
  std::int32_t target[4] = {7, 7, 7, 7};
  EXPECT_EQ(ErrorText([&] {
              f.S->TransferArrays({TypedOf(vtInteger)}, {target}, {4}, tdRead);
            }),
            SObjectCountDiffers);
  // Only the four-byte count was consumed before the error.
  EXPECT_EQ(f.S->GetPosition(), 4);
  EXPECT_EQ(target[0], 7);

  // The right count with too few element bytes touches nothing either.
  Fixture shortOne(Hex("04 00 00 00 01 00 00 00"));
  // The count 4 matches, but only one integer's bytes follow.
  EXPECT_EQ(ErrorText([&] {
              shortOne.S->TransferArrays({TypedOf(vtInteger)}, {target}, {4}, tdRead);
            }),
            SFixedReadFailed);
  EXPECT_EQ(target[0], 7);
}

// Arrays refuse these kinds in both directions with one text per kind, the writing text even on a
// read.
TEST(ObjStreamArrays, UnsupportedElementKinds) {
  const struct {
    std::int32_t Code;
    const char* Text;
  } cases[] = {
      {vtPointer, "Can't stream raw pointers."},
      {vtClass, "Can't write class objects."},
      {vtPWideChar, "Pointers to wide char not supported yet."},
      {vtVariant, "Variant not supported yet."},
      {vtInterface, "Interface not supported yet."},
      {vtWideString, "Wide string not supported yet."},
  };
  for (const auto& c : cases) {
    for (TTransferDirection dir : {tdWrite, tdRead}) {
      Fixture f(Hex("01 00 00 00"));
      // Eight bytes give the element room to land, whatever its kind.
      std::uint64_t slot = 0;
      EXPECT_EQ(ErrorText([&] {
                  f.S->TransferArrays({TypedOf(c.Code)}, {&slot}, {1}, dir);
                }),
                c.Text);
    }
  }
}

// Blocks are copied byte for byte with no count, so two 16-byte blocks make exactly 32 bytes.
TEST(ObjStreamBlocks, RawBytesWithoutCounts) {
  std::uint8_t a[16], b[16];
  for (int k = 0; k < 16; ++k) a[k] = static_cast<std::uint8_t>(k), b[k] = static_cast<std::uint8_t>(0xF0 + k);
  Fixture f;
  f.S->TransferBlocks({a, b}, {16, 16}, tdWrite);
  ASSERT_EQ(f.Mem->Bytes().size(), 32u);
  EXPECT_EQ(std::memcmp(f.Mem->Bytes().data() + 16, b, 16), 0);
  f.S->SetPosition(0);
  std::uint8_t back[32] = {};
  f.S->TransferBlocks({back, back + 16}, {16, 16}, tdRead);
  EXPECT_EQ(std::memcmp(back, a, 16), 0);
  // All 32 bytes have been read and nothing is left, so one more byte fails.
  EXPECT_EQ(ErrorText([&] { f.S->TransferBlocks({back}, {1}, tdRead); }), SFixedReadFailed);
}

// ---- object records -------------------------------------------------------------

// TLeaf -> TMiddle (never registered) -> TBase -> TObject.
struct TBase : TObject {
  std::int32_t Number;
  TObject* Other; // not owned
};
// TMiddle gets a stream class but no transfer callback, so the walk passes over its level.
struct TMiddle : TBase {};
struct TLeaf : TMiddle {
  std::string Text;
};

// Every test starts and ends with an empty class registry, so registrations do not carry over;
// SetUp names the three classes, each with its parent type.
class ObjStreamObjects : public ::testing::Test {
protected:
  void SetUp() override {
    UnregisterAllStreamClasses();
    Base = StreamClassOf<TBase>("TBase");
    Middle = StreamClassOf<TMiddle, TBase>("TMiddle");
    Leaf = StreamClassOf<TLeaf, TMiddle>("TLeaf");
  }
  void TearDown() override { UnregisterAllStreamClasses(); }

  // Registers TBase at version 1 and TLeaf at version 2. Each callback transfers its own fields
  // and records its class and the version it was handed in Seen; with leafStops, the TLeaf
  // callback clears Continue so that no later level runs.
  void RegisterAll(bool leafStops = false) {
    RegisterStreamClass(Base, 1, [this](TObject* o, TObjStream& s, TTransferDirection d,
                                        std::int32_t v, bool&) {
      auto* b = static_cast<TBase*>(o);
      std::int32_t version = 1;
      // Transfers the number, then the referenced object as a nested record; a null object is
      // written as its own short record.
      s.TransferItems({TTypedValue::Integer(b->Number), TTypedValue::ObjectRef(b->Other)},
                      {&b->Number, &b->Other}, d, version);
      // v is the version handed to the callback: the registered one on a write and the stored one
      // on a read.
      Seen.push_back("TBase v" + std::to_string(v));
    });
    RegisterStreamClass(Leaf, 2, [this, leafStops](TObject* o, TObjStream& s, TTransferDirection d,
                                                   std::int32_t v, bool& Continue) {
      auto* l = static_cast<TLeaf*>(o);
      std::int32_t version = 1;
      s.TransferItems({TTypedValue::AnsiString(l->Text)}, {&l->Text}, d, version);
      Seen.push_back("TLeaf v" + std::to_string(v));
      if (leafStops) Continue = false;
    });
  }

  const TStreamClass *Base, *Middle, *Leaf;
  // Callback calls in order, the exact class first.
  std::vector<std::string> Seen;
};

TEST_F(ObjStreamObjects, RecordWalksRegisteredLevelsFromTheExactClassUp) {
  RegisterAll();
  TLeaf leaf;
  leaf.Number = 7;
  leaf.Other = nullptr;
  leaf.Text = "hi";
  Fixture f;
  // Writes the name, then each registered level from TLeaf upward, each with its version.
  f.S->WriteObject(&leaf);
  // name, TLeaf version and text, TBase version, number and a null object
  EXPECT_EQ(f.Hex(), "05 54 4C 65 61 66 02 00 00 00 02 00 00 00 68 69 "
                     "01 00 00 00 07 00 00 00 00");
  f.S->SetPosition(0);
  Seen.clear();
  std::vector<std::int32_t> created;
  // Called once per object, after it is made and before any level fills it, with the version of
  // the record's first level.
  f.S->OnObjectCreated = [&](TObject* o, TObjStream&, std::int32_t v) {
    EXPECT_EQ(static_cast<TLeaf*>(o)->Text, ""); // before its content
    created.push_back(v);
  };
  std::unique_ptr<TObject> back(f.S->ReadObject());
  auto* l = dynamic_cast<TLeaf*>(back.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Text, "hi");
  EXPECT_EQ(l->Number, 7);
  // Only one object is created, because the null Other makes none.
  EXPECT_EQ(created, std::vector<std::int32_t>{2});
  EXPECT_EQ(Seen, (std::vector<std::string>{"TLeaf v2", "TBase v1"}));
}

TEST_F(ObjStreamObjects, ClearingContinueStopsTheWalk) {
  RegisterAll(/*leafStops=*/true);
  TLeaf leaf{};
  leaf.Text = "x";
  Fixture f;
  f.S->WriteObject(&leaf);
  // Only the name, the TLeaf version and the text appear; the TBase level is absent.
  EXPECT_EQ(f.Hex(), "05 54 4C 65 61 66 02 00 00 00 01 00 00 00 78");
  f.S->SetPosition(0);
  std::unique_ptr<TObject> back(f.S->ReadObject());
  // The reader stops after the TLeaf level too and ends exactly at the end of the stream.
  EXPECT_EQ(f.S->GetPosition(), f.S->GetSize());
}

TEST_F(ObjStreamObjects, ObjectListWritesBackReferences) {
  RegisterAll();
  TBase a{}, b{};
  a.Number = 1;
  a.Other = &a; // refers to itself
  b.Number = 2;
  b.Other = &a;
  // ooObjectList numbers each object as it is written.
  Fixture f({}, ooObjectList);
  f.S->WriteObject(&a);
  f.S->WriteObject(&b);
  f.S->WriteObject(&a);
  f.S->WriteObject(nullptr);
  // Worked: a new object is FF FF FF FF followed by a full record. a's Other is a itself, already
  // number 0, so 00 00 00 00; b is new; b's Other and the third write of a are back-references 00
  // 00 00 00; nullptr is FF FF FF 7F.
  EXPECT_EQ(f.Hex(), "FF FF FF FF 05 54 42 61 73 65 01 00 00 00 01 00 00 00 00 00 00 00 "
                     "FF FF FF FF 05 54 42 61 73 65 01 00 00 00 02 00 00 00 00 00 00 00 "
                     "00 00 00 00 FF FF FF 7F");
  f.S->SetPosition(0);
  // The list still holds a and b from writing; flushing it lets reading number objects from 0
  // again.
  f.S->FlushObjectList();
  TObject* ra = f.S->ReadObject();
  TObject* rb = f.S->ReadObject();
  std::unique_ptr<TObject> oa(ra), ob(rb);
  // The back-reference returns the same pointer rather than a new object; ra and rb are freed by
  // the unique_ptrs above.
  EXPECT_EQ(f.S->ReadObject(), ra);
  EXPECT_EQ(f.S->ReadObject(), nullptr);
  EXPECT_EQ(static_cast<TBase*>(ra)->Other, ra);
  EXPECT_EQ(static_cast<TBase*>(rb)->Other, ra);
  // Back-references and the null add no entries.
  EXPECT_EQ(f.S->ObjectList()->size(), 2u);

  // After a flush the numbering starts again: the same object is written whole.
  f.S->FlushObjectList();
  // Empties the stream, so the next write starts at byte 0.
  f.S->SetSize(0);
  f.S->WriteObject(&b);
  // The first four bytes are the new-record marker, not a back-reference.
  EXPECT_EQ(f.Hex().substr(0, 11), "FF FF FF FF");
}

TEST_F(ObjStreamObjects, NullObjectWithoutList) {
  Fixture f;
  f.S->WriteObject(nullptr);
  // Without the list, a null object is the single byte 00.
  EXPECT_EQ(f.Hex(), "00");
  f.S->SetPosition(0);
  EXPECT_EQ(f.S->ReadObject(), nullptr);
}

TEST_F(ObjStreamObjects, UnregisteredClasses) {
  TLeaf leaf{};
  Fixture f;
  try {
    f.S->WriteObject(&leaf);
    ADD_FAILURE();
  } catch (const TObjStreamException& e) {
    EXPECT_EQ(e.Message(), "Trying to write unregistered class (TLeaf).");
  }
  // Nothing is written before the refusal.
  EXPECT_EQ(f.Hex(), "");

  // The name and version of TLeaf, with no class registered.
  Fixture r(Hex("05 54 4C 65 61 66 02 00 00 00"));
  try {
    std::unique_ptr<TObject>(r.S->ReadObject());
    ADD_FAILURE();
  } catch (const TObjStreamException&) {
    // Reading raises the base Exception type, not TObjStreamException, so the order of these catch
    // clauses matters.
    ADD_FAILURE() << "the platform's base exception is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot read - unregistered class (TLeaf).");
  }
  // Names match exactly.
  RegisterAll();
  // The lower-case name does not match TLeaf.
  Fixture lower(Hex("05 74 6C 65 61 66 02 00 00 00"));
  EXPECT_EQ(ErrorText([&] { std::unique_ptr<TObject>(lower.S->ReadObject()); }),
            "Cannot read - unregistered class (tleaf).");
}

// Classes made child first: the parent gets its name and its own parent
// when it is named, so its objects are written with the name and read back.
struct TOtherRoot : TObject {};
struct TLateBase : TOtherRoot {
  std::int32_t Number;
};
struct TEarlyLeaf : TLateBase {};

TEST_F(ObjStreamObjects, RegistrationOrderDoesNotMatter) {
  // The parent TLateBase is not named yet; the next call names it, and leaf->Parent points to that
  // same class.
  const TStreamClass* leaf = StreamClassOf<TEarlyLeaf, TLateBase>("TEarlyLeaf");
  const TStreamClass* base = StreamClassOf<TLateBase, TOtherRoot>("TLateBase");
  EXPECT_EQ(leaf->Parent, base);
  EXPECT_EQ(base->Name, "TLateBase");
  // Naming TLateBase with the parent TOtherRoot links that class as well.
  EXPECT_EQ(base->Parent, StreamClassOf<TOtherRoot>("TOtherRoot"));
  RegisterStreamClass(base, 3, [](TObject* o, TObjStream& s, TTransferDirection d, std::int32_t,
                                  bool&) {
    std::int32_t version = 1;
    auto* b = static_cast<TLateBase*>(o);
    s.TransferItems({TTypedValue::Integer(b->Number)}, {&b->Number}, d, version);
  });
  // A null callback still writes the level's version 4, and the walk goes on to TLateBase.
  RegisterStreamClass(leaf, 4, nullptr);
  TLateBase b{};
  b.Number = 6;
  TEarlyLeaf l{};
  l.Number = 7;
  Fixture f;
  f.S->WriteObject(&b);
  f.S->WriteObject(&l);
  // Worked: name length 9, version 3, Number 6; then name length 10, version 4 for the leaf's
  // empty level, version 3 and Number 7.
  EXPECT_EQ(f.Hex(), "09 54 4C 61 74 65 42 61 73 65 03 00 00 00 06 00 00 00 "
                     "0A 54 45 61 72 6C 79 4C 65 61 66 04 00 00 00 03 00 00 00 07 00 00 00");
  f.S->SetPosition(0);
  std::unique_ptr<TObject> rb(f.S->ReadObject()), rl(f.S->ReadObject());
  EXPECT_NE(dynamic_cast<TLateBase*>(rb.get()), nullptr);
  // The first record rebuilds exactly a TLateBase, not a subclass.
  EXPECT_EQ(dynamic_cast<TEarlyLeaf*>(rb.get()), nullptr);
  EXPECT_EQ(static_cast<TLateBase*>(rb.get())->Number, 6);
  EXPECT_NE(dynamic_cast<TEarlyLeaf*>(rl.get()), nullptr);
  EXPECT_EQ(static_cast<TLateBase*>(rl.get())->Number, 7);
  EXPECT_EQ(f.S->GetPosition(), f.S->GetSize());
  // A class keeps its name and parent: naming it again otherwise raises.
  EXPECT_THROW(StreamClassOf<TLateBase>("TRenamed"), EStreamClassName);
  EXPECT_EQ((StreamClassOf<TLateBase, TOtherRoot>("TLateBase")), base);
}

// A node that owns the next one, for chains of nested object records.
struct TChainNode : TObject {
  // Owned: the destructor frees the rest of the chain.
  TObject* Next;
  ~TChainNode() override { delete Next; }
};

TEST_F(ObjStreamObjects, NestingOfObjectRecordsIsLimited) {
  RegisterStreamClass(StreamClassOf<TChainNode>("TChainNode"), 1,
                      [](TObject* o, TObjStream& s, TTransferDirection d, std::int32_t, bool&) {
                        std::int32_t version = 1;
                        auto* n = static_cast<TChainNode*>(o);
                        s.TransferItems({TTypedValue::ObjectRef(n->Next)}, {&n->Next}, d, version);
                      });
  // Each level is a TChainNode record (name, version 1) whose Next is the next level; the final 00
  // is a null Next that ends the chain.
  const auto chain = [](int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += Hex("0A 54 43 68 61 69 6E 4E 6F 64 65 01 00 00 00");
    return out + Hex("00");
  };
  // One level past kMaxStreamDepth.
  Fixture deep(chain(kMaxStreamDepth + 1));
  // ReadObject throws, so delete is reached only if it returns.
  EXPECT_EQ(ErrorText([&] { delete deep.S->ReadObject(); }), SStreamTooDeep);
  Fixture limit(chain(kMaxStreamDepth));
  std::unique_ptr<TObject> root(limit.S->ReadObject());
  int depth = 0;
  // Counts the nodes from the root to the null Next.
  for (TObject* p = root.get(); p; p = static_cast<TChainNode*>(p)->Next) ++depth;
  EXPECT_EQ(depth, kMaxStreamDepth);
}

// With the object list, a position past the list's end is not a
// back-reference: a full record follows.
TEST_F(ObjStreamObjects, PositionPastTheListReadsAFullRecord) {
  RegisterAll();
  // Worked: 05 00 00 00 is 5, past the end of the empty list, so a full TBase record follows with
  // version 1, Number 0x2A and FF FF FF 7F as a null Other; then 00 00 00 00 refers to entry 0.
  Fixture f(Hex("05 00 00 00 05 54 42 61 73 65 01 00 00 00 2A 00 00 00 FF FF FF 7F"
                "00 00 00 00"),
            ooObjectList);
  std::unique_ptr<TObject> first(f.S->ReadObject());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<TBase*>(first.get())->Number, 42);
  EXPECT_EQ(f.S->ReadObject(), first.get()); // position 0 is a back-reference
  // The back-reference adds no entry.
  EXPECT_EQ(f.S->ObjectList()->size(), 1u);
}

TEST_F(ObjStreamObjects, TruncatedRecordsLeakNothing) {
  RegisterAll();
  TLeaf leaf{};
  TBase child{};
  child.Number = 3;
  leaf.Other = &child;
  leaf.Text = "abc";
  // Runs once without the object list and once with it.
  for (TObjStreamOptions options : {TObjStreamOptions(0), ooObjectList}) {
    Fixture w({}, options);
    w.S->WriteObject(&leaf);
    // The whole record: the leaf's name, the TLeaf level, and the TBase level with the child
    // nested as its own record.
    const std::string whole = w.Mem->Bytes();
    for (std::size_t n = 0; n < whole.size(); ++n) {
      Fixture f(whole.substr(0, n), options);
      // Every cut throws, so delete is never reached here.
      EXPECT_EQ(ErrorText([&] { delete f.S->ReadObject(); }), SFixedReadFailed) << n;
      // Without the list a failed read releases what it made (the objects'
      // links are not owned, so the child read before the failure is lost
      // to the caller only when no list keeps it).
      if (f.S->ObjectList())
        for (TObject* o : *f.S->ObjectList()) delete o;
    }
  }
}

TEST_F(ObjStreamObjects, ObjectItemsAndArrays) {
  RegisterAll();
  TBase a{}, b{};
  a.Number = 10;
  b.Number = 20;
  TObject* objs[2] = {&a, &b};
  Fixture f;
  std::int32_t version = 1;
  // An object item writes the referenced object; the address is unused on a write.
  f.S->TransferItems({TTypedValue::ObjectRef(&a)}, {nullptr}, tdWrite, version);
  // A count of 2, then a record for each object.
  f.S->TransferArrays({TypedOf(vtObject)}, {objs}, {2}, tdWrite);
  f.S->SetPosition(0);
  TObject* one = nullptr;
  TObject* two[2] = {};
  f.S->TransferItems({TypedOf(vtObject)}, {&one}, tdRead, version);
  f.S->TransferArrays({TypedOf(vtObject)}, {two}, {2}, tdRead);
  // Objects made by reading belong to the caller.
  std::unique_ptr<TObject> o1(one), o2(two[0]), o3(two[1]);
  EXPECT_EQ(static_cast<TBase*>(one)->Number, 10);
  EXPECT_EQ(static_cast<TBase*>(two[1])->Number, 20);
}

TEST_F(ObjStreamObjects, WithCallbacksPairWhenTheReaderTakesTheNameFirst) {
  RegisterAll();
  TLeaf leaf{};
  leaf.Number = 5;
  leaf.Text = "own";
  // A custom level that transfers only Text.
  auto own = [](TObject* o, TObjStream& s, TTransferDirection d, std::int32_t, bool&) {
    std::int32_t version = 1;
    s.TransferItems({TTypedValue::AnsiString(static_cast<TLeaf*>(o)->Text)},
                    {&static_cast<TLeaf*>(o)->Text}, d, version);
  };
  Fixture f;
  // Worked: the name, then own's text with length 3, then the TBase level (version 1, Number 5,
  // null Other); TMiddle has no level, and the 9 does not appear in the bytes.
  f.S->WriteObjectWith(&leaf, own, 9);
  // name, own level without a version, then TBase as WriteObject writes it
  EXPECT_EQ(f.Hex(), "05 54 4C 65 61 66 03 00 00 00 6F 77 6E 01 00 00 00 05 00 00 00 00");
  f.S->SetPosition(0);
  TShortString name;
  std::int32_t version = 9;
  // The caller consumes the name itself before handing an existing object to ReadObjectWith.
  f.S->TransferItems({TypedOf(vtString)}, {&name}, tdRead, version);
  EXPECT_EQ(name.Str(), "TLeaf");
  TLeaf back{};
  // Fills back through own's level, then through the registered ancestors, and leaves version set
  // to the last ancestor's.
  f.S->ReadObjectWith(&back, own, version);
  EXPECT_EQ(back.Text, "own");
  EXPECT_EQ(back.Number, 5);
  EXPECT_EQ(version, 1); // the last ancestor's version
}

TEST(ObjStreamAdapter, ForwardsAndOwns) {
  // An unowned memory stream over six bytes.
  auto* mem = new TMemoryStream(std::string("abcdef"));
  {
    TStreamAdapter a(mem, /*ownsStream=*/false);
    char buf[3];
    // Seek returns the new position, counted from the start.
    EXPECT_EQ(a.Seek(2, TSeekOrigin::soBeginning), 2);
    EXPECT_EQ(a.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    // Shrinks the stream to "abcd"; the later "Z" lands right after it, so the position, 5 after
    // the read, ends at 4.
    a.SetSize(4);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a.Write("Z", 1), 1);
  }
  EXPECT_EQ(mem->Bytes(), "abcdZ"); // still alive: not owned
  // This owning adapter frees mem when it goes out of scope.
  TStreamAdapter owner(mem, /*ownsStream=*/true); // released with the adapter (ASan checks)
}

} // namespace
} // namespace zv
