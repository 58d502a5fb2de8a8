// Construction of typed values.
#include "rtl/TypedValue.h"

#include <cstring>

#include "rtl/Filer.h"

namespace zv {

namespace {
// All other fields keep their defaults (Int 0, Extended all zero, empty views, null union
// pointer); each factory then sets only the field its kind uses.
TTypedValue Make(TTypedKind kind) {
  TTypedValue v;
  v.Kind = kind;
  return v;
}
} // namespace

TTypedValue TTypedValue::Integer(std::int32_t v) { auto r = Make(vtInteger); r.Int = v; return r; }
TTypedValue TTypedValue::Boolean(bool v) { auto r = Make(vtBoolean); r.Int = v ? 1 : 0; return r; }
TTypedValue TTypedValue::Char(char v) {
  auto r = Make(vtChar);
  // The cast keeps bytes above 127 positive: 0xE9 is stored as 233, not -23.
  r.Int = static_cast<unsigned char>(v);
  return r;
}
TTypedValue TTypedValue::Float(double v) { auto r = Make(vtExtended); DoubleToExtended(v, r.Extended); return r; }
// Copies exactly 10 bytes, so the caller's array must hold that many.
TTypedValue TTypedValue::ExtendedBytes(const std::uint8_t bytes[10]) {
  auto r = Make(vtExtended);
  std::memcpy(r.Extended, bytes, 10);
  return r;
}
TTypedValue TTypedValue::ShortString(std::string_view s) {
  auto r = Make(vtString);
  // substr returns a view into s, so s must outlive the value.
  r.Text = s.substr(0, 255);
  return r;
}
TTypedValue TTypedValue::Pointer(void* p) { auto r = Make(vtPointer); r.Ptr = p; return r; }
TTypedValue TTypedValue::PCharText(const char* p) { auto r = Make(vtPChar); r.PChar = p; return r; }
TTypedValue TTypedValue::ObjectRef(TObject* obj) { auto r = Make(vtObject); r.Object = obj; return r; }
TTypedValue TTypedValue::ClassRef(const std::type_info& cls) { auto r = Make(vtClass); r.Class = &cls; return r; }
TTypedValue TTypedValue::WideChar(wchar_t c) { auto r = Make(vtWideChar); r.Int = c; return r; }
TTypedValue TTypedValue::PWideCharText(const wchar_t* p) { auto r = Make(vtPWideChar); r.PWideChar = p; return r; }
TTypedValue TTypedValue::AnsiString(std::string_view s) { auto r = Make(vtAnsiString); r.Text = s; return r; }
// Stored exactly as given: 1.5 in currency is passed as 15000.
TTypedValue TTypedValue::Currency(std::int64_t scaled) { auto r = Make(vtCurrency); r.Int = scaled; return r; }
// Keeps the address of v, so v must outlive the value.
TTypedValue TTypedValue::VariantRef(const Variant& v) { auto r = Make(vtVariant); r.Var = &v; return r; }
TTypedValue TTypedValue::InterfaceRef(IInterface* intf) { auto r = Make(vtInterface); r.Intf = intf; return r; }
TTypedValue TTypedValue::WideString(std::wstring_view s) { auto r = Make(vtWideString); r.WideText = s; return r; }
// Stores the pointer, not the integer, so a later change to *p is seen through it.
TTypedValue TTypedValue::Int64Ref(std::int64_t* p) { auto r = Make(vtInt64); r.PInt64 = p; return r; }

} // namespace zv
