// The client side of the storage library for the project's own programs
// (zvrepo, the test helper, the tests): loads ZvStg10.dll by full path as
// the object manager does (LoadLibrary, DllGetClassObject, the class
// factory's CreateInstance) and offers RAII holders for BSTR and VARIANT.
// Windows only.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "repository/iZarvikBase.h"

namespace zvstg {

// A failed call into the library: its result code and its error text.
class EStgCall : public std::runtime_error {
public:
  EStgCall(HRESULT code, const std::string& text) : std::runtime_error(text), Code(code) {}
  HRESULT Code;
};

// The error information the library left for hr, or a text naming hr.
std::string StgErrorText(HRESULT hr);
// Raises EStgCall for a failed hr.
void StgCheck(HRESULT hr);

class TBstr {
public:
  TBstr() = default;
  explicit TBstr(std::wstring_view s) : FText(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~TBstr() { SysFreeString(FText); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  BSTR Get() const { return FText; }
  BSTR* Out() {
    SysFreeString(FText);
    FText = nullptr;
    return &FText;
  }
  std::wstring Text() const { return FText ? std::wstring(FText, SysStringLen(FText)) : std::wstring(); }

private:
  BSTR FText = nullptr;
};

class TVariant {
public:
  TVariant() { VariantInit(&FValue); }
  ~TVariant() { VariantClear(&FValue); }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
  VARIANT* operator&() { return &FValue; }
  VARIANT& operator*() { return FValue; }
  const VARIANT& operator*() const { return FValue; }
  VARIANT* operator->() { return &FValue; }
  void Clear() { VariantClear(&FValue); }

private:
  VARIANT FValue;
};

// A VT_I4 value.
inline VARIANT StgInt(int i) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = i;
  return v;
}

// The elements of a one-dimensional VT_ARRAY|VT_VARIANT as copies.
std::vector<VARIANT> StgArrayItems(const VARIANT& array); // caller clears each
// A VT_ARRAY|VT_VARIANT (lower bound 0) holding copies of items.
void StgMakeArray(const std::vector<VARIANT>& items, VARIANT& out);

class TStgLibrary {
public:
  // Loads the library by its full path; raises EStgCall when it cannot.
  explicit TStgLibrary(const std::wstring& path);
  ~TStgLibrary();
  TStgLibrary(const TStgLibrary&) = delete;
  TStgLibrary& operator=(const TStgLibrary&) = delete;

  zv::TComPtr<zv::IZvComStorage> NewStorage() const;
  zv::TComPtr<zv::IZvComLocks> NewLocks() const;
  // A new object of class clsid for interface iid, through the factory.
  HRESULT Create(const zv::TGUID& clsid, const zv::TGUID& iid, void** obj) const;
  HRESULT CanUnloadNow() const;

private:
  using TGetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  using TCanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  HMODULE FModule = nullptr;
  TGetClassObject FGetClassObject = nullptr;
  TCanUnloadNow FCanUnloadNow = nullptr;
};

} // namespace zvstg
