// The client side of the repository: the storage pool, the repository
// (TZvCustomRepository, TZvRepository) over one storage object, and the
// named locks (TZvLocks). Windows only: the storage objects are COM-style
// objects of the storage library (repository/iZarvikBase.h).
//
// Storage pool: up to kStoragePoolSize idle storage objects, first in first
// out, in the object manager's pool list (objects/uObjCreate.h), which exists
// from the manager's start-up to its shut-down; outside that time a pushed
// object is released and a pull yields nothing. Every push and pull holds the
// list's lock for the whole step, so repositories may come and go on several
// threads. A repository or a TZvLocks object is used by one thread at a time.
//
// CurrentPath mirrors the storage's current key: "\" after SetRootKey, the
// key after a successful OpenKey (or value operation with ChangePath), ""
// after a failed OpenKey. OpenKey skips the storage call when Key equals
// CurrentPath exactly (letter case included).
//
// Failures: a storage call that returns a failure code raises
// ZvStorageError with the library's own text, Open included (a store file
// that is not one gives its error at creation, and no repository exists);
// creation errors of ZvNewObject pass out of the constructors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diag/uError.h"
#include "repository/iZarvikBase.h"
#include "rtl/Object.h"
#include "rtl/Variant.h"

// <windows.h> maps GetMessage to GetMessageA; here it is ZvError's.
#ifdef GetMessage
#undef GetMessage
#endif

namespace zv {

inline constexpr int kStoragePoolSize = 20;

// Hands an idle storage object to the pool (nothing kept when the pool list
// does not exist); the oldest entry goes when more than 20 are held.
void ZvPushStorageToBuffer(IZvComStorage* storage);
// Takes the oldest idle storage object from the pool; empty when there is
// none or no pool list exists.
void ZvPullStorageFromBuffer(TComPtr<IZvComStorage>& storage);
// Number of pooled objects (0 without a pool list); for tests and diagnostics.
int ZvStoragePoolCount();

// The full name of the configured store file ("StorageFile" of the object
// manager's settings against the program's folder), worked out once for the
// settings in force. Repositories hand it to the storage object's Open and
// lock objects to theirs, so that the storage library does not look the
// configuration up again on every Open. "" before the settings are read.
std::string ZvRepositoryStoreFile();

// A storage call that failed: "(0) <catalogue text> (OLE=$XXXXXXXX): <the
// storage library's text>".
class ZvStorageError : public ZvError {
public:
  ZvStorageError(std::int32_t oleCode, std::string libraryText);
  std::int32_t OleCode() const noexcept { return FOleCode; }
  std::string GetMessage() const override;

private:
  std::int32_t FOleCode;
  std::string FLibraryText;
};
// Raises ZvStorageError for a failure code, taking the thread's error
// information that the library left.
void ZvStorageCheck(HResult code);

class TZvCustomRepository : public TObject {
public:
  // Builds a repository of class T and binds its storage object to the
  // current user (GetStorage, then Open with GetStorageFileName,
  // GetExclusive, the computer's and the user's names). The virtual hooks
  // of T are in force, as with a virtual constructor.
  template <class T>
  static std::unique_ptr<T> Create() {
    std::unique_ptr<T> r(new T());
    r->AfterConstruction();
    return r;
  }
  // Closes the storage object and pools it (when it came from GetStorage).
  ~TZvCustomRepository() override;
  TZvCustomRepository(const TZvCustomRepository&) = delete;
  TZvCustomRepository& operator=(const TZvCustomRepository&) = delete;

  // Supplies the storage object: the oldest pooled one, else a new one from
  // ZvNewObject; sets Pooled.
  virtual void GetStorage(TComPtr<IZvComStorage>& storage);
  // The store file handed to Open: ZvRepositoryStoreFile() here.
  virtual void GetStorageFileName(std::string& name);
  virtual bool GetExclusive();

  void SetRootKey(std::uint8_t rootKey);
  bool OpenKey(std::string_view key, bool canCreate);
  // One value of the current key as text ("" for an empty or null value).
  std::string ReadString(std::string_view name);
  // Values: a variant array, element i for the i-th of Names ("A;B;").
  bool ReadValuesEx(std::string_view key, bool canCreate, bool changePath, std::string_view names,
                    Variant& values);
  bool WriteValuesEx(std::string_view key, bool canCreate, bool changePath, std::string_view names,
                     const Variant& values);

  IZvComStorage* Storage() const { return FStorage.Get(); }
  bool Pooled() const { return FPooled; }
  std::uint8_t RootKey() const { return FRootKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }

protected:
  TZvCustomRepository() = default;
  void AfterConstruction();

private:
  void ChangePath(std::string_view key);

  TComPtr<IZvComStorage> FStorage;
  bool FPooled = false;
  std::uint8_t FRootKey = 0;
  std::string FCurrentPath;
};

// The repository that descriptors and the master-path look-up create.
class TZvRepository : public TZvCustomRepository {
public:
  static std::unique_ptr<TZvRepository> Create() { return TZvCustomRepository::Create<TZvRepository>(); }

protected:
  friend class TZvCustomRepository;
  TZvRepository() = default;
};

// Named locks of one group: the lock name is the group number with at least
// five digits ("00001") followed by Name. Lock does not wait. The lock
// object is bound to ZvRepositoryStoreFile() at the first Lock.
class TZvLocks : public TObject {
public:
  explicit TZvLocks(std::int32_t group);
  bool Lock(std::string_view name);
  void Unlock(std::string_view name);
  const std::string& Prefix() const { return FPrefix; }

private:
  TComPtr<IZvComLocks> FLocks;
  std::string FPrefix;
  bool FBound = false;
};

} // namespace zv
