// The storage library's lock files; see StgLockFile_win.h.
#include "StgLockFile_win.h"

#include <algorithm>
#include <map>
#include <vector>

#include "StgConfig_win.h"
#include "StgStore.h"

namespace zvstg {

namespace {

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Holds the table's guard byte: the one lock that waits, held only while
// the table is read or appended to.
class TTableGuard {
public:
  explicit TTableGuard(HANDLE file) : FFile(file) {
    OVERLAPPED o = At(KStgLockGuard);
    if (!LockFileEx(FFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o))
      throw EStgError(EStgError::IO,
                      "The lock file's table cannot be locked (system error " + std::to_string(GetLastError()) + ")");
  }
  ~TTableGuard() {
    OVERLAPPED o = At(KStgLockGuard);
    UnlockFileEx(FFile, 0, 1, 0, &o);
  }
  TTableGuard(const TTableGuard&) = delete;
  TTableGuard& operator=(const TTableGuard&) = delete;

private:
  HANDLE FFile;
};

[[noreturn]] void IoFailure(const char* what) {
  throw EStgError(EStgError::IO, std::string("The lock file's table cannot be ") + what + " (system error " +
                                     std::to_string(GetLastError()) + ")");
}

// The lock files of the process by folded path; they stay open while the
// library is loaded, so that a lock object need not open its file again.
std::mutex GFilesGuard;
std::map<std::string, std::shared_ptr<TStgLockFile>>& Files() {
  static std::map<std::string, std::shared_ptr<TStgLockFile>> files;
  return files;
}

} // namespace

std::shared_ptr<TStgLockFile> TStgLockFile::Of(const std::wstring& storePath) {
  const std::wstring path = storePath + L".lck";
  const std::string key = StgFold(Utf8FromWide(path));
  const std::lock_guard<std::mutex> lock(GFilesGuard);
  auto& files = Files();
  if (const auto it = files.find(key); it != files.end()) return it->second;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw EStgError(EStgError::CantOpen, "The lock file " + Utf8FromWide(path) + " cannot be opened (system error " +
                                             std::to_string(GetLastError()) + ")");
  std::shared_ptr<TStgLockFile> file(new TStgLockFile(h));
  files.emplace(key, file);
  return file;
}

TStgLockFile::~TStgLockFile() { CloseHandle(FFile); }

void TStgLockFile::ReadTable() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(FFile, &size)) IoFailure("read");
  const std::uint64_t end = static_cast<std::uint64_t>(size.QuadPart);
  if (end <= FTable.End()) return;
  const std::uint64_t rest = end - FTable.End();
  // The table holds names the process's locks have used; a file beyond
  // this is not a lock file of ours, and is read no further.
  if (rest > (std::uint64_t(1) << 30)) throw EStgError(EStgError::IO, "The lock file is too large");
  std::string bytes(static_cast<std::size_t>(rest), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    OVERLAPPED o = At(FTable.End() + got);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
    if (!ReadFile(FFile, bytes.data() + got, want, &n, &o)) IoFailure("read");
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  FTable.Parse(bytes);
}

std::uint32_t TStgLockFile::SlotOf(const std::string& fold) {
  std::uint32_t slot = 0;
  if (FTable.Find(fold, slot)) return slot;
  const std::string record = TStgLockTable::Record(fold);
  const TTableGuard guard(FFile);
  ReadTable(); // another process may have added it meanwhile
  if (FTable.Find(fold, slot)) return slot;
  OVERLAPPED o = At(FTable.End());
  DWORD n = 0;
  if (!WriteFile(FFile, record.data(), static_cast<DWORD>(record.size()), &n, &o) || n != record.size())
    IoFailure("written");
  return FTable.Appended(fold, record.size());
}

bool TStgLockFile::Lock(const std::string& fold, std::uint32_t& slot) {
  const std::lock_guard<std::mutex> lock(FGuard);
  slot = SlotOf(fold);
  if (FHeld.count(slot)) return false;
  OVERLAPPED o = At(KStgLockSlotBase + slot);
  if (LockFileEx(FFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    FHeld.insert(slot);
    return true;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
  throw EStgError(EStgError::IO, "The lock could not be taken (system error " + std::to_string(err) + ")");
}

bool TStgLockFile::Find(const std::string& fold, std::uint32_t& slot) {
  const std::lock_guard<std::mutex> lock(FGuard);
  return FTable.Find(fold, slot);
}

void TStgLockFile::Unlock(std::uint32_t slot) {
  const std::lock_guard<std::mutex> lock(FGuard);
  if (!FHeld.erase(slot)) return;
  OVERLAPPED o = At(KStgLockSlotBase + slot);
  UnlockFileEx(FFile, 0, 1, 0, &o);
}

} // namespace zvstg
