// A fixture for the repository client and the descriptors: the object
// manager started as the storage's own provider with the storage library
// that lies beside the tests, a store file of the test's own (the object
// manager's "StorageFile" and the per-user setting, which the library reads
// for an empty name, both point at it), the
// repository classes registered, and a catalogue with the texts of the
// errors the repository raises. Test processes that use the store setting
// run one at a time (a named mutex), since the setting is one per user.
//
// TCountingStorage wraps a real storage object and records every call the
// repository makes (name and, for the key operations, the key and names), so
// tests can see what reached the storage without a mock store. It can also
// cut writes off after a given number, to show what a crash at that point
// leaves in the store.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "diag/ErrorFixture.h"
#include "host/Processes.h"
#include "host/uMixFunc.h"
#include "objects/ObjectsFixture.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "persist/uBaseObjects.h"
#include "persist/uParams.h"
#include "repository/uRepObj.h"
#include "repository/uRepos.h"
#include "rtl/VariantOle.h"
#include "rtl/WideText.h"
#include "support/ScratchFolder.h"

namespace zv::test {

class TCountingStorage final : public IZvComStorage {
public:
  explicit TCountingStorage(TComPtr<IZvComStorage> inner) : FInner(std::move(inner)) {
    Live().insert(this);
  }
  // The wrappers alive now.
  static std::set<const IZvComStorage*>& Live() {
    static std::set<const IZvComStorage*> live;
    return live;
  }
  static TComPtr<IZvComStorage> Wrap(TComPtr<IZvComStorage> inner) {
    return TComPtr<IZvComStorage>::Attach(new TCountingStorage(std::move(inner)));
  }
  static TCountingStorage* Of(IZvComStorage* s) {
    return Live().count(s) ? static_cast<TCountingStorage*>(s) : nullptr;
  }

  int Count(const std::string& op) const {
    const auto it = FCalls.find(op);
    return it == FCalls.end() ? 0 : it->second;
  }
  // "OpenKey \A", "WriteValuesEx \A A;A;", ... in call order.
  std::vector<std::string> Log;
  std::string LastUser;
  std::string LastFile;
  // When 0 or more: the number of WriteValuesEx calls still passed on; the
  // ones after fail (E_FAIL) without reaching the store, as if the writing
  // process had died after the last one that got through.
  int WritesAllowed = -1;

  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (iid == IID_IUnknown || iid == IID_IZvComStorage) {
      *obj = static_cast<IZvComStorage*>(this);
      AddRef();
      return ZvS_OK;
    }
    *obj = nullptr;
    return ZvE_NOINTERFACE;
  }
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefs; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  HResult ZV_STDCALL GetFileName(BSTR* name) override { return Call("GetFileName", FInner->GetFileName(name)); }
  HResult ZV_STDCALL SetRootKey(std::uint8_t root) override { return Call("SetRootKey", FInner->SetRootKey(root)); }
  HResult ZV_STDCALL Close() override { return Call("Close", FInner->Close()); }
  HResult ZV_STDCALL Open(BSTR file, VARIANT_BOOL excl, BSTR computer, BSTR user) override {
    LastUser = Text(user);
    LastFile = Text(file);
    return Call("Open", FInner->Open(file, excl, computer, user));
  }
  HResult ZV_STDCALL OpenKey(BSTR key, VARIANT_BOOL create, VARIANT_BOOL* r) override {
    return Call("OpenKey", FInner->OpenKey(key, create, r), Text(key));
  }
  HResult ZV_STDCALL DeleteKey(BSTR key, VARIANT_BOOL* r) override { return Call("DeleteKey", FInner->DeleteKey(key, r)); }
  HResult ZV_STDCALL GetKeyNames(BSTR key, VARIANT* n) override { return Call("GetKeyNames", FInner->GetKeyNames(key, n)); }
  HResult ZV_STDCALL GetValueNames(BSTR key, VARIANT* n) override {
    return Call("GetValueNames", FInner->GetValueNames(key, n));
  }
  HResult ZV_STDCALL ReadValue(BSTR name, VARIANT* v) override { return Call("ReadValue", FInner->ReadValue(name, v)); }
  HResult ZV_STDCALL DeleteValue(BSTR name, VARIANT_BOOL* r) override {
    return Call("DeleteValue", FInner->DeleteValue(name, r));
  }
  HResult ZV_STDCALL ReadValuesEx(BSTR key, VARIANT_BOOL create, VARIANT_BOOL change, BSTR names, VARIANT* v,
                                  VARIANT_BOOL* r) override {
    return Call("ReadValuesEx", FInner->ReadValuesEx(key, create, change, names, v, r), Text(key) + " " + Text(names));
  }
  HResult ZV_STDCALL WriteValuesEx(BSTR key, VARIANT_BOOL create, VARIANT_BOOL change, BSTR names, const VARIANT* v,
                                   VARIANT_BOOL* r) override {
    if (WritesAllowed == 0) {
      *r = VARIANT_FALSE;
      return Call("WriteValuesEx", ZvE_FAIL, Text(key) + " " + Text(names) + " (cut off)");
    }
    if (WritesAllowed > 0) --WritesAllowed;
    return Call("WriteValuesEx", FInner->WriteValuesEx(key, create, change, names, v, r),
                Text(key) + " " + Text(names));
  }

private:
  ~TCountingStorage() { Live().erase(this); }
  static std::string Text(BSTR s) { return s ? CP1250FromWide(std::wstring_view(s, SysStringLen(s))) : ""; }
  HResult Call(const std::string& op, HResult r, const std::string& args = {}) {
    ++FCalls[op];
    Log.push_back(args.empty() ? op : op + " " + args);
    return r;
  }

  TComPtr<IZvComStorage> FInner;
  std::map<std::string, int> FCalls;
  std::uint32_t FRefs = 1;
};

class RepositoryTest : public ErrorCatalogueTest {
protected:
  void SetUp() override {
    ErrorCatalogueTest::SetUp();
    Catalogue("0:Volání objektu COM skončilo chybou.\n"
              "1751:Uložená data patří objektu jiné třídy.\n"
              "1801:Změnu nelze zahájit.\n"
              "1802:Změnu nelze dokončit.\n"
              "1803:Data mezitím změnil jiný uživatel.\n"
              "1804:Data právě mění jiný uživatel.\n");
    FMutex = CreateMutexW(nullptr, FALSE, L"zvt-repository-store-setting");
    WaitForSingleObject(FMutex, INFINITE);
    FPreviousFile = StoreSetting();
    SetStoreSetting(StorePath());

    FEnv.Program = FFolder / "prog.exe";
    FEnv.Registry["Client\\Local"] = "1";
    // The object manager's "StorageFile", which repositories and lock
    // objects hand to the storage library.
    FEnv.Registry["Server\\StorageFile"] = StorePath();
    ZvObjectsStartup(&FEnv);
    Settings = ZvManagerSettings();
    Settings.IsProvider = true;
    Settings.CheckSingleInstance = false;
    Settings.StorageDLL = BinDir() + "ZvStg10.dll";
    ZvSetManagerSettings(Settings);
    ZvUnRegisterAllPersistentClass();
    ZvRegisterParameterClasses();
    ZvRegisterRepositoryClasses();
  }
  void TearDown() override {
    ZvUnRegisterAllPersistentClass();
    ZvObjectsShutdown();
    if (FPreviousFile)
      SetStoreSetting(*FPreviousFile);
    else
      SetStoreSetting(std::nullopt);
    ReleaseMutex(FMutex);
    CloseHandle(FMutex);
    ErrorCatalogueTest::TearDown();
  }

  static std::string BinDir() {
    const std::string exe = ZvGetDLLName(nullptr);
    return exe.substr(0, exe.find_last_of('\\') + 1);
  }
  std::string StorePath() const { return FStoreDir / "store.zvdb"; }

  // A storage object of its own on the test's store, positioned at root.
  TComPtr<IZvComStorage> RawStorage(std::uint8_t root) {
    auto s = ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage);
    const TBStr file(Bstr(StorePath())), pc(Bstr("PC")), user(Bstr("user"));
    ZvStorageCheck(s->Open(file.Get(), VARIANT_FALSE, pc.Get(), user.Get()));
    ZvStorageCheck(s->SetRootKey(root));
    return s;
  }
  // Writes one value through a storage object of its own.
  void RawWrite(std::uint8_t root, const std::string& key, const std::string& name, const Variant& value) {
    auto s = RawStorage(root);
    TOleVariant v;
    VariantToOle(Variant::VariantArray({value}), v.Get());
    const TBStr k(Bstr(key)), n(Bstr(name));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ZvStorageCheck(s->WriteValuesEx(k.Get(), VARIANT_TRUE, VARIANT_FALSE, n.Get(), &v.Get(), &ok));
    ASSERT_TRUE(ok);
  }
  // One value read through a storage object of its own; empty when the key
  // or the value is missing.
  Variant RawRead(std::uint8_t root, const std::string& key, const std::string& name) {
    auto s = RawStorage(root);
    TOleVariant v;
    const TBStr k(Bstr(key)), n(Bstr(name));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ZvStorageCheck(s->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, n.Get(), &v.Get(), &ok));
    if (!ok) return Variant();
    const Variant values = VariantFromOle(v.Get());
    return values.IsArray() ? values.GetElement(0) : Variant();
  }
  bool RawKeyExists(std::uint8_t root, const std::string& key) {
    auto s = RawStorage(root);
    const TBStr k(Bstr(key));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ZvStorageCheck(s->OpenKey(k.Get(), VARIANT_FALSE, &ok));
    return ok != VARIANT_FALSE;
  }
  // True when a lock object of its own gets the raw lock name now (and
  // gives it back at once).
  bool LockFree(const std::string& rawName) {
    auto locks = ZvNewObject<IZvComLocks>(CLSID_ZvComLocks, IID_IZvComLocks);
    const TBStr file(Bstr(StorePath())), n(Bstr(rawName));
    ZvStorageCheck(locks->Open(file.Get()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ZvStorageCheck(locks->Lock(n.Get(), &ok));
    if (ok) locks->Unlock(n.Get());
    return ok != VARIANT_FALSE;
  }
  // Puts a counting wrapper around a new storage object into the pool, so
  // the next repository takes it.
  TCountingStorage* PoolCountingStorage() {
    auto wrapped = TCountingStorage::Wrap(ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage));
    ZvPushStorageToBuffer(wrapped.Get());
    return TCountingStorage::Of(wrapped.Get());
  }
  bool TraceHas(const std::string& text) const {
    for (const std::string& t : ZvError::GetTraceList()->Items())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  static BSTR Bstr(const std::string& s) {
    const std::wstring w = WideFromCP1250(s);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }

  TZvManagerSettings Settings;
  TFakeManagerEnvironment FEnv;
  ScratchFolder FStoreDir{"repo"};

private:
  static constexpr const wchar_t* kServerKey = L"Software\\ORTEL a.s.\\Repository\\Server";
  static std::optional<std::string> StoreSetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    wchar_t buf[2048];
    DWORD size = sizeof buf, type = 0;
    std::optional<std::string> r;
    if (RegQueryValueExW(key, L"StorageFile", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
      r = CP1250FromWide(std::wstring_view(buf, wcsnlen(buf, size / sizeof(wchar_t))));
    RegCloseKey(key);
    return r;
  }
  static void SetStoreSetting(const std::optional<std::string>& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    if (value) {
      const std::wstring w = WideFromCP1250(*value);
      RegSetValueExW(key, L"StorageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                     static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, L"StorageFile");
    }
    RegCloseKey(key);
  }

  HANDLE FMutex = nullptr;
  std::optional<std::string> FPreviousFile;
};

} // namespace zv::test
