// The base interface of every COM-style interface of the system, and a
// reference-holding pointer for it.
//
// IInterface has the layout and calling convention of the platform's
// IUnknown (three slots: QueryInterface, AddRef, Release; stdcall on 32-bit
// Windows), so interfaces derived from it can be handed to and taken from
// outside libraries. Its id is IID_IUnknown.
//
// TComPtr<T> holds one reference: it releases it when it lets go, AddRefs
// when copied, and Attach takes over a reference the caller already owns.
// HResult is the 32-bit COM-style result code (0 success, negative failure);
// the constants carry a Zv prefix so that they never meet the platform's macros.
// TInterfacedObject is a thread-safe reference-counted base for the
// framework's own implementations; it deletes itself at count zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>

#include "rtl/Guid.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ZV_STDCALL __attribute__((stdcall))
#else
#define ZV_STDCALL
#endif

namespace zv {

using HResult = std::int32_t;
inline constexpr HResult ZvS_OK = 0;
inline constexpr HResult ZvE_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult ZvE_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult ZvE_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult ZvE_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);

inline constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IInterface {
  virtual HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual std::uint32_t ZV_STDCALL AddRef() = 0;
  virtual std::uint32_t ZV_STDCALL Release() = 0;

protected:
  ~IInterface() = default;
};

template <class T>
class TComPtr {
public:
  TComPtr() = default;
  // Implicit on purpose: holding a raw interface adds a reference.
  TComPtr(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.FPtr) {}
  TComPtr(TComPtr&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
  ~TComPtr() { Reset(); }
  TComPtr& operator=(TComPtr o) noexcept {
    T* t = FPtr;
    FPtr = o.FPtr;
    o.FPtr = t;
    return *this;
  }

  // Takes over a reference that the caller owns (no AddRef).
  static TComPtr Attach(T* p) {
    TComPtr r;
    r.FPtr = p;
    return r;
  }
  void Reset() {
    if (FPtr) {
      T* p = FPtr;
      FPtr = nullptr;
      p->Release();
    }
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }

private:
  T* FPtr = nullptr;
};

// Reference counting and the interface query of a framework object that
// implements Interfaces... (each derived from IInterface): the query answers
// IUnknown through the first of them and any other id through
// FindInterface, which a class that offers more overrides. The object
// deletes itself when its last reference goes.
template <class... Interfaces>
class TComObject : public Interfaces... {
  using TFirst = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return ZvE_POINTER;
    *obj = iid == IID_IUnknown ? static_cast<IInterface*>(static_cast<TFirst*>(this))
                               : FindInterface(iid);
    if (!*obj) return ZvE_NOINTERFACE;
    AddRef();
    return ZvS_OK;
  }
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefCount; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
  }
  std::uint32_t RefCount() const { return FRefCount; }

protected:
  virtual ~TComObject() = default;
  // The object as the interface Iid (a pointer of that interface's type),
  // or nullptr when it does not offer it.
  virtual void* FindInterface(const TGUID& iid) {
    (void)iid;
    return nullptr;
  }

private:
  std::atomic<std::uint32_t> FRefCount{0};
};

// A framework object that offers IUnknown only.
class TInterfacedObject : public TComObject<IInterface> {};

} // namespace zv
