// The lock files of the storage library, one per store and process: a
// store's "<store file>.lck", opened once and kept open while the library
// is loaded, with its name table (StgLockTable.h) as far as this process
// has read it. Windows only.
//
// A lock is an exclusive byte-range lock (LockFileEx, without waiting) on
// the byte of its exact folded name; the system drops it when the file's
// handle closes, so a lock also ends with its process. Within the process
// a second take of a held name fails without asking the system. Once a
// name's byte is known, taking its lock is one system call. Safe for use
// from several threads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "StgLockTable.h"

namespace zvstg {

class TStgLockFile {
public:
  // The lock file of the store at storePath (a full path), opened at its
  // first use in the process. Raises EStgError CantOpen.
  static std::shared_ptr<TStgLockFile> Of(const std::wstring& storePath);
  ~TStgLockFile();
  TStgLockFile(const TStgLockFile&) = delete;
  TStgLockFile& operator=(const TStgLockFile&) = delete;

  // Takes the lock of a folded name; false when someone (this process
  // included) holds it. slot is the name's byte either way.
  bool Lock(const std::string& fold, std::uint32_t& slot);
  // The slot of a folded name this process has met; false otherwise.
  bool Find(const std::string& fold, std::uint32_t& slot);
  // Gives back a lock taken by Lock.
  void Unlock(std::uint32_t slot);

private:
  explicit TStgLockFile(HANDLE file) : FFile(file) {}
  std::uint32_t SlotOf(const std::string& fold); // under FGuard
  void ReadTable();                              // under the guard byte

  std::mutex FGuard;
  HANDLE FFile;
  TStgLockTable FTable;
  std::set<std::uint32_t> FHeld; // slots this process holds
};

} // namespace zvstg
