// The storage and lock objects of ZvStg10.dll; see StgObjects_win.h and
// repository/iZarvikBase.h for the contract of each operation.
//
// The storage object keeps its root code and current key itself; the store
// connection stays open across Close/Open by a pool as long as the file is
// the same. Failures return a result code and set the thread's error
// information to the text of the failure.
//
// Locks: each lock name has a byte of its own in "<store file>.lck" (see
// StgLockFile_win.h); a lock object keeps the lock file it was bound to and
// the locks it holds, and gives them back when it goes. The system releases
// a lock when its process ends, also when it is killed; a second take, also
// from this process, fails.
#include "StgObjects_win.h"

#include <oleauto.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StgConfig_win.h"
#include "StgLockFile_win.h"
#include "StgStore.h"
#include "StgVariant_win.h"

namespace zvstg {

// Counts the storage and lock objects alive: each constructor raises it and each destructor lowers
// it.
std::atomic<long> LiveObjects{0};

namespace {

using zv::HResult;
using zv::TGUID;

// Sets the thread's error information and returns hr.
HResult Fail(HResult hr, const std::string& text) {
  // If the error object cannot be created, hr is still returned, only without a description.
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

// Invalid becomes E_INVALIDARG; every code not named here, IO included, becomes ZvSTG_E_IO.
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
    // Clearing first stops a description left by an earlier call from being reported with this
    // call's result.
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

  // Both interfaces answer with the same pointer, and every success adds a reference.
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
  // The count after decrementing is returned, so a caller that sees 0 must not touch the object
  // again.
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  // The caller owns the new BSTR; any earlier content of *Name is overwritten without being freed.
  HResult ZV_STDCALL GetFileName(BSTR* Name) override {
    return Guard([&]() -> HResult {
      if (!Name) return E_POINTER;
      const std::wstring w = WideFromUtf8(FStore.FileName());
      *Name = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
      return S_OK;
    });
  }
  // Moving to another root resets the position, so later relative keys start at the top of that
  // root.
  HResult ZV_STDCALL SetRootKey(std::uint8_t RootKey) override {
    FRoot = RootKey;
    FCurrent = "\\";
    return S_OK;
  }
  // Only the root and position are reset; FStore stays open, so a later Open of the same resolved
  // file skips reconnecting.
  HResult ZV_STDCALL Close() override {
    FRoot = 0;
    FCurrent = "\\";
    return S_OK;
  }
  // The last three arguments are ignored. The name is resolved by StgResolveFile, with null
  // meaning the configured file.
  HResult ZV_STDCALL Open(BSTR FileName, VARIANT_BOOL, BSTR, BSTR) override {
    return Guard([&]() -> HResult {
      const std::string file =
          Utf8FromWide(StgResolveFile(FileName ? std::wstring_view(FileName, SysStringLen(FileName)) : L""));
      // Reconnects only when the resolved UTF-8 path differs from the open one; the position is
      // reset either way.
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
      // A failed open (also one that raises) leaves the storage at the root,
      // where a repository that lost track of its position expects it.
      FCurrent = "\\";
      const bool ok = FStore.OpenKey(FRoot, path, CanCreate != VARIANT_FALSE);
      if (ok) FCurrent = path;
      *Result = VBool(ok);
      return S_OK;
    });
  }
  // Key is joined onto the current key, as in every operation that takes one.
  HResult ZV_STDCALL DeleteKey(BSTR Key, VARIANT_BOOL* Result) override {
    return Guard([&]() -> HResult {
      if (!Result) return E_POINTER;
      *Result = VARIANT_FALSE;
      RequireOpen();
      const std::string path = StgJoinPath(FCurrent, Utf8FromBstr(Key));
      const bool ok = FStore.DeleteKey(FRoot, path);
      // Compares folded forms: deleting "\A" while at "\a\b" sends the position to the root. The
      // added backslash keeps "\AB" from counting as lying under "\A".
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
      // Cleared first, so a missing key leaves Value VT_EMPTY while the call still returns S_OK.
      // The read is at the current key and never creates.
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
      // Names arrives as one BSTR split by StgSplitNames. When the store reports failure, Values
      // is untouched and Result stays false with S_OK.
      if (!FStore.ReadValues(FRoot, path, CanCreate != VARIANT_FALSE, StgSplitNames(Utf8FromBstr(Names)), slots))
        return S_OK;
      // The array is built in a local first, so the caller's Values is cleared and replaced only
      // once the new array exists.
      VARIANT out;
      VariantInit(&out);
      ArrayFromSlots(slots, out);
      VariantClear(Values);
      *Values = out;
      // The position moves only after a successful read, and only when asked.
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
      // The conversion comes before the store is touched, so anything it raises leaves the store
      // unwritten.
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
  // Shared by GetKeyNames and GetValueNames. A missing key leaves Names cleared, with S_OK.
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

  // Starts at 0; NewStorage and NewLocks add the first reference.
  std::atomic<std::uint32_t> FRefs{0};
  TStgStore FStore;
  std::uint8_t FRoot = 0;
  // The position that Key arguments are joined onto; it is "\" after Open, Close and SetRootKey.
  std::string FCurrent = "\\";
};

// ---- the lock object -----------------------------------------------------------

class TLocks final : public zv::IZvComLocks {
public:
  TLocks() { ++LiveObjects; }
  ~TLocks() {
    // Gives back every lock this object still holds. FFile is set whenever FHeld has entries,
    // because Lock binds before it inserts.
    for (const auto slot : FHeld) FFile->Unlock(slot);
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
      // A Lock with no earlier Open binds to the configured store file.
      if (!FFile) Bind(L"");
      std::uint32_t slot = 0;
      // Fails when anyone holds the folded name, this same object included.
      if (FFile->Lock(StgFold(Utf8FromBstr(Name)), slot)) {
        FHeld.insert(slot);
        *Result = VARIANT_TRUE;
      }
      return S_OK;
    });
  }
  HResult ZV_STDCALL Unlock(BSTR Name) override {
    return Guard([&]() -> HResult {
      std::uint32_t slot = 0;
      // The check against FHeld keeps this object from releasing a lock that another lock object
      // in the process took on the same shared file. Names it does not hold are ignored.
      if (FFile && FFile->Find(StgFold(Utf8FromBstr(Name)), slot) && FHeld.erase(slot)) FFile->Unlock(slot);
      return S_OK;
    });
  }
  // Rebinding is refused while locks are held, and a null name means the configured file.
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
    // Of hands out one shared lock file per store in the process, so lock objects of the same
    // store contend with each other too.
    FFile = TStgLockFile::Of(StgResolveFile(fileName));
  }

  std::atomic<std::uint32_t> FRefs{0};
  std::shared_ptr<TStgLockFile> FFile;
  std::set<std::uint32_t> FHeld;
};

} // namespace

// Returned with one reference, which the caller owns.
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
