// Loading the storage library and the COM value helpers; see StgClient_win.h.
#include "StgClient_win.h"

#include <objbase.h>
#include <unknwn.h>

#include <cstdio>

#include "StgConfig_win.h"

namespace zvstg {

// Prefers the description that the failing call left in the thread's error information, which
// GetErrorInfo also clears. Only when there is none, or it is empty, does it format hr as eight
// hex digits: 0x80004005 gives "Storage call failed (result 80004005)".
std::string StgErrorText(HRESULT hr) {
  IErrorInfo* info = nullptr;
  std::string text;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR d = nullptr;
    if (SUCCEEDED(info->GetDescription(&d)) && d) text = Utf8FromBstr(d);
    // SysFreeString accepts a null BSTR, so d is freed whether or not GetDescription produced one.
    SysFreeString(d);
    info->Release();
  }
  if (text.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Storage call failed (result %08lX)", static_cast<unsigned long>(hr));
    text = buf;
  }
  return text;
}

// Only failure codes throw; success codes such as S_FALSE pass through silently.
void StgCheck(HRESULT hr) {
  if (FAILED(hr)) throw EStgCall(hr, StgErrorText(hr));
}

// The count comes from dimension 1 as hi - lo + 1, so bounds 1..3 give items[0..2]. A value that
// is not a VARIANT array, or that holds a null array, gives an empty vector.
std::vector<VARIANT> StgArrayItems(const VARIANT& array) {
  std::vector<VARIANT> out;
  if (V_VT(&array) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&array)) return out;
  SAFEARRAY* a = V_ARRAY(&array);
  // With these defaults the loop runs zero times if both bound queries fail.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  VARIANT* items = nullptr;
  if (FAILED(SafeArrayAccessData(a, reinterpret_cast<void**>(&items)))) return out;
  for (LONG i = 0; i <= hi - lo; ++i) {
    VARIANT v;
    VariantInit(&v);
    VariantCopy(&v, &items[i]);
    out.push_back(v);
  }
  SafeArrayUnaccessData(a);
  return out;
}

// The items are copied, so the caller still owns and clears its own VARIANTs. out is overwritten
// without being cleared, so any earlier content must be cleared first.
void StgMakeArray(const std::vector<VARIANT>& items, VARIANT& out) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (!a) throw std::bad_alloc();
  VARIANT* data = nullptr;
  SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
  for (std::size_t i = 0; i < items.size(); ++i) VariantCopy(&data[i], const_cast<VARIANT*>(&items[i]));
  SafeArrayUnaccessData(a);
  VariantInit(&out);
  V_VT(&out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&out) = a;
}

TStgLibrary::TStgLibrary(const std::wstring& path) {
  // A full path and the library's own folder first for its dependencies:
  // never a search of the current folder or PATH.
  FModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!FModule)
    throw EStgCall(HRESULT_FROM_WIN32(GetLastError()),
                   "The storage library " + Utf8FromWide(path) + " cannot be loaded (system error " +
                       std::to_string(GetLastError()) + ")");
  FGetClassObject = reinterpret_cast<TGetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(FModule, "DllGetClassObject")));
  FCanUnloadNow =
      reinterpret_cast<TCanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(FModule, "DllCanUnloadNow")));
  // DllCanUnloadNow is optional, but DllGetClassObject is required. The module is freed here
  // because a constructor that throws never runs its destructor.
  if (!FGetClassObject) {
    FreeLibrary(FModule);
    throw EStgCall(CLASS_E_CLASSNOTAVAILABLE,
                   "The library " + Utf8FromWide(path) + " does not export DllGetClassObject");
  }
}

TStgLibrary::~TStgLibrary() { FreeLibrary(FModule); }

// Gets the class factory, asks it for one instance and releases the factory whatever the outcome.
// If the factory cannot be had, obj stays null and that failure is returned.
HRESULT TStgLibrary::Create(const zv::TGUID& clsid, const zv::TGUID& iid, void** obj) const {
  *obj = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = FGetClassObject(reinterpret_cast<const GUID&>(clsid), IID_IClassFactory,
                               reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, reinterpret_cast<const GUID&>(iid), obj);
  factory->Release();
  return hr;
}

// StgCheck turns a failed creation into EStgCall carrying the library's error text.
zv::TComPtr<zv::IZvComStorage> TStgLibrary::NewStorage() const {
  void* p = nullptr;
  StgCheck(Create(zv::CLSID_ZvComStorage, zv::IID_IZvComStorage, &p));
  return zv::TComPtr<zv::IZvComStorage>::Attach(static_cast<zv::IZvComStorage*>(p));
}

zv::TComPtr<zv::IZvComLocks> TStgLibrary::NewLocks() const {
  void* p = nullptr;
  StgCheck(Create(zv::CLSID_ZvComLocks, zv::IID_IZvComLocks, &p));
  return zv::TComPtr<zv::IZvComLocks>::Attach(static_cast<zv::IZvComLocks*>(p));
}

// Without the export, the answer is S_FALSE, which means "not now".
HRESULT TStgLibrary::CanUnloadNow() const { return FCanUnloadNow ? FCanUnloadNow() : S_FALSE; }

} // namespace zvstg
