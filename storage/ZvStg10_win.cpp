// ZvStg10.dll, the storage library: the exports "DllGetClassObject" and
// "DllCanUnloadNow" and the class factory of the storage class
// {6F6DC082-1FF4-11D1-8D57-B4B12E3D801B} and the lock class
// {D3CDE404-4967-11D1-BB67-0020AFF92537}. The factory answers to
// IClassFactory and to the framework's class factory interface
// {76B19120-52E3-11D5-A0BB-001060902721}, which has the same first slot.
#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <new>

#include "StgObjects_win.h"

namespace {

// {76B19120-52E3-11D5-A0BB-001060902721}
const GUID IID_IZvClassFactory = {0x76B19120, 0x52E3, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};

// Reinterprets the framework's GUID as the Windows one; the static_assert only checks that the
// sizes match.
const GUID& AsGUID(const zv::TGUID& g) { return reinterpret_cast<const GUID&>(g); }
static_assert(sizeof(GUID) == sizeof(zv::TGUID));

// One factory class serves both classes; FStorage, fixed at construction, decides which object
// CreateInstance builds.
class TFactory final : public IClassFactory {
public:
  // Each factory counts in LiveObjects, so DllCanUnloadNow says no while any factory exists.
  explicit TFactory(bool storage) : FStorage(storage) { ++zvstg::LiveObjects; }
  ~TFactory() { --zvstg::LiveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory) ||
        IsEqualGUID(iid, IID_IZvClassFactory)) {
      *obj = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 0, so whoever creates a factory must AddRef it first, as DllGetClassObject
  // does.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      zv::IInterface* o = FStorage ? static_cast<zv::IInterface*>(zvstg::NewStorage())
                                   : static_cast<zv::IInterface*>(zvstg::NewLocks());
      const HRESULT hr = o->QueryInterface(reinterpret_cast<const zv::TGUID&>(iid), obj);
      // Drops the creation reference after the query, so the object lives on only through the
      // caller's interface and goes away when the query fails.
      o->Release();
      return hr;
    } catch (...) {
      // Any exception, whether from allocation or from construction, becomes E_OUTOFMEMORY.
      return E_OUTOFMEMORY;
    }
  }
  // LockServer moves the same counter as the factories, so a locked server keeps DllCanUnloadNow
  // at S_FALSE.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ++zvstg::LiveObjects;
    else --zvstg::LiveObjects;
    return S_OK;
  }

private:
  std::atomic<ULONG> FRefs{0};
  bool FStorage;
};

} // namespace

// Exported undecorated on both widths through ZvStg10.def.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  bool storage;
  if (IsEqualGUID(clsid, AsGUID(zv::CLSID_ZvComStorage))) storage = true;
  else if (IsEqualGUID(clsid, AsGUID(zv::CLSID_ZvComLocks))) storage = false;
  else return CLASS_E_CLASSNOTAVAILABLE;
  // nothrow new turns an allocation failure into an HRESULT instead of an exception crossing the
  // export.
  TFactory* f = new (std::nothrow) TFactory(storage);
  if (!f) return E_OUTOFMEMORY;
  // AddRef, query, then Release: when the interface is refused the factory is deleted here;
  // otherwise the caller's reference owns it.
  f->AddRef();
  const HRESULT hr = f->QueryInterface(iid, obj);
  f->Release();
  return hr;
}

STDAPI DllCanUnloadNow() {
  // Unloading is allowed only when the shared counter is zero.
  return zvstg::LiveObjects.load() == 0 ? S_OK : S_FALSE;
}
