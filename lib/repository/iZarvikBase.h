// The storage and lock interfaces of the repository: IZvComStorage and
// IZvComLocks, served by the storage library ZvStg10.dll and used by the
// repository client, the descriptors and zvrepo. Windows only (platform
// VARIANT and BSTR values cross the boundary).
//
// Both are COM-style interfaces with the system's calling convention (stdcall
// on 32-bit Windows). Every operation returns a result code (0 success,
// negative failure); the outcome the caller asks about (a key opened, a lock
// granted) comes back through the last, out argument. On a failure the
// library also sets the thread's error information (GetErrorInfo) to a text
// that says what went wrong, e.g. that a file is not a storage file.
//
// Texts are BSTR (UTF-16); key paths are backslash paths under a root code,
// compared without regard to letter case; a path beginning with "\" is
// absolute within the current root, any other is relative to the current key.
// Name lists: one name, or names each followed by ";" ("A;B;").
// Values: a one-dimensional VARIANT array, lower bound 0, element i for the
// i-th name, of the kinds VT_BSTR, VT_I4, VT_BOOL, VT_R8, VT_CY, VT_DATE and
// VT_ARRAY|VT_UI1; a value that is not stored reads as VT_EMPTY.
//
// The slots of IZvComStorage: the operations the framework calls keep their
// relative order (SetRootKey, Close, Open, OpenKey, ReadValue, ReadValuesEx,
// WriteValuesEx); the further ones the storage library offers for tools sit
// before and between them. Never reorder: outside binaries depend on it.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <cstdint>

#include "objects/iZarvikDO.h" // class and interface ids, ZvSTG_E_* result codes
#include "rtl/Interface.h"

namespace zv {

// The interface ids and the storage library's own result codes are in
// objects/iZarvikDO.h, portable, for the application server too.

// The value-kind names of the storage, in their order. Nothing reads them;
// they name the kinds that the storage keeps (see StgStore.h, TStgKind).
inline constexpr const char* ZvStorageValueKindNames[8] = {
    "Unknown", "Currency", "Binary", "Boolean", "DateTime", "Float", "Integer", "String"};

struct IZvComStorage : IInterface {
  // The full path of the store file that Open chose (empty before Open).
  virtual HResult ZV_STDCALL GetFileName(BSTR* Name) = 0;
  // Selects the root tree; the current key becomes its root "\".
  virtual HResult ZV_STDCALL SetRootKey(std::uint8_t RootKey) = 0;
  // Ends a repository's use of the object; it may be opened again.
  virtual HResult ZV_STDCALL Close() = 0;
  // Opens the store file FileName; an empty FileName opens the configured
  // "StorageFile" (ZARVIK.CFG beside the program, else the per-user
  // registry; "Storage" by default), relative to the program's folder, with
  // the extension ".zvdb" when it has none. The framework's repository hands
  // the full name it resolved once from the object manager's configuration;
  // a proxy to an application server may ignore it (the server keeps its own
  // store). ComputerName and UserName are the caller's identity. Exclusive is
  // accepted and not enforced: the store is shared by design.
  virtual HResult ZV_STDCALL Open(BSTR FileName, VARIANT_BOOL Exclusive, BSTR ComputerName,
                                  BSTR UserName) = 0;
  // Positions the current key at Key; *Result false when the key does not
  // exist and CanCreate is false. A failed open (false, or a failure code)
  // moves the current key to the root "\", so that a relative key given
  // next is taken from the root, as the repository's CurrentPath assumes.
  virtual HResult ZV_STDCALL OpenKey(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL* Result) = 0;
  // Deletes Key with its values and every key below it; *Result false when
  // it did not exist. The root itself cannot be deleted (E_INVALIDARG). The
  // current key moves to the root when it was inside the deleted tree.
  virtual HResult ZV_STDCALL DeleteKey(BSTR Key, VARIANT_BOOL* Result) = 0;
  // The names of the keys directly below Key (a VT_ARRAY|VT_VARIANT of
  // VT_BSTR, in name order, as written); VT_EMPTY when Key does not exist.
  virtual HResult ZV_STDCALL GetKeyNames(BSTR Key, VARIANT* Names) = 0;
  // The names of the values of Key, like GetKeyNames.
  virtual HResult ZV_STDCALL GetValueNames(BSTR Key, VARIANT* Names) = 0;
  // One value of the current key (VT_EMPTY when it is not stored).
  virtual HResult ZV_STDCALL ReadValue(BSTR Name, VARIANT* Value) = 0;
  // Deletes one value of the current key; *Result false when it was absent.
  virtual HResult ZV_STDCALL DeleteValue(BSTR Name, VARIANT_BOOL* Result) = 0;
  // Reads the listed values of Key into Values (an array, one element per
  // name). *Result false when Key does not exist and CanCreate is false;
  // with *Result true and ChangePath the current key becomes Key.
  virtual HResult ZV_STDCALL ReadValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath,
                                          BSTR Names, VARIANT* Values, VARIANT_BOOL* Result) = 0;
  // Writes the listed values of Key in one transaction: all or none (the
  // descriptors put a key's values and its new "TimeStamp" into one call).
  // A VT_EMPTY element deletes the value; a float or date that is NaN or
  // infinite is refused (E_INVALIDARG), as the store cannot keep it. Values is an array with at least one
  // element per name (a single name may also take a plain value). *Result
  // false when Key does not exist and CanCreate is false.
  virtual HResult ZV_STDCALL WriteValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath,
                                           BSTR Names, const VARIANT* Values,
                                           VARIANT_BOOL* Result) = 0;

protected:
  ~IZvComStorage() = default;
};

struct IZvComLocks : IInterface {
  // Takes the named lock without waiting: *Result true when granted, false
  // when another holder (this or another process, another lock object) has
  // it. Names compare without regard to letter case, and exactly otherwise:
  // two different names never stand in each other's way. A lock ends with
  // Unlock, with the lock object's release, or with its process.
  virtual HResult ZV_STDCALL Lock(BSTR Name, VARIANT_BOOL* Result) = 0;
  // Gives back a lock this object holds; nothing happens for any other.
  virtual HResult ZV_STDCALL Unlock(BSTR Name) = 0;
  // Binds the lock object to the store file FileName (same resolution as
  // IZvComStorage::Open). Without it, the first Lock binds to the
  // configured store. Locks are shared by everyone on the same store.
  virtual HResult ZV_STDCALL Open(BSTR FileName) = 0;

protected:
  ~IZvComLocks() = default;
};

} // namespace zv
