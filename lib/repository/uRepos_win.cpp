// The repository client: storage pool, repository and named locks. See
// uRepos.h.
#include "repository/uRepos.h"

#include <oleauto.h>

#include <cstdio>
#include <mutex>

#include "host/Paths.h"
#include "host/Processes.h"
#include "host/uFunc.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "rtl/ErrorInfo.h"
#include "rtl/Lists.h"
#include "rtl/VariantOle.h"
#include "rtl/WideText.h"

namespace zv {

namespace {

BSTR NewBStr(std::string_view text) {
  const std::wstring w = WideFromCP1250(text);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// A BSTR argument for one call.
class TArg {
public:
  explicit TArg(std::string_view text) : F(NewBStr(text)) {}
  BSTR Get() const { return F.Get(); }

private:
  TBStr F;
};

VARIANT_BOOL OleBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// The caller's identity that every repository hands to Open: the names
// cannot change while the process runs, and asking the system costs more
// than the rest of opening a pooled storage object.
struct TIdentity {
  std::string Computer = ZvGetComputerName();
  std::string User = ZvGetUserName();
};
const TIdentity& Identity() {
  static const TIdentity identity;
  return identity;
}

} // namespace

std::string ZvRepositoryStoreFile() {
  // Resolved once for the settings in force; tests replace the settings, so
  // the cache is keyed by what it was made from.
  static std::mutex guard;
  static std::string file, dir, fullName;
  const TZvManagerSettings& settings = ZvManagerSettings();
  const std::lock_guard<std::mutex> lock(guard);
  if (fullName.empty() || file != settings.StorageFile || dir != settings.ProgramDir) {
    file = settings.StorageFile;
    dir = settings.ProgramDir;
    fullName = ZvIsBlank(file) ? std::string() : ZvStorageFileFullName(file, dir);
  }
  return fullName;
}

// ---- errors -------------------------------------------------------------------

ZvStorageError::ZvStorageError(std::int32_t oleCode, std::string libraryText)
    : ZvError(DeferBuild{}, 0), FOleCode(oleCode), FLibraryText(std::move(libraryText)) {
  Build(2, nullptr);
}

std::string ZvStorageError::GetMessage() const {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(FOleCode)));
  std::string text = ZvError::GetMessage() + " (OLE=$" + hex + ")";
  if (!FLibraryText.empty()) text += ": " + FLibraryText;
  return text;
}

void ZvStorageCheck(HResult code) {
  if (code < 0) {
    const std::optional<TZvErrorInfo> info = ZvTakeErrorInfo();
    throw ZvStorageError(code, info ? info->Description : std::string());
  }
}

// ---- pool ----------------------------------------------------------------------

void ZvPushStorageToBuffer(IZvComStorage* storage) {
  TInterfaceList* pool = ZvStoragePool();
  if (!pool || !storage) return;
  pool->LockList();
  try {
    pool->Add(storage);
    // The oldest entry goes; its reference is released with it.
    if (pool->Count() > kStoragePoolSize) pool->Delete(0);
  } catch (...) {
    pool->UnlockList();
    throw;
  }
  pool->UnlockList();
}

void ZvPullStorageFromBuffer(TComPtr<IZvComStorage>& storage) {
  storage.Reset();
  TInterfaceList* pool = ZvStoragePool();
  if (!pool) return;
  pool->LockList();
  try {
    if (pool->Count() > 0) {
      // Only storage objects are ever pushed.
      storage = static_cast<IZvComStorage*>(pool->Items(0).Get());
      pool->Delete(0);
    }
  } catch (...) {
    pool->UnlockList();
    throw;
  }
  pool->UnlockList();
}

int ZvStoragePoolCount() {
  TInterfaceList* pool = ZvStoragePool();
  return pool ? pool->Count() : 0;
}

// ---- repository --------------------------------------------------------------

void TZvCustomRepository::AfterConstruction() {
  GetStorage(FStorage);
  if (!FStorage) return;
  std::string fileName;
  GetStorageFileName(fileName);
  const TArg file(fileName), computer(Identity().Computer), user(Identity().User);
  // A store that cannot be opened (missing folder, not a storage file,
  // damaged) is reported here with the library's own text, rather than as
  // "not open" by the first call that needs it.
  ZvStorageCheck(FStorage->Open(file.Get(), OleBool(GetExclusive()), computer.Get(), user.Get()));
}

TZvCustomRepository::~TZvCustomRepository() {
  if (FStorage) {
    FStorage->Close();
    if (FPooled) ZvPushStorageToBuffer(FStorage.Get());
  }
}

void TZvCustomRepository::GetStorage(TComPtr<IZvComStorage>& storage) {
  ZvPullStorageFromBuffer(storage);
  if (!storage) storage = ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage);
  FPooled = true;
}

void TZvCustomRepository::GetStorageFileName(std::string& name) { name = ZvRepositoryStoreFile(); }

bool TZvCustomRepository::GetExclusive() { return false; }

void TZvCustomRepository::SetRootKey(std::uint8_t rootKey) {
  ZvStorageCheck(FStorage->SetRootKey(rootKey));
  FRootKey = rootKey;
  FCurrentPath = "\\";
}

void TZvCustomRepository::ChangePath(std::string_view key) {
  if (!key.empty() && key.front() == '\\')
    FCurrentPath = std::string(key);
  else
    FCurrentPath = ZvAddSlash(FCurrentPath) + std::string(key);
}

bool TZvCustomRepository::OpenKey(std::string_view key, bool canCreate) {
  if (key == FCurrentPath) return true;
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TArg k(key);
  const HResult r = FStorage->OpenKey(k.Get(), OleBool(canCreate), &ok);
  if (r < 0) FCurrentPath.clear(); // the position is uncertain
  ZvStorageCheck(r);
  if (ok != VARIANT_FALSE)
    ChangePath(key);
  else
    FCurrentPath.clear();
  return ok != VARIANT_FALSE;
}

std::string TZvCustomRepository::ReadString(std::string_view name) {
  TOleVariant value;
  const TArg n(name);
  ZvStorageCheck(FStorage->ReadValue(n.Get(), &value.Get()));
  const Variant v = VariantFromOle(value.Get());
  if (v.IsEmpty() || v.IsNull()) return {};
  return v.AsString();
}

bool TZvCustomRepository::ReadValuesEx(std::string_view key, bool canCreate, bool changePath,
                                       std::string_view names, Variant& values) {
  TOleVariant ole;
  VariantToOle(values, ole.Get());
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TArg k(key), n(names);
  ZvStorageCheck(FStorage->ReadValuesEx(k.Get(), OleBool(canCreate), OleBool(changePath), n.Get(),
                                        &ole.Get(), &ok));
  values = VariantFromOle(ole.Get());
  if (ok != VARIANT_FALSE && changePath) ChangePath(key);
  return ok != VARIANT_FALSE;
}

bool TZvCustomRepository::WriteValuesEx(std::string_view key, bool canCreate, bool changePath,
                                        std::string_view names, const Variant& values) {
  // The storage gets the repository's own copy of the values.
  TOleVariant ole;
  VariantToOle(values, ole.Get());
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TArg k(key), n(names);
  ZvStorageCheck(FStorage->WriteValuesEx(k.Get(), OleBool(canCreate), OleBool(changePath), n.Get(),
                                         &ole.Get(), &ok));
  if (ok != VARIANT_FALSE && changePath) ChangePath(key);
  return ok != VARIANT_FALSE;
}

// ---- locks ---------------------------------------------------------------------

TZvLocks::TZvLocks(std::int32_t group)
    : FLocks(ZvNewObject<IZvComLocks>(CLSID_ZvComLocks, IID_IZvComLocks)) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%.5d", static_cast<int>(group));
  FPrefix = prefix;
}

bool TZvLocks::Lock(std::string_view name) {
  if (!FBound) {
    // The locks of the store the repositories use, named as they name it;
    // bound at the first lock, as most descriptors only read.
    const TArg file(ZvRepositoryStoreFile());
    ZvStorageCheck(FLocks->Open(file.Get()));
    FBound = true;
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TArg n(FPrefix + std::string(name));
  ZvStorageCheck(FLocks->Lock(n.Get(), &ok));
  return ok != VARIANT_FALSE;
}

void TZvLocks::Unlock(std::string_view name) {
  const TArg n(FPrefix + std::string(name));
  ZvStorageCheck(FLocks->Unlock(n.Get()));
}

} // namespace zv
