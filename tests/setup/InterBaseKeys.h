// The InterBase registry keys under HKEY_LOCAL_MACHINE, as the tests of the
// presence check and of the launcher set them up and remove them.
//
// Test programs run side by side in one Wine prefix and so share these keys:
// a test that writes them, or creates the launcher window (which reads them),
// holds TInterBaseKeysLock for its whole run.
#pragma once

#include <windows.h>

namespace zv::testing_keys {

inline constexpr const char* kBorlandVersionKey = "SOFTWARE\\Borland\\InterBase\\CurrentVersion";
inline constexpr const char* kCorpVersionKey = "SOFTWARE\\InterBase Corp\\InterBase\\CurrentVersion";

class TInterBaseKeysLock {
public:
  TInterBaseKeysLock() : FMutex(CreateMutexW(nullptr, FALSE, L"ZarvikTests.InterBaseKeys")) {
    if (FMutex) WaitForSingleObject(FMutex, INFINITE); // an abandoned one is ours as well
  }
  ~TInterBaseKeysLock() {
    if (!FMutex) return;
    ReleaseMutex(FMutex);
    CloseHandle(FMutex);
  }
  TInterBaseKeysLock(const TInterBaseKeysLock&) = delete;
  TInterBaseKeysLock& operator=(const TInterBaseKeysLock&) = delete;

private:
  HANDLE FMutex;
};

inline void RemoveInterBaseKeys() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Borland\\InterBase");
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\InterBase Corp");
}

// A "Version" value that is a number, not text; false when it cannot be written.
inline bool PutNonTextBorlandVersion() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBorlandVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD six = 6;
  const LONG rc =
      RegSetValueExA(key, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&six), sizeof six);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

} // namespace zv::testing_keys
