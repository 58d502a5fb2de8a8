// Tests of the typed parameters: the stored form (golden bytes, round trip,
// every truncated prefix), the conversion table of every kind, creation,
// copying and the member-list operations.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <typeinfo>
#include <utility>
#include <vector>

#include "diag/uError.h"
#include "persist/uParams.h"
#include "rtl/FormatSettings.h"
#include "support/AllocationMeter.h"
#include "support/FixedFormatSettings.h"

namespace zv {
namespace {

// The parameter classes registered alone, and fixed format settings.
class Params : public ::testing::Test {
protected:
  void SetUp() override {
    ZvUnRegisterAllPersistentClass();
    ZvRegisterParameterClasses();
  }
  void TearDown() override { ZvUnRegisterAllPersistentClass(); }

  // Writes one object into a fresh variant stream and returns the stream's bytes; the tests
  // compare these strings byte for byte, so any change to the stored form shows up here first.
  static std::string Save(const TZvPersistent& obj) {
    TZvVariantStream s;
    s.WriteObject(obj);
    return s.Bytes();
  }
  // Reads one object back from the given bytes. A failed read propagates out of ReadObject, so the
  // truncation tests see the EReadError directly. If the object is not a parameter, the
  // expectation fails and a null pointer is returned.
  static std::unique_ptr<TZvParameter> Load(std::string_view bytes) {
    TZvVariantStream s;
    s.ReadFromBytes(bytes);
    std::unique_ptr<TZvPersistent> obj(s.ReadObject(nullptr));
    // The cast is checked by the EXPECT below rather than by an ASSERT, so the test keeps running
    // and the caller gets null.
    auto* p = dynamic_cast<TZvParameter*>(obj.get());
    EXPECT_NE(p, nullptr);
    // Ownership moves from obj to the returned pointer; without the release both smart pointers
    // would delete the same object.
    obj.release();
    return std::unique_ptr<TZvParameter>(p);
  }

private:
  // Held for the fixture's lifetime. The expected texts further down, such as "2,5" and "1.1.2000
  // 12:00:00", assume these fixed settings and not the machine's own.
  FixedFormatSettings settings_;
};

// Turns bytes into upper-case hex pairs separated by single spaces, so the golden strings stay
// readable. For example, byte 0xA5 gives d[10] = 'A' and d[5] = '5', that is "A5"; an empty input
// gives "".
std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : bytes) {
    // The separator goes before every pair except the first, so there is no trailing space.
    if (!r.empty()) r += ' ';
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

// Runs f and reports how it ended: the ZvError's number, -1 for any other Exception, or 0 when
// nothing was thrown. ZvError is caught first, so its number is what a test sees. Anything that is
// neither type passes through to gtest.
int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError& e) {
    return e.ErrorNumber();
  } catch (const Exception&) {
    return -1;
  }
  return 0;
}

TEST_F(Params, GoldenBytes) {
  TZvParameters list;
  // An empty list and a plain parameter with no name, direction or members; these two strings are
  // the smallest stored forms that the later golden strings extend.
  EXPECT_EQ(Hex(Save(list)), "02 01 06 00 00 02 00");
  TZvParameter plain;
  EXPECT_EQ(Hex(Save(plain)), "04 1D F0 00 00 06 00 00 02 00");

  // The float kind: tag 5 and the exact 10 extended bytes, on every build.
  auto f = TZvParameter::CreateFromDataType(dtFloat, "F", ptInput);
  f->SetAsFloat(1.5);
  EXPECT_EQ(Hex(Save(*f)), "02 05 06 01 46 01 02 00 05 00 00 00 00 00 00 00 C0 FF 3F");

  // The direction byte untagged after the name; children before the value.
  auto s = TZvParameter::CreateFromDataType(dtString, "S", ptResult);
  s->SetAsString("ab");
  // The child is created under s with its own direction and value, so the expected string covers a
  // nested member as well.
  s->NewFromDataType(dtBoolean, "B", ptOutput)->SetAsBoolean(true);
  EXPECT_EQ(Hex(Save(*s)), "02 02 06 01 53 04 02 01 02 03 06 01 42 02 02 00 09 06 02 61 62");

  // Empty name and direction 0, so only the currency value differs from the empty header.
  auto c = TZvParameter::CreateFromDataType(dtCurrency, "", 0);
  c->SetAsInteger(7);
  EXPECT_EQ(Hex(Save(*c)), "02 06 06 00 00 02 00 70 11 01 00 00 00 00 00");
  auto g = TZvParameter::CreateFromDataType(dtGuid, "", 0);
  // Each GUID byte is different, so the expected bytes 01 through 10 show the order in which the
  // fields are stored.
  g->SetAsGuid(TGUID{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}});
  EXPECT_EQ(Hex(Save(*g)), "02 1A 06 00 00 02 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
  auto b = TZvParameter::CreateFromDataType(dtVarBytes, "", 0);
  // Mixed-case hex input; the stored bytes and GetAsHex output are upper case either way.
  b->SetAsHex("0aFF");
  EXPECT_EQ(Hex(Save(*b)), "02 1D 06 00 00 02 00 02 02 0A FF");
  auto w = TZvParameter::CreateFromDataType(dtWord, "", 0);
  // 100000 does not fit in 16 bits; the word kind still keeps it whole, which the conversion row
  // reading back 100000 also checks.
  w->SetAsInteger(100000);
  EXPECT_EQ(Hex(Save(*w)), "02 42 06 00 00 02 00 04 A0 86 01 00");
}

// One tree with every class, used by the round-trip and truncation tests.
std::unique_ptr<TZvParameter> EveryKindTree() {
  // The root holds three members in this order: the list A with one parameter per data-type code,
  // an empty raw parameter, and a plain parameter with one integer child.
  auto root = TZvParameter::CreateFromDataType(dtParameters, "root", ptUnknown);
  TZvParameter* a = root->NewFromDataType(dtParameters, "A", ptInput);
  // Eighteen codes; 8, 14, 15 and 22 are left out. The round-trip test relies on this count.
  const std::uint8_t codes[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
  for (std::uint8_t code : codes) {
    // code % 5 spreads the directions over 0 to 4; for example, code 7 gets direction 2 and code
    // 10 gets direction 0.
    TZvParameter* p = a->NewFromDataType(code, "p" + std::to_string(code), code % 5);
    switch (code) {
    case 5: p->SetAsBoolean(true); break;
    case 21: p->SetAsString("0123456789ABCDEFGHIJKLMNOP"); break;
    case 12: case 19:
      // These fixed-size byte kinds need a size before data: RawDataRules shows that SetAsHex or
      // SetData on a kind sized 2 keeps only 2 bytes, so without this line the three hex bytes
      // would not all be stored.
      static_cast<TZvRawParameter*>(p)->SetDataSize(3);
      p->SetAsHex("01FE7F");
      break;
    case 13: case 17: case 20: p->SetAsHex("DEADBEEF"); break;
    case 1: case 16: case 18: p->SetAsString("text " + std::to_string(code)); break;
    // The remaining kinds take a float, e.g. code 2 gets 2.5 and code 9 gets 11.25, so each of
    // them stores a nonzero value.
    default: p->SetAsFloat(code * 1.25); break;
    }
  }
  // A raw parameter with no data, to cover the empty case in the stored form.
  root->New(ZvPersistentClass<TZvRawParameter>(), "raw", 0);
  // A plain parameter with its own member, so the tree has nesting under a non-list node; the test
  // reads back -5 from it by name.
  root->New(ZvPersistentClass<TZvParameter>(), "plain", 2)->New(ZvPersistentClass<TZvIntegerParameter>(), "x", 0)->SetAsInteger(-5);
  return root;
}

TEST_F(Params, TreeRoundTripKeepsNamesDirectionsValuesAndOrder) {
  auto root = EveryKindTree();
  const std::string bytes = Save(*root);
  auto back = Load(bytes);
  // Saving the loaded tree must give the same bytes, so any field that is lost or reordered on
  // load shows up as a byte difference.
  EXPECT_EQ(Save(*back), bytes);
  ASSERT_EQ(back->GetLocalMemberCount(), 3);
  TZvParameter* a = back->GetParam(0);
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->ParamType(), ptInput);
  EXPECT_EQ(a->GetLocalMemberCount(), 18);
  for (int i = 0; i < a->GetLocalMemberCount(); ++i) {
    const TZvParameter* orig = root->GetParam(0)->GetParam(i);
    const TZvParameter* read = a->GetParam(i);
    // The class must survive the round trip, not just the value's text.
    EXPECT_EQ(typeid(*read), typeid(*orig));
    EXPECT_EQ(read->Name(), orig->Name());
    EXPECT_EQ(read->ParamType(), orig->ParamType());
    EXPECT_EQ(read->GetAsString(), orig->GetAsString()) << orig->Name();
  }
  EXPECT_EQ(back->ParamByName("plain")->ParamAsInteger("x", 0), -5);
}

TEST_F(Params, EveryTruncatedPrefixRaisesAReadError) {
  const std::string bytes = Save(*EveryKindTree());
  // Every strict prefix, from the empty input up to one byte short. n is printed so the failing
  // prefix length can be seen.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(Load(bytes.substr(0, n)), EReadError) << n;
  }
}

TEST_F(Params, ByteLengthBeyondTheInputIsRefusedBeforeReserving) {
  // A variable-bytes parameter claiming 2 GiB, and one claiming -1.
  for (const char* length : {"\x04\x00\x00\x00\x80", "\x04\xFF\xFF\xFF\xFF", "\x04\xFF\xFF\xFF\x7F"}) {
    // The same header as the empty variable-bytes golden string, followed by a 5-byte length and
    // only 3 data bytes, so none of the claimed lengths matches the input.
    std::string bytes("\x02\x1D\x06\x00\x00\x02\x00", 7);
    bytes.append(length, 5);
    bytes += "abc";
#if defined(ZV_HAS_ALLOCATION_METER)
    // Counts allocations made while the meter is alive; a reader that reserved the claimed length
    // first would push the peak far above the limit below, even though it would still throw.
    test::AllocationMeter meter;
    EXPECT_THROW(Load(bytes), EReadError);
    // The streams' buffers and the parameter, nothing of the claimed size.
    EXPECT_LT(meter.PeakBytes(), 64 * 1024);
#else
    EXPECT_THROW(Load(bytes), EReadError);
#endif
  }
  // A float value with another tag.
  std::string f("\x02\x05\x06\x00\x00\x02\x00\x02\x07", 9);
  EXPECT_THROW(Load(f), EReadError);
}

// ---- the conversion table ---------------------------------------------------

// Operations by letter: B Boolean, C Currency, D DateTime, F Float, G Guid,
// I Integer, S String, V Variant, H Hex, N normalized string.
const std::map<std::string, std::function<void(TZvParameter&)>> kGetters = {
    {"B", [](TZvParameter& p) { p.GetAsBoolean(); }},
    {"C", [](TZvParameter& p) { p.GetAsCurrency(); }},
    {"D", [](TZvParameter& p) { p.GetAsDateTime(); }},
    {"F", [](TZvParameter& p) { p.GetAsFloat(); }},
    {"G", [](TZvParameter& p) { p.GetAsGuid(); }},
    {"I", [](TZvParameter& p) { p.GetAsInteger(); }},
    {"S", [](TZvParameter& p) { p.GetAsString(); }},
    {"V", [](TZvParameter& p) { p.GetAsVariant(); }},
    {"H", [](TZvParameter& p) { p.GetAsHex(); }},
    {"N", [](TZvParameter& p) { p.GetAsNormalizedString(); }},
};
// Each setter passes a small valid value for its operation, so an error from it means refusal and
// not a bad argument. Since kGetters and kSetters are std::map, the tests run the letters in
// alphabetical order.
const std::map<std::string, std::function<void(TZvParameter&)>> kSetters = {
    {"B", [](TZvParameter& p) { p.SetAsBoolean(true); }},
    {"C", [](TZvParameter& p) { p.SetAsCurrency(Currency::FromInteger(1)); }},
    {"D", [](TZvParameter& p) { p.SetAsDateTime(1); }},
    {"F", [](TZvParameter& p) { p.SetAsFloat(1); }},
    {"G", [](TZvParameter& p) { p.SetAsGuid(GUID_NULL); }},
    {"I", [](TZvParameter& p) { p.SetAsInteger(1); }},
    {"S", [](TZvParameter& p) { p.SetAsString("1"); }},
    {"V", [](TZvParameter& p) { p.SetAsVariant(Variant(1)); }},
    {"H", [](TZvParameter& p) { p.SetAsHex("01"); }},
    {"N", [](TZvParameter& p) { p.SetAsNormalizedString("1"); }},
};

// Every operation is run on a fresh parameter of every kind. The test treats ZvError 9 as the
// refusal: it must appear exactly when the letter is missing from the row, and any other outcome
// counts as offered.
TEST_F(Params, EveryKindRefusesExactlyTheConversionsItDoesNotOffer) {
  struct Row {
    // Codes 0 and 27 are not data types that CreateFromDataType accepts, so make builds those two
    // classes by class reference instead.
    std::uint8_t Code;    // 0: TZvParameter itself, 27: TZvRawParameter
    const char* Getters;  // what the kind offers
    const char* Setters;
  };
  // For example, the Boolean row 5 offers only "BSVN", so GetAsInteger and SetAsFloat on it must
  // both raise error 9, while GetAsString must not.
  const Row rows[] = {
      {0, "", ""},                        {22, "", ""},
      {1, "BCDFISVN", "BCDFISVN"},        {16, "BCDFISVN", "BCDFISVN"},
      {18, "BCDFISVN", "BCDFISVN"},       {3, "CFISVN", "CFISVN"},
      {4, "CFISVN", "CFISVN"},            {2, "CFISVN", "CFISVN"},
      {6, "CDFISVN", "CDFISVN"},          {11, "DFSVN", "DFSVN"},
      {9, "DFSVN", "DFSVN"},              {10, "DFSVN", "DFSVN"},
      {7, "CFISVN", "CFISVN"},            {5, "BSVN", "BSVN"},
      {21, "GSVN", "GSVN"},               {27, "SHVN", "SHVN"},
      {12, "SHVN", "SHVN"},               {19, "SHVN", "SHVN"},
      {13, "SHVN", "SHVN"},               {17, "SHVN", "SHVN"},
      {20, "SHVN", "SHVN"},
  };
  for (const Row& row : rows) {
    // A new parameter for every call, so one operation's state cannot change the result of the
    // next.
    auto make = [&]() -> std::unique_ptr<TZvParameter> {
      if (row.Code == 0) return TZvParameter::CreateParam(ZvPersistentClass<TZvParameter>(), "", 0);
      if (row.Code == 27) return TZvParameter::CreateParam(ZvPersistentClass<TZvRawParameter>(), "", 0);
      return TZvParameter::CreateFromDataType(row.Code, "", 0);
    };
    for (const auto& [op, get] : kGetters) {
      auto p = make();
      // Codes 9 to 11 are the date kinds (see CreationByDataType); the range check relies on their
      // codes being contiguous. They get a value before each getter runs.
      if (p->GetDataType() >= dtDate && p->GetDataType() <= dtDateTime) p->SetAsDateTime(1);
      const bool offered = std::string_view(row.Getters).find(op) != std::string_view::npos;
      // Compares "raised 9" with "not offered"; the code and operation are printed to identify the
      // failing cell.
      EXPECT_EQ(ErrorNumberOf([&] { get(*p); }) == 9, !offered) << int(row.Code) << " GetAs" << op;
    }
    for (const auto& [op, set] : kSetters) {
      auto p = make();
      const bool offered = std::string_view(row.Setters).find(op) != std::string_view::npos;
      EXPECT_EQ(ErrorNumberOf([&] { set(*p); }) == 9, !offered) << int(row.Code) << " SetAs" << op;
    }
  }
}

// Each row builds a fresh parameter of one kind, runs one setter and one getter, and turns the
// outcome into a string: the value, "E" plus the ZvError number, or "X" for any other Exception.
TEST_F(Params, ConversionResults) {
  struct Row {
    std::uint8_t Code;
    std::function<void(TZvParameter&)> Set;
    std::function<std::string(TZvParameter&)> Get;
    std::string Expected; // "E<n>": ZvError n; "X": another error
  };
  auto str = [](const char* s) { return [s](TZvParameter& p) { p.SetAsString(s); }; };
  auto flt = [](double d) { return [d](TZvParameter& p) { p.SetAsFloat(d); }; };
  auto integer = [](TZvParameter& p) { return std::to_string(p.GetAsInteger()); };
  // Currency values are compared as their scaled integer: SetAsInteger(7) reads back as 70000 in
  // the rows, so one unit is 10000.
  auto cur = [](TZvParameter& p) { return std::to_string(p.GetAsCurrency().Scaled); };
  auto text = [](TZvParameter& p) { return p.GetAsString(); };
  auto norm = [](TZvParameter& p) { return p.GetAsNormalizedString(); };
  auto fl = [](TZvParameter& p) { return std::to_string(p.GetAsFloat()); };
  auto boolean = [](TZvParameter& p) { return std::string(p.GetAsBoolean() ? "true" : "false"); };
  auto date = [](TZvParameter& p) { return std::to_string(p.GetAsDateTime()); };
  // The currency rows round an exact half to the even digit: 0.03125 is 312.5 scaled and gives
  // 312, while 0.09375 is 937.5 and gives 938. Integer reads from float, currency or text truncate
  // toward zero (-2.9 gives -2), but a variant's value is rounded (-2.7 gives -3).
  const Row rows[] = {
      // string kinds
      {dtString, str("xyz"), integer, "0"},
      {dtString, str("xyz"), fl, "0.000000"},
      {dtString, str("xyz"), cur, "0"},
      {dtString, str("xyz"), date, "X"},
      {dtString, str("12"), integer, "12"},
      {dtString, str("2,5"), cur, "25000"},
      {dtString, str("1.1.2000"), date, "36526.000000"},
      {dtString, str("a"), boolean, "true"},
      {dtString, str("yes"), boolean, "false"},
      {dtString, [](TZvParameter& p) { p.SetAsBoolean(true); }, text, "A"},
      {dtString, [](TZvParameter& p) { p.SetAsDateTime(0); }, text, ""},
      {dtString, [](TZvParameter& p) { p.SetAsDateTime(36526.5); }, text, "1.1.2000 12:00:00"},
      {dtString, flt(2.5), text, "2,5"},
      {dtMemo, [](TZvParameter& p) { p.SetAsVariant(Variant(1.5)); }, text, "1,5"},
      // integer kinds
      {dtInteger, flt(2.9), integer, "2"},
      {dtInteger, flt(-2.9), integer, "-2"},
      {dtInteger, [](TZvParameter& p) { p.SetAsCurrency(Currency::FromScaled(-29000)); }, integer, "-2"},
      {dtInteger, str(""), integer, "0"},
      {dtInteger, str("x"), integer, "X"},
      {dtInteger, [](TZvParameter& p) { p.SetAsInteger(7); }, cur, "70000"},
      {dtWord, [](TZvParameter& p) { p.SetAsInteger(100000); }, integer, "100000"},
      {dtWord, [](TZvParameter& p) { p.SetAsInteger(-1); }, integer, "-1"},
      // a variant's integer value: the nearest, an exact half to the even one
      {dtSmallInt, [](TZvParameter& p) { p.SetAsVariant(Variant(2.5)); }, integer, "2"},
      {dtSmallInt, [](TZvParameter& p) { p.SetAsVariant(Variant(3.5)); }, integer, "4"},
      {dtInteger, [](TZvParameter& p) { p.SetAsVariant(Variant(-2.7)); }, integer, "-3"},
      {dtInteger, [](TZvParameter& p) { p.SetAsInteger(-12); }, norm, "-12"},
      // float
      {dtFloat, flt(2.9), integer, "2"},
      {dtFloat, flt(-2.9), integer, "-2"},
      {dtFloat, flt(1.5), cur, "15000"},
      {dtFloat, flt(0.03125), cur, "312"},
      {dtFloat, flt(0.09375), cur, "938"},
      {dtFloat, flt(1.5), text, "1,5"},
      {dtFloat, flt(1.5), norm, "1.5"},
      {dtFloat, str(""), fl, "0.000000"},
      {dtFloat, str("x"), fl, "X"},
      {dtFloat, [](TZvParameter& p) { p.SetAsNormalizedString("x"); }, fl, "0.000000"},
      {dtFloat, [](TZvParameter& p) { p.SetAsNormalizedString("2.25"); }, fl, "2.250000"},
      {dtFloat, flt(1e300), cur, "X"},
      // date-time kinds
      {dtDateTime, [](TZvParameter& p) { p.SetAsDateTime(0); }, text, ""},
      {dtDateTime, str(""), date, "X"},
      {dtDate, str("x"), date, "X"},
      {dtTime, [](TZvParameter& p) { p.SetAsDateTime(0.75); }, norm, "0.75"},
      {dtDateTime, [](TZvParameter& p) { p.SetAsNormalizedString("bad"); }, date, "0.000000"},
      {dtDateTime, [](TZvParameter& p) { p.SetAsVariant(Variant("2.1.2000")); }, date, "36527.000000"},
      {dtDateTime, [](TZvParameter& p) { p.SetAsDateTime(1e10); }, text, "NotValidParameter"},
      // currency
      {dtCurrency, [](TZvParameter& p) { p.SetAsInteger(7); }, fl, "7.000000"},
      {dtCurrency, flt(2.5), integer, "2"},
      {dtCurrency, flt(-3.99), integer, "-3"},
      {dtCurrency, flt(1.23456), text, "1,2346"},
      {dtCurrency, flt(1.25), norm, "1.25"},
      {dtCurrency, str(""), cur, "0"},
      {dtCurrency, str("x"), cur, "X"},
      {dtCurrency, [](TZvParameter& p) { p.SetAsNormalizedString("x"); }, cur, "0"},
      // Boolean
      {dtBoolean, str("a"), boolean, "true"},
      {dtBoolean, str("yes"), boolean, "false"},
      {dtBoolean, [](TZvParameter& p) { p.SetAsBoolean(true); }, text, "A"},
      {dtBoolean, [](TZvParameter& p) { p.SetAsVariant(Variant(false)); }, norm, "N"},
      // GUID
      // a text of 25 characters clears a GUID that was set
      {dtGuid, [](TZvParameter& p) {
         // A 26-character text first, so the parameter holds a GUID that the next line can clear.
         p.SetAsString("012345ABCDEFGHIJKLMNOPQRS0");
         p.SetAsString("0123456789ABCDEFGHIJKLMNO");
       }, [](TZvParameter& p) { return std::to_string(p.GetAsGuid() == GUID_NULL); }, "1"},
      {dtGuid, str("012345ABCDEFGHIJKLMNOPQRS0"), text, "012345ABCDEFGHIJKLMNOPQRS0"},
      // bytes
      {dtVarBytes, [](TZvParameter& p) { p.SetAsHex("0aFF"); }, [](TZvParameter& p) { return p.GetAsHex() + "/" + std::to_string(p.GetDataSize()); }, "0AFF/2"},
      {dtVarBytes, [](TZvParameter& p) { p.SetAsHex("0aF"); }, norm, "0A"},
      {dtVarBytes, [](TZvParameter& p) { p.SetAsHex("zz"); }, norm, "E1302"},
      {dtVarBytes, [](TZvParameter& p) { p.SetAsString("ab"); }, norm, "6162"},
      {dtBytes, [](TZvParameter& p) { p.SetAsVariant(Variant::ByteArray({1, 2, 3})); }, text, "\x01\x02\x03"},
      {dtGraphic, [](TZvParameter& p) { p.SetAsVariant(Variant(5)); }, [](TZvParameter& p) { return std::to_string(p.GetDataSize()); }, "0"},
  };
  for (const Row& row : rows) {
    auto p = TZvParameter::CreateFromDataType(row.Code, "", 0);
    std::string got;
    // Both the setter and the getter are inside the try, so an error from either one becomes the
    // row's result.
    try {
      row.Set(*p);
      got = row.Get(*p);
    } catch (const ZvError& e) {
      got = "E" + std::to_string(e.ErrorNumber());
    } catch (const Exception&) {
      got = "X";
    }
    // The row index comes from pointer subtraction within the rows array, so a failure names the
    // row without a separate counter.
    EXPECT_EQ(got, row.Expected) << "code " << int(row.Code) << ", row " << (&row - rows);
  }
}

TEST_F(Params, HexErrorKeepsTheBytesConvertedBefore) {
  auto p = TZvParameter::CreateFromDataType(dtVarBytes, "", 0);
  // The error comes from the first bad pair, but the two bytes converted before it are kept.
  EXPECT_EQ(ErrorNumberOf([&] { p->SetAsHex("0102zz04"); }), 1302);
  EXPECT_EQ(p->GetAsHex(), "0102");
  EXPECT_EQ(ErrorNumberOf([&] { p->SetAsHex("zz"); }), 1302);
  // When the first pair is already bad, the earlier value is replaced by nothing, so the size
  // drops to 0.
  EXPECT_EQ(p->GetDataSize(), 0);
  std::string long_(1000, 'A');
  // 1000 hex characters give 500 bytes, one per pair.
  p->SetAsHex(long_);
  EXPECT_EQ(p->GetDataSize(), 500);
  // The variant's high bound is the size minus one, here 499.
  EXPECT_EQ(p->GetAsVariant().HighBound(), 499);
}

TEST_F(Params, VariantsBothWays) {
  auto b = TZvParameter::CreateFromDataType(dtBytes, "", 0);
  // A byte kind with no data yields an empty byte array, not a null variant.
  EXPECT_EQ(b->GetAsVariant(), Variant::ByteArray({}));
  b->SetAsVariant(Variant::ByteArray({7, 8}, 1)); // count = high bound + 1 = 3
  // The two given bytes come first and the third, which the array holds but was not given, reads
  // as 00.
  EXPECT_EQ(b->GetAsHex(), "070800");
  auto f = TZvParameter::CreateFromDataType(dtFloat, "", 0);
  f->SetAsFloat(2.5);
  EXPECT_EQ(f->GetAsVariant().VarType(), varDouble);
  auto d = TZvParameter::CreateFromDataType(dtDate, "", 0);
  EXPECT_EQ(d->GetAsVariant().VarType(), varDate);
  auto c = TZvParameter::CreateFromDataType(dtCurrency, "", 0);
  EXPECT_EQ(c->GetAsVariant().VarType(), varCurrency);
  auto i = TZvParameter::CreateFromDataType(dtSmallInt, "", 0);
  EXPECT_EQ(i->GetAsVariant().VarType(), varInteger);
  auto g = TZvParameter::CreateFromDataType(dtGuid, "", 0);
  EXPECT_EQ(g->GetAsVariant().VarType(), varString);
  auto s = TZvParameter::CreateFromDataType(dtBoolean, "", 0);
  EXPECT_EQ(s->GetAsVariant().VarType(), varBoolean);
  // A null variant cannot become an integer; this is an EVariantError from the variant itself, not
  // a ZvError from the parameter.
  EXPECT_THROW(i->SetAsVariant(Variant::Null()), EVariantError);
}

// ---- creation, copying, members ----------------------------------------------

TEST_F(Params, CreationByDataType) {
  // Code 15 has no class of its own and builds a variable-bytes parameter; every code not listed
  // here must be refused.
  const std::map<int, std::string> classes = {
      {1, "TZvStringParameter"}, {2, "TZvSmallIntParameter"}, {3, "TZvIntegerParameter"},
      {4, "TZvWordParameter"}, {5, "TZvBooleanParameter"}, {6, "TZvFloatParameter"},
      {7, "TZvCurrencyParameter"}, {9, "TZvDateParameter"}, {10, "TZvTimeParameter"},
      {11, "TZvDateTimeParameter"}, {12, "TZvBytesParameter"}, {13, "TZvVarBytesParameter"},
      {15, "TZvVarBytesParameter"}, {16, "TZvMemoParameter"}, {17, "TZvGraphicParameter"},
      {18, "TZvFmtMemoParameter"}, {19, "TZvTypedBinaryParameter"}, {20, "TZvCursorParameter"},
      {21, "TZvGuidParameter"}, {22, "TZvParameters"}};
  for (int code = 0; code < 256; ++code) {
    const auto it = classes.find(code);
    if (it == classes.end()) {
      // Codes outside the map, including 0, 8, 14 and everything from 23 to 255, must raise error
      // 1300.
      EXPECT_EQ(ErrorNumberOf([&] { TZvParameter::CreateFromDataType(code, "n", 0); }), 1300) << code;
      continue;
    }
    auto p = TZvParameter::CreateFromDataType(static_cast<std::uint8_t>(code), "n", 3);
    EXPECT_EQ(p->ClassType().ClassName(), it->second);
    // Code 15 reports 13 as its data type, so reading it back does not return the code it was
    // created with.
    EXPECT_EQ(p->GetDataType(), code == 15 ? 13 : code);
    EXPECT_EQ(p->Name(), "n");
    EXPECT_EQ(p->ParamType(), 3);
  }
  TZvParameters list;
  EXPECT_EQ(list.NewFromDataType(15, "blob", 0)->GetDataType(), dtVarBytes);
  // The refused creation adds nothing, so the list still holds only "blob".
  EXPECT_EQ(ErrorNumberOf([&] { list.NewFromDataType(8, "bcd", 0); }), 1300);
  EXPECT_EQ(list.GetLocalMemberCount(), 1);
  // A raw parameter reports the list type, code 22.
  EXPECT_EQ(TZvRawParameter().GetDataType(), dtParameters);
}

// The start-up registers the 21 classes in the order of the class table
// (ids 1-7, 26-34, 66-69, 61469), each id with its class.
TEST_F(Params, RegisteredInTableOrder) {
  // The ids are grouped as the comment above says: 1 to 7, 26 to 34, 66 to 69 and the plain
  // parameter's 61469.
  const std::vector<std::pair<std::int32_t, const char*>> table = {
      {1, "TZvParameters"},          {2, "TZvStringParameter"},     {3, "TZvBooleanParameter"},
      {4, "TZvIntegerParameter"},    {5, "TZvFloatParameter"},      {6, "TZvCurrencyParameter"},
      {7, "TZvDateTimeParameter"},   {26, "TZvGuidParameter"},      {27, "TZvRawParameter"},
      {28, "TZvBytesParameter"},     {29, "TZvVarBytesParameter"},  {30, "TZvMemoParameter"},
      {31, "TZvFmtMemoParameter"},   {32, "TZvGraphicParameter"},   {33, "TZvTypedBinaryParameter"},
      {34, "TZvCursorParameter"},    {66, "TZvWordParameter"},      {67, "TZvSmallIntParameter"},
      {68, "TZvDateParameter"},      {69, "TZvTimeParameter"},      {61469, "TZvParameter"}};
  std::vector<std::int32_t> ids;
  for (const auto& [id, name] : table) {
    ids.push_back(id);
    // Each id must resolve to its class by name.
    EXPECT_EQ(GetPersistentClass(id).ClassName(), name) << id;
  }
  // The id list must match in order too, not just as a set, which is why SetUp registers into an
  // empty registry.
  EXPECT_EQ(ZvPersistentClassIds(), ids);
}

// A parameter subclass that leaves out ZV_PARAMETER_CLASS would be cloned as
// its parent; it cannot get a class reference (a compile-time check), while
// one that declares itself clones as itself.
class TForgotItsClass : public TZvIntegerParameter {};
class TDeclaresItsClass : public TZvIntegerParameter {
  // The macro gives the class its own class reference, so ZvDeclaresItsClass holds for it and
  // Clone builds it and not its parent.
  ZV_PARAMETER_CLASS(TDeclaresItsClass)
};
// Checked at compile time: a subclass without the macro is detected before it could ever be cloned
// as its parent.
static_assert(!ZvDeclaresItsClass<TForgotItsClass>);
static_assert(ZvDeclaresItsClass<TDeclaresItsClass> && ZvDeclaresItsClass<TZvTimeParameter> &&
              ZvDeclaresItsClass<TZvParameter>);

TEST_F(Params, ASubclassThatDeclaresItselfClonesAsItself) {
  TDeclaresItsClass p;
  p.SetAsInteger(7);
  // Clone must build the subclass and copy the value.
  const std::unique_ptr<TZvParameter> copy = p.Clone();
  EXPECT_NE(dynamic_cast<TDeclaresItsClass*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetAsInteger(), 7);
}

TEST_F(Params, LookupsByName) {
  TZvParameters list;
  TZvParameter* first = list.NewFromDataType(dtInteger, "ALPHA", 0);
  list.NewFromDataType(dtInteger, "alpha", 0);
  TZvParameter* id = list.NewFromDataType(dtString, "ID=Identification", 0);
  list.NewFromDataType(dtString, "\xC8islo", 0); // accented letters match exactly
  // Plain lookup ignores ASCII case and returns the earlier of the two names that match, "ALPHA".
  EXPECT_EQ(list.ParamByName("alpha"), first);
  // The Cap lookup matches "Id" against the part before '=', while plain lookup compares the whole
  // name, and so finds nothing on the next line.
  EXPECT_EQ(list.ParamByNameCap("Id"), id);
  EXPECT_EQ(list.ParamByName("Id"), nullptr);
  EXPECT_EQ(list.ParamByName("\xE8islo"), nullptr);
  // Index lookup compares the whole name, case-insensitively for ASCII.
  EXPECT_EQ(list.IndexOfName("id=identification"), 2);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  // Out-of-range indexes on either side give null instead of raising.
  EXPECT_EQ(list.GetParam(4), nullptr);
  EXPECT_EQ(list.GetParam(-1), nullptr);
  EXPECT_FALSE(list.ParamExist("beta"));

  // An existing member with the same name ignoring case and the same type is returned instead of
  // creating a duplicate.
  TZvParameter* i = list.GetOrCreateParam(dtInteger, "Alpha", 0);
  EXPECT_EQ(i, first);
  TZvParameters other;
  other.NewFromDataType(dtString, "N", 0);
  other.NewFromDataType(dtInteger, "M", 1);
  // Same name but another type: a new member is created.
  EXPECT_NE(other.GetOrCreateParam(dtInteger, "n", 0), other.GetParam(0));
  // Same name and type but another direction: a new member is created as well, which brings the
  // count to 4.
  EXPECT_NE(other.GetOrCreateParam(dtInteger, "M", 0), other.GetParam(1));
  EXPECT_EQ(other.GetLocalMemberCount(), 4);
}

TEST_F(Params, ParamAsDefaultsAndCurrencyUnscaled) {
  TZvParameters list;
  list.NewFromDataType(dtCurrency, "c", 0)->SetAsInteger(7);
  // ParamAsCurrency is compared with 7.0: it returns the unscaled value, not the 70000 seen by
  // GetAsCurrency().Scaled.
  EXPECT_EQ(list.ParamAsCurrency("c", Currency()), 7.0);
  EXPECT_EQ(list.ParamAsCurrency("none", Currency::FromInteger(3)), 3.0);
  EXPECT_EQ(list.ParamAsInteger("none", 42), 42);
  EXPECT_EQ(list.ParamAsString("none", "d"), "d");
  EXPECT_EQ(list.ParamAsString("c", "d"), "7");
  EXPECT_TRUE(list.ParamAsBoolean("none", true));
  EXPECT_EQ(list.ParamAsVariant("none", Variant(1)), Variant(1));
  EXPECT_EQ(list.ParamAsGUID("none", GUID_NULL), GUID_NULL);
  EXPECT_EQ(list.ParamAsFloat("c", 0), 7.0);
  // The default does not cover a conversion the kind refuses; the currency kind does not offer D,
  // so error 9 comes through.
  EXPECT_EQ(ErrorNumberOf([&] { list.ParamAsDateTime("c", 0); }), 9);
}

TEST_F(Params, AssignCopiesRawBytesMembersNameAndDirection) {
  auto src = TZvParameter::CreateFromDataType(dtVarBytes, "src", 2);
  src->SetAsHex("01020304");
  src->NewFromDataType(dtInteger, "child", 0)->SetAsInteger(9);
  auto bytes = TZvParameter::CreateFromDataType(dtBytes, "dst", 0);
  bytes->SetData("\x05\x06\x07\x08", 4);
  // With the fixed size still 0, SetData has no room to copy into.
  EXPECT_EQ(bytes->GetDataSize(), 0); // SetData alone copies nothing
  bytes->Assign(*src);
  EXPECT_EQ(bytes->GetAsHex(), "01020304");
  EXPECT_EQ(bytes->Name(), "src");
  EXPECT_EQ(bytes->ParamType(), 2);
  ASSERT_EQ(bytes->GetLocalMemberCount(), 1);
  EXPECT_EQ(bytes->GetParam(0)->GetAsInteger(), 9);
  // The member is copied as a new object, not shared with the source.
  EXPECT_NE(bytes->GetParam(0), src->GetParam(0));

  // Between kinds: raw bytes, no conversion of meaning.
  auto f = TZvParameter::CreateFromDataType(dtFloat, "", 0);
  f->SetAsFloat(1.5);
  auto i = TZvParameter::CreateFromDataType(dtInteger, "", 0);
  i->Assign(*f);
  // Assign copies bytes, not meaning: the low 4 bytes of 1.5 stored as extended are zero.
  EXPECT_EQ(i->GetAsInteger(), 0); // the low 4 of the 10 bytes
  auto s = TZvParameter::CreateFromDataType(dtString, "", 0);
  s->SetAsString("abc");
  auto i2 = TZvParameter::CreateFromDataType(dtInteger, "", 0);
  i2->Assign(*s);
  // The bytes 'a', 'b', 'c' (0x61, 0x62, 0x63) read as a little-endian integer, with the missing
  // high byte zero.
  EXPECT_EQ(i2->GetAsInteger(), 0x636261);

  auto raw = TZvParameter::CreateParam(ZvPersistentClass<TZvRawParameter>(), "", 0);
  raw->Assign(*src);
  // A raw parameter takes none of the source's bytes.
  EXPECT_EQ(raw->GetDataSize(), 0);

  i->Assign(nullptr);
  // Assigning null clears the value to zero.
  EXPECT_EQ(i->GetAsInteger(), 0);
  TZvPersistent notAParam;
  i->SetAsInteger(5);
  // Assigning an object that is not a parameter raises 1301 and leaves the current value of 5
  // untouched.
  EXPECT_EQ(ErrorNumberOf([&] { i->Assign(notAParam); }), 1301);
  EXPECT_EQ(i->GetAsInteger(), 5);

  auto clone = src->Clone();
  // A clone stores the same bytes as its source, members included.
  EXPECT_EQ(Save(*clone), Save(*src));
}

TEST_F(Params, RawDataRules) {
  auto s = TZvParameter::CreateFromDataType(dtString, "", 0);
  s->SetAsString("abc");
  char buf[8] = "xxxxxxx";
  s->GetData(buf, 8);
  // With room to spare, the string's terminating zero is copied too.
  EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4));
  char three[3];
  s->GetData(three, 3);
  // With exactly three bytes of room, no terminator is written.
  EXPECT_EQ(std::string(three, 3), "abc");
  s->SetData("hello", 2);
  // Only the given count of bytes is taken from the source.
  EXPECT_EQ(s->GetAsString(), "he");

  auto c = TZvParameter::CreateFromDataType(dtCurrency, "", 0);
  c->SetAsInteger(-1);
  c->SetData("\x10", 1); // the rest becomes zero
  // One byte 0x10 is written and the remaining bytes are zeroed, not left from the earlier -1, so
  // the scaled value is exactly 16.
  EXPECT_EQ(c->GetAsCurrency().Scaled, 16);

  auto b = TZvParameter::CreateFromDataType(dtBytes, "", 0);
  static_cast<TZvRawParameter*>(b.get())->SetDataSize(2);
  b->SetData("\x01\x02\x03", 3);
  // Input longer than the fixed size is cut to the size.
  EXPECT_EQ(b->GetAsHex(), "0102");
  static_cast<TZvRawParameter*>(b.get())->SetDataSize(3);
  // Growing the size keeps the old bytes and fills the new one with zero.
  EXPECT_EQ(b->GetAsHex(), "010200");
  b->ClearData();
  EXPECT_EQ(b->GetDataSize(), 0);
}

} // namespace
} // namespace zv
