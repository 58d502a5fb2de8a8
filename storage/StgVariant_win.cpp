// VARIANTs against the store's typed values; see StgVariant_win.h.
#include "StgVariant_win.h"

#include <cstring>

#include "StgConfig_win.h"

namespace zvstg {

// A VARIANT as a stored value; empty for VT_EMPTY (delete).
TStgSlot SlotFromVariant(const VARIANT& in) {
  // VariantCopyInd works on a local copy and follows one VT_BYREF level, so the switch below only
  // sees plain types; the caller's VARIANT is never changed.
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantCopyInd(&v, const_cast<VARIANT*>(&in))))
    throw EStgError(EStgError::Invalid, "A value cannot be read");
  // Frees the copy's BSTR or SAFEARRAY on every way out of the function, including the throws from
  // the switch and from the integer check.
  struct TClear {
    VARIANT* p;
    ~TClear() { VariantClear(p); }
  } clear{&v};
  TStgValue out;
  // Every integer type is widened to long long and must fit in 32 bits; for example, a VT_UI4 of
  // 3000000000 throws, and a VT_I8 of -5 is stored as -5.
  auto integer = [&](long long n) {
    if (n < INT32_MIN || n > INT32_MAX)
      throw EStgError(EStgError::Invalid, "An integer value is outside the 32-bit range");
    out.Kind = TStgKind::Integer;
    out.Int = n;
  };
  switch (V_VT(&v)) {
  case VT_EMPTY: return std::nullopt;
  case VT_NULL: out.Kind = TStgKind::Unknown; break;
  case VT_BSTR: out.Kind = TStgKind::String; out.Text = Utf8FromBstr(V_BSTR(&v)); break;
  case VT_I1: integer(V_I1(&v)); break;
  case VT_UI1: integer(V_UI1(&v)); break;
  case VT_I2: integer(V_I2(&v)); break;
  case VT_UI2: integer(V_UI2(&v)); break;
  case VT_I4: integer(V_I4(&v)); break;
  case VT_INT: integer(V_INT(&v)); break;
  case VT_UI4: integer(V_UI4(&v)); break;
  case VT_UINT: integer(V_UINT(&v)); break;
  case VT_I8: integer(V_I8(&v)); break;
  // A VT_UI8 above INT32_MAX is sent on as INT32_MAX + 1, which always throws; casting it directly
  // could wrap it into range (UINT64_MAX would become -1 and pass).
  case VT_UI8:
    if (V_UI8(&v) > INT32_MAX) integer(static_cast<long long>(INT32_MAX) + 1);
    integer(static_cast<long long>(V_UI8(&v)));
    break;
  // VARIANT_TRUE is -1, so any nonzero VARIANT_BOOL is stored as 1 and zero as 0.
  case VT_BOOL: out.Kind = TStgKind::Boolean; out.Int = V_BOOL(&v) ? 1 : 0; break;
  case VT_R4: out.Kind = TStgKind::Float; out.Float = V_R4(&v); break;
  case VT_R8: out.Kind = TStgKind::Float; out.Float = V_R8(&v); break;
  // The raw 64-bit CY is kept, which is the amount scaled by 10000, so 12.5 is stored as 125000.
  case VT_CY: out.Kind = TStgKind::Currency; out.Int = V_CY(&v).int64; break;
  case VT_DATE: out.Kind = TStgKind::DateTime; out.Float = V_DATE(&v); break;
  // The element count comes from the bounds; for example, bounds 1..4 give 4 bytes. The bytes are
  // copied raw into Text, NULs included.
  case VT_ARRAY | VT_UI1: {
    SAFEARRAY* a = V_ARRAY(&v);
    if (!a || SafeArrayGetDim(a) != 1) throw EStgError(EStgError::Invalid, "A byte array has more than one dimension");
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(a, &data))) throw EStgError(EStgError::Invalid, "A byte array cannot be read");
    out.Kind = TStgKind::Binary;
    out.Text.assign(static_cast<const char*>(data), static_cast<std::size_t>(hi - lo + 1));
    SafeArrayUnaccessData(a);
    break;
  }
  // Any other type, such as an object, a decimal or an array of another element type, is refused,
  // and its numeric VT is put in the message.
  default:
    throw EStgError(EStgError::Invalid,
                    "A value of variant type " + std::to_string(V_VT(&v)) + " cannot be stored");
  }
  return out;
}

// Fills out (cleared by the caller) with a stored value.
void VariantFromSlot(const TStgSlot& slot, VARIANT& out) {
  // VariantInit overwrites out without freeing it. An empty slot leaves VT_EMPTY, the same form
  // SlotFromVariant reads as delete.
  VariantInit(&out);
  if (!slot) return;
  const TStgValue& s = *slot;
  switch (s.Kind) {
  case TStgKind::Unknown: V_VT(&out) = VT_NULL; break;
  case TStgKind::Currency: V_VT(&out) = VT_CY; V_CY(&out).int64 = s.Int; break;
  case TStgKind::Boolean: V_VT(&out) = VT_BOOL; V_BOOL(&out) = VBool(s.Int != 0); break;
  case TStgKind::DateTime: V_VT(&out) = VT_DATE; V_DATE(&out) = s.Float; break;
  // Stored floats always come back as VT_R8 and integers as VT_I4, whatever width they arrived in;
  // the LONG cast keeps the value because SlotFromVariant only stores values in the 32-bit range.
  case TStgKind::Float: V_VT(&out) = VT_R8; V_R8(&out) = s.Float; break;
  case TStgKind::Integer: V_VT(&out) = VT_I4; V_I4(&out) = static_cast<LONG>(s.Int); break;
  case TStgKind::String: {
    // The store's UTF-8 becomes UTF-16, and the length is passed explicitly so embedded NUL
    // characters survive in the BSTR.
    const std::wstring w = WideFromUtf8(s.Text);
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) throw std::bad_alloc();
    V_VT(&out) = VT_BSTR;
    V_BSTR(&out) = b;
    break;
  }
  case TStgKind::Binary: {
    // A zero-based byte vector; empty text gives a zero-length array, and the memcpy is skipped.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.Text.size()));
    if (!a) throw std::bad_alloc();
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    if (!s.Text.empty()) memcpy(data, s.Text.data(), s.Text.size());
    SafeArrayUnaccessData(a);
    V_VT(&out) = VT_ARRAY | VT_UI1;
    V_ARRAY(&out) = a;
    break;
  }
  }
}

// A VT_ARRAY|VT_VARIANT of the values, lower bound 0.
void ArrayFromSlots(const std::vector<TStgSlot>& slots, VARIANT& out) {
  // The elements of a new VT_VARIANT vector start as VT_EMPTY, so VariantFromSlot can overwrite
  // them without leaking.
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(slots.size()));
  if (!a) throw std::bad_alloc();
  VARIANT* items = nullptr;
  SafeArrayAccessData(a, reinterpret_cast<void**>(&items));
  try {
    for (std::size_t i = 0; i < slots.size(); ++i) VariantFromSlot(slots[i], items[i]);
  } catch (...) {
    // SafeArrayDestroy clears the elements already filled, which frees their BSTRs and arrays; out
    // is left unwritten when a value fails.
    SafeArrayUnaccessData(a);
    SafeArrayDestroy(a);
    throw;
  }
  SafeArrayUnaccessData(a);
  // out is only set once every element has converted, and it is assigned without clearing what it
  // held.
  V_VT(&out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&out) = a;
}

void ArrayFromTexts(const std::vector<std::string>& texts, VARIANT& out) {
  std::vector<TStgSlot> slots;
  // Each text becomes a String-kind value, so the array holds one VT_BSTR per text, in the same
  // order.
  for (const auto& t : texts) slots.push_back(TStgValue{TStgKind::String, 0, 0, t});
  ArrayFromSlots(slots, out);
}

// The values given for count names: a one-dimensional array of variants (any
// lower bound, in order), or a plain value for a single name.
std::vector<TStgSlot> SlotsFromValues(const VARIANT* values, std::size_t count) {
  if (!values) throw EStgError(EStgError::Invalid, "No values given");
  const VARIANT* v = values;
  // A variant passed by reference is followed one level before the array test.
  if (V_VT(v) == (VT_BYREF | VT_VARIANT)) v = V_VARIANTREF(v);
  SAFEARRAY* a = nullptr;
  // Both an array held directly and an array passed by reference are accepted.
  if (V_VT(v) == (VT_ARRAY | VT_VARIANT)) a = V_ARRAY(v);
  else if (V_VT(v) == (VT_BYREF | VT_ARRAY | VT_VARIANT)) a = *V_ARRAYREF(v);
  std::vector<TStgSlot> out;
  // A value that is not an array is only accepted for exactly one name; for count 0 or 2 it
  // throws.
  if (!a) {
    if (count != 1) throw EStgError(EStgError::Invalid, "The values are not an array of variants");
    out.push_back(SlotFromVariant(*v));
    return out;
  }
  if (SafeArrayGetDim(a) != 1) throw EStgError(EStgError::Invalid, "The values array has more than one dimension");
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  // The length is computed in long long so that hi - lo + 1 cannot overflow LONG. Elements past
  // count are ignored; for example, bounds 1..3 with count 2 read the first two elements.
  if (static_cast<long long>(hi) - lo + 1 < static_cast<long long>(count))
    throw EStgError(EStgError::Invalid, "Fewer values than names");
  VARIANT* items = nullptr;
  if (FAILED(SafeArrayAccessData(a, reinterpret_cast<void**>(&items))))
    throw EStgError(EStgError::Invalid, "The values array cannot be read");
  try {
    // items points at the first element whatever the lower bound is, so items[i] is the i-th value
    // in order.
    for (std::size_t i = 0; i < count; ++i) out.push_back(SlotFromVariant(items[i]));
  } catch (...) {
    // Unlocks the array before passing on a conversion failure; the partial vector is discarded.
    SafeArrayUnaccessData(a);
    throw;
  }
  SafeArrayUnaccessData(a);
  return out;
}

} // namespace zvstg
