// Variant against the automation VARIANT and SAFEARRAY (see VariantOle.h).
#include "rtl/VariantOle.h"

#include <oleauto.h>

#include <cstring>
#include <limits>

#include "rtl/Format.h"

namespace zv {
namespace {

[[noreturn]] void RaiseOleCast(VARTYPE vt) {
  // The OLE type is named by its hex code, because VarTypeAsText knows only Variant's kinds.
  throw EVariantTypeCastError(Format(SVarTypeCouldNotConvert, {Format("%x", {unsigned(vt)}), "Variant"}));
}

[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory("Out of memory"); }

// Locks a SAFEARRAY's data for the length of a scope.
class TArrayAccess {
public:
  explicit TArrayAccess(SAFEARRAY* a) : FArray(a) {
    // A failure to lock is reported as a bounds error.
    if (FAILED(SafeArrayAccessData(a, &FData))) throw EVariantError(std::string(SVarArrayBounds));
  }
  // The destructor unlocks, so a throw while the data is in use still releases the lock.
  ~TArrayAccess() { SafeArrayUnaccessData(FArray); }
  TArrayAccess(const TArrayAccess&) = delete;
  TArrayAccess& operator=(const TArrayAccess&) = delete;
  void* Data() const { return FData; }

private:
  SAFEARRAY* FArray;
  void* FData = nullptr;
};

Variant FromWideInteger(long long value) {
  // Values that fit int32 become Integer; others become Double, rounded beyond 2^53.
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
    return Variant(static_cast<std::int32_t>(value));
  return Variant(static_cast<double>(value));
}

} // namespace

void TBStr::Reset(BSTR s) {
  if (F) SysFreeString(F);
  F = s;
}

void TSafeArray::Reset(SAFEARRAY* a) {
  if (F) SafeArrayDestroy(F);
  F = a;
}

void VariantToOle(const Variant& v, VARIANT& out) {
  // VariantClear frees what out held, so out must already hold a valid VARIANT.
  VariantClear(&out);
  switch (v.VarType()) {
  case varEmpty: out.vt = VT_EMPTY; return;
  case varNull: out.vt = VT_NULL; return;
  case varSmallint: out.vt = VT_I2; out.iVal = v.AsSmallint(); return;
  case varInteger: out.vt = VT_I4; out.lVal = v.AsInteger(); return;
  case varByte: out.vt = VT_UI1; out.bVal = v.AsByte(); return;
  case varError: out.vt = VT_ERROR; out.scode = v.AsError(); return;
  case varSingle: out.vt = VT_R4; out.fltVal = v.AsSingle(); return;
  case varDouble: out.vt = VT_R8; out.dblVal = v.AsDouble(); return;
  case varCurrency: out.vt = VT_CY; out.cyVal.int64 = v.AsCurrency().Scaled; return;
  case varDate: out.vt = VT_DATE; out.date = v.AsDate(); return;
  case varBoolean: out.vt = VT_BOOL; out.boolVal = v.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE; return;
  case varString:
  case varOleStr: {
    const std::wstring w = v.AsWideString();
    // The length is passed explicitly, so embedded null characters are kept.
    TBStr s(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())));
    if (!s.Get()) RaiseOutOfMemory();
    out.vt = VT_BSTR;
    out.bstrVal = s.Release();
    return;
  }
  default: break;
  }
  if (v.IsArray()) {
    const bool bytes = v.IsByteArray();
    const ULONG count = static_cast<ULONG>(v.ElementCount());
    // The vector keeps the Variant's lower bound. VariantArray elements start as VT_EMPTY, so each
    // recursive VariantToOle can clear its element.
    TSafeArray a(SafeArrayCreateVector(bytes ? VT_UI1 : VT_VARIANT, v.LowBound(), count));
    if (!a.Get()) RaiseOutOfMemory();
    if (count > 0) {
      // access is declared after a, so on a throw it unlocks before a destroys the array and any
      // elements already converted.
      TArrayAccess access(a.Get());
      if (bytes) {
        // Exactly count bytes are copied, one per UI1 element.
        std::memcpy(access.Data(), v.Bytes().data(), count);
      } else {
        // The array owns its elements from here on: SafeArrayDestroy clears them.
        auto* items = static_cast<VARIANT*>(access.Data());
        for (ULONG i = 0; i < count; ++i) VariantToOle(v.Items()[i], items[i]);
      }
    }
    // out is set only once every element has been converted.
    out.vt = static_cast<VARTYPE>(VT_ARRAY | (bytes ? VT_UI1 : VT_VARIANT));
    out.parray = a.Release();
    return;
  }
  throw EVariantTypeCastError(Format(SVarTypeCouldNotConvert, {VarTypeAsText(v.VarType()), "Variant"}));
}

Variant VariantFromOle(const VARIANT& v) {
  // The switch compares the whole vt, so a VT_BYREF value falls to the checks below and is
  // refused.
  switch (v.vt) {
  case VT_EMPTY: return Variant();
  case VT_NULL: return Variant::Null();
  case VT_I2: return Variant(static_cast<std::int16_t>(v.iVal));
  case VT_I4: return Variant(static_cast<std::int32_t>(v.lVal));
  case VT_UI1: return Variant(static_cast<std::uint8_t>(v.bVal));
  case VT_ERROR: return Variant::FromError(v.scode);
  case VT_R4: return Variant(v.fltVal);
  case VT_R8: return Variant(v.dblVal);
  case VT_CY: return Variant(Currency::FromScaled(v.cyVal.int64));
  case VT_DATE: return Variant::FromDate(v.date);
  case VT_BOOL: return Variant(v.boolVal != VARIANT_FALSE);
  // A null BSTR gives an empty string. SysStringLen keeps embedded nulls.
  case VT_BSTR: return Variant(std::wstring(v.bstrVal ? v.bstrVal : L"", v.bstrVal ? SysStringLen(v.bstrVal) : 0));
  case VT_I1: return Variant(static_cast<std::int32_t>(v.cVal));
  case VT_UI2: return Variant(static_cast<std::int32_t>(v.uiVal));
  case VT_INT: return Variant(static_cast<std::int32_t>(v.intVal));
  case VT_UI4: return FromWideInteger(v.ulVal);
  case VT_UINT: return FromWideInteger(v.uintVal);
  case VT_I8: return FromWideInteger(v.llVal);
  case VT_UI8:
    // UI8 is compared as unsigned against the int32 maximum.
    return v.ullVal <= static_cast<ULONGLONG>(std::numeric_limits<std::int32_t>::max())
               ? Variant(static_cast<std::int32_t>(v.ullVal))
               : Variant(static_cast<double>(v.ullVal));
  case VT_DECIMAL: {
    double d = 0;
    // A copy is made because VarR8FromDec takes a non-const pointer.
    DECIMAL dec = v.decVal;
    if (FAILED(VarR8FromDec(&dec, &d))) RaiseOleCast(v.vt);
    return Variant(d);
  }
  default: break;
  }
  const VARTYPE element = v.vt & VT_TYPEMASK;
  // Only VT_ARRAY with UI1 or VARIANT elements passes; VT_BYREF or any other flag fails.
  if ((v.vt & ~VT_TYPEMASK) != VT_ARRAY || (element != VT_UI1 && element != VT_VARIANT)) RaiseOleCast(v.vt);
  SAFEARRAY* a = v.parray;
  if (!a || SafeArrayGetDim(a) != 1) RaiseOleCast(v.vt);
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(a, 1, &low)) || FAILED(SafeArrayGetUBound(a, 1, &high)))
    RaiseOleCast(v.vt);
  // The count is computed in 64 bits. An empty array has high = low - 1, which gives 0.
  const LONGLONG count = static_cast<LONGLONG>(high) - low + 1;
  if (count < 0) RaiseOleCast(v.vt);
  // The array's own record of its element size is checked, so that a
  // mislabelled array is never read past its end.
  if (SafeArrayGetElemsize(a) != (element == VT_UI1 ? 1u : sizeof(VARIANT))) RaiseOleCast(v.vt);
  // Empty arrays are built without locking the data.
  if (count == 0) return element == VT_UI1 ? Variant::ByteArray(std::vector<std::uint8_t>(), low) : Variant::VariantArray(std::vector<Variant>(), low);
  TArrayAccess access(a);
  if (element == VT_UI1)
    return Variant::ByteArray(access.Data(), static_cast<std::size_t>(count), low);
  std::vector<Variant> items;
  items.reserve(static_cast<std::size_t>(count));
  const auto* elements = static_cast<const VARIANT*>(access.Data());
  // Each element converts by recursion, one level per nested array.
  for (LONGLONG i = 0; i < count; ++i) items.push_back(VariantFromOle(elements[i]));
  return Variant::VariantArray(std::move(items), low);
}

} // namespace zv
