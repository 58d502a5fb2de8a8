// Tests of Variant against the automation VARIANT and SAFEARRAY: every kind
// both ways, arrays with their lower bounds, and the refused forms.
#include <gtest/gtest.h>

#include "rtl/VariantOle.h"

#include <oleauto.h>

namespace zv {
namespace {

// Each value goes out to a VARIANT and back and must compare equal to where it started. The list
// covers empty, null, every scalar kind and wide text. It has byte arrays with lower bounds 0 and
// 5, one of them empty, and a variant array with bound -1 that holds a nested byte array.
TEST(VariantOle, EveryKindRoundTrips) {
  const Variant values[] = {
      Variant(), Variant::Null(), Variant(std::int16_t(-3)), Variant(123456),
      Variant(std::uint8_t(200)), Variant::FromError(-2147352572), Variant(1.5f),
      Variant(2.25), Variant(Currency::FromScaled(-12345)), Variant::FromDate(36526.5),
      Variant(true), Variant(false), Variant(std::wstring(L"P\u0159\u00EDprava")),
      Variant::ByteArray({1, 2, 3}, 0), Variant::ByteArray(std::vector<std::uint8_t>(), 0), Variant::ByteArray({9}, 5),
      Variant::VariantArray({Variant(1), Variant(std::wstring(L"x")), Variant::ByteArray({7})}, -1),
  };
  for (const Variant& v : values) {
    TOleVariant ole;
    VariantToOle(v, ole.Get());
    EXPECT_EQ(VariantFromOle(ole.Get()), v) << VarTypeAsText(v.VarType());
  }
  // Narrow text is not passed on as bytes. It arrives as a BSTR holding the same characters in
  // wide form, the form the round trip above compares against.
  TOleVariant s;
  VariantToOle(Variant("P\xF8\xEDprava"), s.Get());
  ASSERT_EQ(s.Get().vt, VT_BSTR);
  EXPECT_EQ(std::wstring(s.Get().bstrVal), L"P\u0159\u00EDprava");
  // The round trip alone would accept any nonzero encoding of true, so this pins the automation
  // value VARIANT_TRUE.
  TOleVariant b;
  VariantToOle(Variant(true), b.Get());
  EXPECT_EQ(b.Get().boolVal, VARIANT_TRUE);
}

TEST(VariantOle, ArraysKeepTheirBoundsAndOtherFormsAreRefused) {
  TOleVariant ole;
  VariantToOle(Variant::ByteArray({4, 5}, 3), ole.Get());
  ASSERT_EQ(ole.Get().vt, VT_ARRAY | VT_UI1);
  // A two-element byte array with lower bound 3 must give the SAFEARRAY bounds 3 and 4: the bound
  // is carried over, not reset to 0.
  LONG low = 0, high = 0;
  SafeArrayGetLBound(ole.Get().parray, 1, &low);
  SafeArrayGetUBound(ole.Get().parray, 1, &high);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 4);

  // Two dimensions, and an array of 32-bit integers: refused.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  // These VARIANTs are built by hand, so they can carry forms that VariantFromOle must refuse.
  TOleVariant twoDim;
  twoDim.Get().vt = VT_ARRAY | VT_UI1;
  twoDim.Get().parray = SafeArrayCreate(VT_UI1, 2, bounds);
  EXPECT_THROW(VariantFromOle(twoDim.Get()), EVariantTypeCastError);
  TOleVariant ints;
  ints.Get().vt = VT_ARRAY | VT_I4;
  ints.Get().parray = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_THROW(VariantFromOle(ints.Get()), EVariantTypeCastError);
  // Mislabelled: the VARIANT says bytes, the array holds 4-byte elements.
  TOleVariant mislabelled;
  // The throw here shows that the reader looks at the array itself, not only at the vt tag.
  mislabelled.Get().vt = VT_ARRAY | VT_UI1;
  mislabelled.Get().parray = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_THROW(VariantFromOle(mislabelled.Get()), EVariantTypeCastError);

  // A 64-bit integer is read as a double: 2^40 compares equal to 1099511627776.0, and -5 still
  // compares equal to the integer -5.
  TOleVariant wide;
  wide.Get().vt = VT_I8;
  wide.Get().llVal = 1LL << 40;
  EXPECT_EQ(VariantFromOle(wide.Get()), Variant(1099511627776.0));
  wide.Get().llVal = -5;
  EXPECT_EQ(VariantFromOle(wide.Get()), Variant(-5));
  // A by-reference VARIANT is refused even when the kind it points at is accepted by value. target
  // only gives the pointer something valid to point at.
  TOleVariant byref;
  std::int32_t target = 0;
  byref.Get().vt = VT_BYREF | VT_I4;
  byref.Get().plVal = reinterpret_cast<LONG*>(&target);
  EXPECT_THROW(VariantFromOle(byref.Get()), EVariantTypeCastError);
  byref.Get().vt = VT_EMPTY; // not ours to clear
}

} // namespace
} // namespace zv
