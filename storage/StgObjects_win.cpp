// The storage and lock objects of ZvStg10.dll; see StgObjects_win.h and
// repository/iZarvikBase.h for the contract of each operation.
//
// The storage object keeps its root code and current key itself; the store
// connection stays open across Close/Open by a pool as long as the file is
// the same. Failures return a result code and set the thread's error
// information to the text of the failure.
//
// Locks: each lock name maps to one byte of "<store file>.lck" (a 62-bit
// hash of its folded name as the offset), taken with LockFileEx without
// waiting. The system releases such a lock when its holder's handle closes,
// also when the process is killed; a second take, also from this process,
// fails.
#include "StgObjects_win.h"

#include <oleauto.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StgConfig_win.h"
#include "StgStore.h"
#include "StgVariant_win.h"

namespace zvstg {

std::atomic<long> LiveObjects{0};

namespace {

using zv::HResult;
using zv::TGUID;

// Sets the thread's error information and returns hr.
HResult Fail(HResult hr, const std::string& text) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    const std::wstring wide = WideFromUtf8(text);
    create->SetDescription(const_cast<LPOLESTR>(wide.c_str()));
    create->SetSource(const_cast<LPOLESTR>(L"ZvStg10"));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return hr;
}

HResult FromStgError(const EStgError& e) {
  switch (e.Code) {
  case EStgError::NotStore: return Fail(zv::ZvSTG_E_NOTSTORE, e.what());
  case EStgError::CantOpen: return Fail(zv::ZvSTG_E_CANTOPEN, e.what());
  case EStgError::Invalid: return Fail(E_INVALIDARG, e.what());
  case EStgError::NotOpen: return Fail(zv::ZvSTG_E_NOTOPEN, e.what());
  default: return Fail(zv::ZvSTG_E_IO, e.what());
  }
}

// Runs body, turning every exception into a result code.
template <class F>
HResult Guard(F&& body) {
  try {
    SetErrorInfo(0, nullptr);
    return body();
  } catch (const EStgError& e) {
    return FromStgError(e);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "Out of memory");
  } catch (const std::exception& e) {
    return Fail(E_FAIL, e.what());
  }
}


// ---- the storage object -----------------------------------------------------------

class TStorage final : public zv::IZvComStorage {
public:
  TStorage() { ++LiveObjects; }
  ~TStorage() { --LiveObjects; }

  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (iid == zv::IID_IUnknown || iid == zv::IID_IZvComStorage) {
      *obj = static_cast<zv::IZvComStorage*>(this);
    } else {
      *obj = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefs; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  HResult ZV_STDCALL GetFileName(BSTR* Name) override {
    return Guard([&]() -> HResult {
      if (!Name) return E_POINTER;
      const std::wstring w = WideFromUtf8(FStore.FileName());
      *Name = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
      return S_OK;
    });
  }
  HResult ZV_STDCALL SetRootKey(std::uint8_t RootKey) override {
    FRoot = RootKey;
    FCurrent = "\\";
    return S_OK;
  }
  HResult ZV_STDCALL Close() override {
    FRoot = 0;
    FCurrent = "\\";
    return S_OK;
  }
  HResult ZV_STDCALL Open(BSTR FileName, VARIANT_BOOL, BSTR, BSTR) override {
    return Guard([&]() -> HResult {
      const std::string file =
          Utf8FromWide(StgResolveFile(FileName ? std::wstring_view(FileName, SysStringLen(FileName)) : L""));
      if (!FStore.IsOpen() || FStore.FileName() != file) FStore.Open(file);
      FRoot = 0;
      FCurrent = "\\";
      return S_OK;
    });
  }
  HResult ZV_STDCALL OpenKey(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      const bool ok = FStore.OpenKey(FRoot, path, CanCreate != VARIANT_FALSE);
      if (ok) FCurrent = path;
      *Result = VBool(ok);
      return S_OK;
    });
  }
  HResult ZV_STDCALL DeleteKey(BSTR Key, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      const bool ok = FStore.DeleteKey(FRoot, path);
      const std::string fold = StgFold(path), current = StgFold(FCurrent);
      if (ok && (current == fold || current.rfind(fold + "\\", 0) == 0)) FCurrent = "\\";
      *Result = VBool(ok);
      return S_OK;
    });
  }
  HResult ZV_STDCALL GetKeyNames(BSTR Key, VARIANT* Names) override {
    return ListNames(Key, Names, /*keys=*/true);
  }
  HResult ZV_STDCALL GetValueNames(BSTR Key, VARIANT* Names) override {
    return ListNames(Key, Names, /*keys=*/false);
  }
  HResult ZV_STDCALL ReadValue(BSTR Name, VARIANT* Value) override {
    return Guard([&]() -> HResult {
      if (!Value) return E_POINTER;
      RequireOpen();
      std::vector<TStgSlot> slots;
      VariantClear(Value);
      if (FStore.ReadValues(FRoot, FCurrent, false, {Utf8FromBstr(Name)}, slots))
        VariantFromSlot(slots[0], *Value);
      return S_OK;
    });
  }
  HResult ZV_STDCALL DeleteValue(BSTR Name, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      *Result = VBool(FStore.DeleteValue(FRoot, FCurrent, Utf8FromBstr(Name)));
      return S_OK;
    });
  }
  HResult ZV_STDCALL ReadValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath, BSTR Names,
                                  VARIANT* Values, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Values || !Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      std::vector<TStgSlot> slots;
      if (!FStore.ReadValues(FRoot, path, CanCreate != VARIANT_FALSE, StgSplitNames(Utf8FromBstr(Names)), slots))
        return S_OK;
      VARIANT out;
      VariantInit(&out);
      ArrayFromSlots(slots, out);
      VariantClear(Values);
      *Values = out;
      if (ChangePath != VARIANT_FALSE) FCurrent = path;
      *Result = VARIANT_TRUE;
      return S_OK;
    });
  }
  HResult ZV_STDCALL WriteValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath, BSTR Names,
                                   const VARIANT* Values, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      const auto names = StgSplitNames(Utf8FromBstr(Names));
      const auto slots = SlotsFromValues(Values, names.size());
      if (!FStore.WriteValues(FRoot, path, CanCreate != VARIANT_FALSE, names, slots)) return S_OK;
      if (ChangePath != VARIANT_FALSE) FCurrent = path;
      *Result = VARIANT_TRUE;
      return S_OK;
    });
  }

private:
  void RequireOpen() const {
    if (!FStore.IsOpen()) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
  }
  HResult ListNames(BSTR Key, VARIANT* Names, bool keys) {
    return Guard([&]() -> HResult {
      if (!Names) return E_POINTER;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      const auto list = keys ? FStore.KeyNames(FRoot, path) : FStore.ValueNames(FRoot, path);
      VariantClear(Names);
      if (list) ArrayFromTexts(*list, *Names);
      return S_OK;
    });
  }

  std::atomic<std::uint32_t> FRefs{0};
  TStgStore FStore;
  std::uint8_t FRoot = 0;
  std::string FCurrent = "\\";
};

// ---- the lock object -----------------------------------------------------------

class TLocks final : public zv::IZvComLocks {
public:
  TLocks() { ++LiveObjects; }
  ~TLocks() {
    for (const auto offset : FHeld) UnlockByte(offset);
    if (FFile != INVALID_HANDLE_VALUE) CloseHandle(FFile);
    --LiveObjects;
  }

  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    if (iid == zv::IID_IUnknown || iid == zv::IID_IZvComLocks) {
      *obj = static_cast<zv::IZvComLocks*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefs; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }

  HResult ZV_STDCALL Lock(BSTR Name, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      if (FFile == INVALID_HANDLE_VALUE) Bind(L"");
      const std::uint64_t offset = OffsetOf(Utf8FromBstr(Name));
      if (FHeld.count(offset)) return S_OK;
      OVERLAPPED o{};
      o.Offset = static_cast<DWORD>(offset);
      o.OffsetHigh = static_cast<DWORD>(offset >> 32);
      if (LockFileEx(FFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        FHeld.insert(offset);
        *Result = VARIANT_TRUE;
        return S_OK;
      }
      const DWORD err = GetLastError();
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return S_OK;
      return Fail(HRESULT_FROM_WIN32(err), "The lock could not be taken (system error " + std::to_string(err) + ")");
    });
  }
  HResult ZV_STDCALL Unlock(BSTR Name) override {
    return Guard([&]() -> HResult {
      const std::uint64_t offset = OffsetOf(Utf8FromBstr(Name));
      if (FHeld.erase(offset)) UnlockByte(offset);
      return S_OK;
    });
  }
  HResult ZV_STDCALL Open(BSTR FileName) override {
    return Guard([&]() -> HResult {
      Bind(FileName ? std::wstring_view(FileName, SysStringLen(FileName)) : L"");
      return S_OK;
    });
  }

private:
  // Only a lock object that holds no lock may change its file.
  void Bind(std::wstring_view fileName) {
    if (!FHeld.empty()) throw EStgError(EStgError::Invalid, "The lock object holds locks on its store");
    const std::wstring path = StgResolveFile(fileName) + L".lck";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw EStgError(EStgError::CantOpen, "The lock file " + Utf8FromWide(path) + " cannot be opened (system error " +
                                               std::to_string(GetLastError()) + ")");
    if (FFile != INVALID_HANDLE_VALUE) CloseHandle(FFile);
    FFile = h;
  }
  static std::uint64_t OffsetOf(const std::string& name) {
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const unsigned char c : StgFold(name)) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return h & 0x3FFFFFFFFFFFFFFFull;
  }
  void UnlockByte(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    UnlockFileEx(FFile, 0, 1, 0, &o);
  }

  std::atomic<std::uint32_t> FRefs{0};
  HANDLE FFile = INVALID_HANDLE_VALUE;
  std::set<std::uint64_t> FHeld;
};

} // namespace

zv::IZvComStorage* NewStorage() {
  auto* s = new TStorage;
  s->AddRef();
  return s;
}

zv::IZvComLocks* NewLocks() {
  auto* l = new TLocks;
  l->AddRef();
  return l;
}

} // namespace zvstg
