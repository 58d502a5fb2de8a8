// Variant against the platform's automation VARIANT and SAFEARRAY (Windows
// only), as the storage and repository interfaces pass them across library
// boundaries.
//
// Ownership: every BSTR and SAFEARRAY made here is held by an RAII owner
// (TBStr, TSafeArray, TOleVariant) until it is handed over, so an exception
// half-way through a conversion leaks nothing. VariantToOle fills a
// TOleVariant that the caller owns; VariantFromOle only reads its argument.
//
// Kinds: Empty, Null, I2, I4, UI1, ERROR, R4, R8, CY, DATE, BOOL, BSTR
// (8-bit strings become BSTRs through code page 1250; a BSTR comes back as a
// wide string), and one-dimensional SAFEARRAYs of UI1 or VARIANT with their
// lower bound. I1, UI2, UI4, INT, UINT, I8, UI8 and DECIMAL are read as the
// nearest Variant kind (Integer when the value fits, else Double). By-reference
// values, other element types and arrays of other dimensions are refused with
// EVariantTypeCastError before anything is read from them.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "rtl/Variant.h"

namespace zv {

class TBStr {
public:
  TBStr() = default;
  explicit TBStr(BSTR s) : F(s) {}
  ~TBStr() { Reset(); }
  TBStr(const TBStr&) = delete;
  TBStr& operator=(const TBStr&) = delete;
  BSTR Get() const { return F; }
  BSTR Release() { BSTR s = F; F = nullptr; return s; }
  void Reset(BSTR s = nullptr);

private:
  BSTR F = nullptr;
};

class TSafeArray {
public:
  TSafeArray() = default;
  explicit TSafeArray(SAFEARRAY* a) : F(a) {}
  ~TSafeArray() { Reset(); }
  TSafeArray(const TSafeArray&) = delete;
  TSafeArray& operator=(const TSafeArray&) = delete;
  SAFEARRAY* Get() const { return F; }
  SAFEARRAY* Release() { SAFEARRAY* a = F; F = nullptr; return a; }
  void Reset(SAFEARRAY* a = nullptr);

private:
  SAFEARRAY* F = nullptr;
};

// A VARIANT that is cleared (VariantClear) when it goes.
class TOleVariant {
public:
  TOleVariant() { VariantInit(&F); }
  ~TOleVariant() { VariantClear(&F); }
  TOleVariant(const TOleVariant&) = delete;
  TOleVariant& operator=(const TOleVariant&) = delete;
  VARIANT& Get() { return F; }
  const VARIANT& Get() const { return F; }

private:
  VARIANT F;
};

// Clears out, then stores v into it.
void VariantToOle(const Variant& v, VARIANT& out);
Variant VariantFromOle(const VARIANT& v);

} // namespace zv
