// A test class library, written the way an outside library is: against the
// platform's own COM headers, with nothing of the framework. It exports
// "DllGetClassObject" and "DllCanUnloadNow" and serves the test class (and,
// for the tests, the storage class id) through a factory that answers the
// framework's class factory interface id. "LiveObjects" tells how many of its
// objects are alive. Built twice: ZvTestLib.dll allows unloading whenever no
// object lives; ZvStickyLib.dll (ZV_STICKY) refuses until "AllowUnload" is
// called.
#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>

#include "ObjLibIds.h"

namespace {

const GUID kTestClass = ZV_TEST_CLASS_ID;
const GUID kTestObjectIid = ZV_TEST_OBJECT_IID;
// {6F6DC082-1FF4-11D1-8D57-B4B12E3D801B}
const GUID kStorageClass = {0x6F6DC082, 0x1FF4, 0x11D1,
                            {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};
// {76B19120-52E3-11D5-A0BB-001060902721}
const GUID kFactoryIid = {0x76B19120, 0x52E3, 0x11D5,
                          {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};

std::atomic<long> gLive{0};
std::atomic<long> gLocks{0};
std::atomic<bool> gUnloadAllowed{
#ifdef ZV_STICKY
    false
#else
    true
#endif
};

struct ITestObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(long a, long b, long* sum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Count(long* live) = 0;
};

class TestObject final : public ITestObject {
public:
  TestObject() { ++gLive; }
  ~TestObject() { --gLive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kTestObjectIid)) {
      *obj = static_cast<ITestObject*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Add(long a, long b, long* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Count(long* live) override {
    *live = gLive;
    return S_OK;
  }

private:
  std::atomic<ULONG> FRefs{0};
};

class Factory final : public IClassFactory {
public:
  Factory() { ++gLive; }
  ~Factory() { --gLive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory) ||
        IsEqualGUID(iid, kFactoryIid)) {
      *obj = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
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
    TestObject* o = new TestObject;
    o->AddRef();
    const HRESULT r = o->QueryInterface(iid, obj);
    o->Release();
    return r;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ++gLocks;
    else --gLocks;
    return S_OK;
  }

private:
  std::atomic<ULONG> FRefs{0};
};

} // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid,
                                                               void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (!IsEqualGUID(classId, kTestClass) && !IsEqualGUID(classId, kStorageClass))
    return CLASS_E_CLASSNOTAVAILABLE;
  Factory* f = new Factory;
  f->AddRef();
  const HRESULT r = f->QueryInterface(iid, obj);
  f->Release();
  return r;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return gUnloadAllowed && gLive == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

__declspec(dllexport) void STDAPICALLTYPE AllowUnload() { gUnloadAllowed = true; }

__declspec(dllexport) long STDAPICALLTYPE LiveObjects() { return gLive; }

} // extern "C"
