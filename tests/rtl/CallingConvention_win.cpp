// Calls across the COM-style boundary between the framework and outside
// libraries. An outside class library is built against the platform's own
// headers (IUnknown, IClassFactory, STDMETHODCALLTYPE); the framework sees the
// same objects through its own declarations (zv::IInterface, ZV_STDCALL). The
// two must agree on vtable layout and calling convention: on 32-bit Windows a
// method declared stdcall on one side and cdecl on the other leaves the stack
// unbalanced after every call, which shows only in the i686 build.
//
// Each side below is compiled against its own declarations only, and the
// object crosses as a void* through a DllGetClassObject-style entry taken
// from a table of entry points, so that the compiler cannot see through the
// call, as with a library loaded at run time.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/Interface.h"

// ---- the outside library, in the platform's terms --------------------------
namespace library {

// {6E1C2B90-0F41-4C5E-9A0D-3B7D5A1E8C01}
const GUID CLSID_Calc = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x01}};
// {6E1C2B90-0F41-4C5E-9A0D-3B7D5A1E8C02}
const GUID IID_ICalc = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x02}};
// {6E1C2B90-0F41-4C5E-9A0D-3B7D5A1E8C03}
const GUID IID_ISink = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x03}};

struct ICalc : IUnknown {
  // Records its arguments; *sum gets a + b + c + the length of text.
  virtual HRESULT STDMETHODCALLTYPE Combine(LONG a, LONGLONG b, double c, LPCSTR text,
                                            LONGLONG* sum) = 0;
  virtual double STDMETHODCALLTYPE Scale(double x, LONG n) = 0;
};

struct ISink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG step, double share, LPCSTR text) = 0;
};

// What the library saw, for the test to check.
struct TSeen {
  LONG a = 0;
  LONGLONG b = 0;
  double c = 0;
  std::string text;
  int combines = 0;
  int destroyed = 0;
  int factoryRefs = 0;
};
TSeen Seen;

class TCalc final : public ICalc {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ICalc)) {
      *obj = static_cast<ICalc*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --FRefs;
    if (n == 0) {
      ++Seen.destroyed;
      delete this;
    }
    return n;
  }
  HRESULT STDMETHODCALLTYPE Combine(LONG a, LONGLONG b, double c, LPCSTR text,
                                    LONGLONG* sum) override {
    ++Seen.combines;
    Seen.a = a;
    Seen.b = b;
    Seen.c = c;
    Seen.text = text ? text : "";
    if (!sum) return E_POINTER;
    *sum = a + b + static_cast<LONGLONG>(c) + static_cast<LONGLONG>(Seen.text.size());
    return S_OK;
  }
  double STDMETHODCALLTYPE Scale(double x, LONG n) override { return x * n; }

private:
  ULONG FRefs = 0;
};

class TFactory final : public IClassFactory {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
      *obj = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++Seen.factoryRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return --Seen.factoryRefs; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TCalc* calc = new TCalc;
    calc->AddRef();
    const HRESULT hr = calc->QueryInterface(iid, obj);
    calc->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
TFactory Factory;

// The library's class-object entry.
__attribute__((noinline)) HRESULT STDAPICALLTYPE GetClassObject(REFCLSID clsid, REFIID iid,
                                                                void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (!IsEqualGUID(clsid, CLSID_Calc)) return CLASS_E_CLASSNOTAVAILABLE;
  return Factory.QueryInterface(iid, obj);
}

// Library code that calls back into an object handed to it as IUnknown:
// asks it for ISink and notifies it `steps` times.
__attribute__((noinline)) HRESULT STDAPICALLTYPE Visit(IUnknown* sink, LONG steps) {
  ISink* s = nullptr;
  const HRESULT hr = sink->QueryInterface(IID_ISink, reinterpret_cast<void**>(&s));
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i <= steps; ++i) {
    const std::string text = "krok " + std::to_string(i);
    const HRESULT r = s->Notify(i, 1.0 / i, text.c_str());
    if (FAILED(r)) {
      s->Release();
      return r;
    }
  }
  s->Release();
  return S_OK;
}

} // namespace library

// The entry points as a loader hands them out: plain addresses.
void* volatile LibraryEntries[] = {reinterpret_cast<void*>(&library::GetClassObject),
                                   reinterpret_cast<void*>(&library::Visit)};

// ---- the framework's side, in its own terms ---------------------------------
namespace zv {
// The views live outside the anonymous namespace on purpose: a class in an
// unnamed namespace with no implementation in this file lets the optimiser
// treat calls through it as unreachable, while here the implementations
// come from elsewhere, as they do for the framework's real interfaces.
namespace views {

struct IClassFactoryView : IInterface {
  virtual HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) = 0;
  virtual HResult ZV_STDCALL LockServer(std::int32_t lock) = 0;
};

struct ICalcView : IInterface {
  virtual HResult ZV_STDCALL Combine(std::int32_t a, std::int64_t b, double c, const char* text,
                                     std::int64_t* sum) = 0;
  virtual double ZV_STDCALL Scale(double x, std::int32_t n) = 0;
};

struct ISinkView : IInterface {
  virtual HResult ZV_STDCALL Notify(std::int32_t step, double share, const char* text) = 0;
};

} // namespace views

namespace {

using views::IClassFactoryView;
using views::ICalcView;
using views::ISinkView;

const TGUID CLSID_Calc = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x01}};
const TGUID IID_ICalc = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x02}};
const TGUID IID_ISink = {0x6E1C2B90, 0x0F41, 0x4C5E, {0x9A, 0x0D, 0x3B, 0x7D, 0x5A, 0x1E, 0x8C, 0x03}};
const TGUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr HResult ZvCLASS_E_NOAGGREGATION = static_cast<HResult>(0x80040110u);
constexpr HResult ZvCLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111u);

using TGetClassObject = HResult(ZV_STDCALL*)(const TGUID& clsid, const TGUID& iid, void** obj);
using TVisit = HResult(ZV_STDCALL*)(IInterface* sink, std::int32_t steps);

TGetClassObject GetClassObjectEntry() {
  return reinterpret_cast<TGetClassObject>(LibraryEntries[0]);
}

class CallingConvention : public ::testing::Test {
protected:
  void SetUp() override { library::Seen = {}; }
};

// The road of object creation: class-object entry, factory, instance, a call
// with arguments of every width, release down to zero.
TEST_F(CallingConvention, FrameworkCallsLibraryObjects) {
  void* raw = nullptr;
  ASSERT_EQ(GetClassObjectEntry()(CLSID_Calc, IID_IClassFactory, &raw), ZvS_OK);
  ASSERT_NE(raw, nullptr);
  auto factory = TComPtr<IClassFactoryView>::Attach(static_cast<IClassFactoryView*>(raw));
  EXPECT_EQ(library::Seen.factoryRefs, 1);

  raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICalc, &raw), ZvS_OK);
  auto calc = TComPtr<ICalcView>::Attach(static_cast<ICalcView*>(raw));

  // Repeated calls: a stack left unbalanced by one call spoils the next.
  for (int round = 1; round <= 3; ++round) {
    std::int64_t sum = 0;
    const std::int64_t big = (std::int64_t{1} << 40) + round;
    ASSERT_EQ(calc->Combine(-7 * round, big, 2.75, "Příprava", &sum), ZvS_OK) << round;
    EXPECT_EQ(library::Seen.a, -7 * round);
    EXPECT_EQ(library::Seen.b, big);
    EXPECT_DOUBLE_EQ(library::Seen.c, 2.75);
    EXPECT_EQ(library::Seen.text, "Příprava");
    EXPECT_EQ(sum, -7 * round + big + 2 + 8);
    EXPECT_DOUBLE_EQ(calc->Scale(1.5, round), 1.5 * round);
  }
  EXPECT_EQ(library::Seen.combines, 3);
  EXPECT_EQ(calc->Combine(1, 2, 3.0, nullptr, nullptr), ZvE_POINTER);

  // The framework's IUnknown view of the same object: AddRef and Release
  // return the library's counts.
  void* unk = nullptr;
  ASSERT_EQ(calc->QueryInterface(IID_IUnknown, &unk), ZvS_OK);
  IInterface* asUnknown = static_cast<IInterface*>(unk);
  EXPECT_EQ(asUnknown->AddRef(), 3u);
  EXPECT_EQ(asUnknown->Release(), 2u);
  EXPECT_EQ(asUnknown->Release(), 1u);

  calc.Reset();
  EXPECT_EQ(library::Seen.destroyed, 1);
  factory.Reset();
  EXPECT_EQ(library::Seen.factoryRefs, 0);
}

// A callee that leaves its arguments on the stack while the caller expects it
// to pop them goes unnoticed in one call (the caller's frame pointer restores
// the stack on return), but the stack creeps by the argument size per call:
// this many calls overflow the thread's stack unless both sides agree.
TEST_F(CallingConvention, ManyCallsKeepTheStackBalanced) {
  void* raw = nullptr;
  ASSERT_EQ(GetClassObjectEntry()(CLSID_Calc, IID_IClassFactory, &raw), ZvS_OK);
  auto factory = TComPtr<IClassFactoryView>::Attach(static_cast<IClassFactoryView*>(raw));
  raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICalc, &raw), ZvS_OK);
  auto calc = TComPtr<ICalcView>::Attach(static_cast<ICalcView*>(raw));

  constexpr int kCalls = 200000; // 32 bytes of arguments each: over 6 MB of creep
  std::int64_t total = 0;
  for (int i = 0; i < kCalls; ++i) {
    std::int64_t sum = 0;
    if (calc->Combine(i, 1, 0.5, "", &sum) != ZvS_OK) break;
    total += sum;
  }
  EXPECT_EQ(library::Seen.combines, kCalls);
  EXPECT_EQ(total, std::int64_t{kCalls} * (kCalls - 1) / 2 + kCalls);
}

TEST_F(CallingConvention, FailureResultsCrossUnchanged) {
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetClassObjectEntry()(IID_ICalc, IID_IClassFactory, &raw), ZvCLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(GetClassObjectEntry()(CLSID_Calc, IID_ISink, &raw), ZvE_NOINTERFACE);

  ASSERT_EQ(GetClassObjectEntry()(CLSID_Calc, IID_IClassFactory, &raw), ZvS_OK);
  auto factory = TComPtr<IClassFactoryView>::Attach(static_cast<IClassFactoryView*>(raw));
  raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_ICalc, &raw), ZvCLASS_E_NOAGGREGATION);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISink, &raw), ZvE_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(library::Seen.destroyed, 1); // the instance made for the failed query
}

// A framework object implementing an interface next to TInterfacedObject, the
// way framework classes hand themselves to outside code.
class TSink final : public TInterfacedObject, public ISinkView {
public:
  explicit TSink(bool* destroyed) : FDestroyed(destroyed) {}

  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (obj && iid == IID_ISink) {
      *obj = static_cast<ISinkView*>(this);
      AddRef();
      return ZvS_OK;
    }
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  std::uint32_t ZV_STDCALL AddRef() override { return TInterfacedObject::AddRef(); }
  std::uint32_t ZV_STDCALL Release() override { return TInterfacedObject::Release(); }

  HResult ZV_STDCALL Notify(std::int32_t step, double share, const char* text) override {
    Steps.push_back(step);
    Shares.push_back(share);
    Texts.emplace_back(text);
    return step == FailAt ? ZvE_FAIL : ZvS_OK;
  }

  std::vector<std::int32_t> Steps;
  std::vector<double> Shares;
  std::vector<std::string> Texts;
  std::int32_t FailAt = 0;

private:
  ~TSink() override { *FDestroyed = true; }
  bool* FDestroyed;
};

TEST_F(CallingConvention, LibraryCallsFrameworkObjects) {
  const auto visit = reinterpret_cast<TVisit>(LibraryEntries[1]);
  bool destroyed = false;
  auto sink = TComPtr<TSink>(new TSink(&destroyed));

  ASSERT_EQ(visit(static_cast<TInterfacedObject*>(sink.Get()), 3), ZvS_OK);
  EXPECT_EQ(sink->Steps, (std::vector<std::int32_t>{1, 2, 3}));
  ASSERT_EQ(sink->Shares.size(), 3u);
  EXPECT_DOUBLE_EQ(sink->Shares[0], 1.0);
  EXPECT_DOUBLE_EQ(sink->Shares[1], 0.5);
  EXPECT_DOUBLE_EQ(sink->Shares[2], 1.0 / 3);
  EXPECT_EQ(sink->Texts, (std::vector<std::string>{"krok 1", "krok 2", "krok 3"}));
  EXPECT_EQ(sink->RefCount(), 1u); // the library let go of what it took

  sink->FailAt = 2;
  sink->Steps.clear();
  EXPECT_EQ(visit(static_cast<TInterfacedObject*>(sink.Get()), 3), ZvE_FAIL);
  EXPECT_EQ(sink->Steps, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(sink->RefCount(), 1u);

  sink.Reset();
  EXPECT_TRUE(destroyed);
}

} // namespace
} // namespace zv
