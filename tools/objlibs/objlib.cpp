// A test class library, written the way an outside library is: against the
// platform's own COM headers, with nothing of the framework. It exports
// "DllGetClassObject" and "DllCanUnloadNow" and serves the test class (and,
// for the tests, the storage class id) through a factory that answers the
// framework's class factory interface id. "LiveObjects" tells how many of its
// objects are alive. Built three times: ZvTestLib.dll allows unloading
// whenever no object lives; ZvStickyLib.dll (ZV_STICKY) refuses until
// "AllowUnload" is called; ZvAwaitLib.dll (ZV_AWAIT_STICKY) refuses while
// ZvStickyLib.dll is loaded, as a library that uses another one would. Each
// time the library is mapped into a process it adds one to the process's
// environment variable ZV_TESTLIB_ATTACHES, which outlives an unload, so that
// tests can count real library loads.
#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

// Reference counting and the interface query of one COM-style object that
// answers IUnknown and the given ids through its interface Iface; each
// living object counts in gLive.
template <class Iface>
class Counted : public Iface {
public:
  Counted(const GUID& id1, const GUID& id2) : FId1(id1), FId2(id2) { ++gLive; }
  virtual ~Counted() { --gLive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, FId1) || IsEqualGUID(iid, FId2)) {
      *obj = static_cast<Iface*>(this);
      this->AddRef();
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

private:
  GUID FId1, FId2;
  std::atomic<ULONG> FRefs{0};
};

struct ITestObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(long a, long b, long* sum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Count(long* live) = 0;
};

class TestObject final : public Counted<ITestObject> {
public:
  TestObject() : Counted(kTestObjectIid, kTestObjectIid) {}
  HRESULT STDMETHODCALLTYPE Add(long a, long b, long* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Count(long* live) override {
    *live = gLive;
    return S_OK;
  }
};

class Factory final : public Counted<IClassFactory> {
public:
  Factory() : Counted(IID_IClassFactory, kFactoryIid) {}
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
};

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char text[16] = {};
    long n = 0;
    if (GetEnvironmentVariableA("ZV_TESTLIB_ATTACHES", text, sizeof text) > 0)
      n = std::strtol(text, nullptr, 10);
    std::snprintf(text, sizeof text, "%ld", n + 1);
    SetEnvironmentVariableA("ZV_TESTLIB_ATTACHES", text);
  }
  return TRUE;
}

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
#ifdef ZV_AWAIT_STICKY
  if (GetModuleHandleA("ZvStickyLib.dll")) return S_FALSE;
#endif
  return gUnloadAllowed && gLive == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

__declspec(dllexport) void STDAPICALLTYPE AllowUnload() { gUnloadAllowed = true; }

__declspec(dllexport) long STDAPICALLTYPE LiveObjects() { return gLive; }

} // extern "C"
