// Registry access on Windows: TRegistry over the ANSI registry calls.
//
// The open key lives in an owning handle, so an exception never leaks it.
// Key paths are always taken below the root key; one leading backslash is
// dropped. Texts are 8-bit in the system code page, as the A calls expect.
#include "rtl/Registry.h"

#include <windows.h>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {

namespace {

// Owns one open registry key. Closing keeps the caller's last-error code,
// so an error report made after a failed call still sees its cause.
class TUniqueHKey {
public:
  TUniqueHKey() = default;
  // Takes ownership of key; a null handle means nothing is owned.
  explicit TUniqueHKey(HKEY key) : FKey(key) {}
  ~TUniqueHKey() { reset(); }
  // Moving leaves the source empty, so only one owner ever closes the key.
  TUniqueHKey(TUniqueHKey&& other) noexcept : FKey(other.release()) {}
  TUniqueHKey& operator=(TUniqueHKey&& other) noexcept {
    // Takes other's handle with release first, then closes any key held here and keeps the taken
    // one.
    if (this != &other) reset(other.release());
    return *this;
  }
  TUniqueHKey(const TUniqueHKey&) = delete;
  TUniqueHKey& operator=(const TUniqueHKey&) = delete;

  HKEY get() const { return FKey; }
  explicit operator bool() const { return FKey != nullptr; }
  // Hands the handle out without closing it; from then on the caller must close it.
  HKEY release() {
    HKEY k = FKey;
    FKey = nullptr;
    return k;
  }
  // Closes the key held now, if any, and owns key instead; reset() with no argument only closes.
  void reset(HKEY key = nullptr) {
    if (FKey) {
      DWORD lastError = GetLastError();
      RegCloseKey(FKey);
      SetLastError(lastError);
    }
    FKey = key;
  }

private:
  HKEY FKey = nullptr;
};

// Maps the framework's root choice to the predefined handle; a value outside the four cases falls
// back to HKEY_CURRENT_USER.
HKEY iRootHandle(TRootKey root) {
  switch (root) {
  case TRootKey::ClassesRoot: return HKEY_CLASSES_ROOT;
  case TRootKey::CurrentUser: return HKEY_CURRENT_USER;
  case TRootKey::LocalMachine: return HKEY_LOCAL_MACHINE;
  case TRootKey::Users: return HKEY_USERS;
  }
  return HKEY_CURRENT_USER;
}

// Rights asked for by OpenKey: Read gives KEY_READ, Write KEY_WRITE, All KEY_ALL_ACCESS, and any
// other value KEY_ALL_ACCESS.
REGSAM iSam(TRegAccess access) {
  switch (access) {
  case TRegAccess::Read: return KEY_READ;
  case TRegAccess::Write: return KEY_WRITE;
  case TRegAccess::All: return KEY_ALL_ACCESS;
  }
  return KEY_ALL_ACCESS;
}

// The path below the root, without one leading backslash.
std::string iRelative(std::string_view key) {
  // Only the first character is checked: "\Software\Zv" becomes "Software\Zv", but two leading
  // backslashes keep one.
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  return std::string(key);
}

[[noreturn]] void iRaise(std::string_view tmpl, std::string_view name) {
  throw ERegistryException(Format(tmpl, {name}));
}

} // namespace

// The key that is open now; it is empty when none is, and every value call tests it first.
struct TRegistry::Impl {
  TUniqueHKey key;
};

// Impl is created here, so the methods that dereference FImpl never meet a null pointer.
TRegistry::TRegistry(TRegAccess access) : FAccess(access), FImpl(std::make_unique<Impl>()) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  // A key opened under the old root must not stay open after the switch, so it is closed first.
  CloseKey();
  FRoot = root;
}

// With canCreate the key is created if missing, otherwise it must already exist; either way it is
// opened with the rights from the constructor's access.
bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const std::string path = iRelative(key);
  HKEY h = nullptr;
  LONG rc;
  if (canCreate) {
    rc = RegCreateKeyExA(iRootHandle(FRoot), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         iSam(FAccess), nullptr, &h, nullptr);
  } else {
    rc = RegOpenKeyExA(iRootHandle(FRoot), path.c_str(), 0, iSam(FAccess), &h);
  }
  // Returning before the handle is stored keeps the previously open key and FCurrentPath when the
  // open fails.
  if (rc != ERROR_SUCCESS) return false;
  FImpl->key.reset(h);
  FCurrentPath = path;
  return true;
}

// Asks only for KEY_READ, whatever access the registry was built with.
bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  const std::string path = iRelative(key);
  HKEY h = nullptr;
  if (RegOpenKeyExA(iRootHandle(FRoot), path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  FImpl->key.reset(h);
  FCurrentPath = path;
  return true;
}

// Probes with its own handle, so the key that is open stays untouched.
bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = iRelative(key);
  HKEY h = nullptr;
  if (RegOpenKeyExA(iRootHandle(FRoot), path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  // Closes the probe handle when the function returns.
  TUniqueHKey owned(h);
  return true;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string path = iRelative(key);
  if (path.empty()) return false; // never the root itself
  // The key is closed first when its path is the one being deleted, so no handle to the removed
  // key is kept.
  if (FImpl->key && FCurrentPath == path) CloseKey();
  // Removes the key with everything below it.
  return RegDeleteTreeA(iRootHandle(FRoot), path.c_str()) == ERROR_SUCCESS;
}

void TRegistry::CloseKey() {
  FImpl->key.reset();
  FCurrentPath.clear();
}

bool TRegistry::HasOpenKey() const { return static_cast<bool>(FImpl->key); }

bool TRegistry::ValueExists(std::string_view name) const {
  // No open key counts as a missing value.
  if (!FImpl->key) return false;
  const std::string n(name);
  return RegQueryValueExA(FImpl->key.get(), n.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

std::string TRegistry::ReadString(std::string_view name) const {
  if (!FImpl->key) return {};
  const std::string n(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and learns only the type and the size in bytes; a missing
  // value gives an empty string, not an exception.
  if (RegQueryValueExA(FImpl->key.get(), n.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return {};
  // Any other type, such as a DWORD or binary data, raises SInvalidRegType instead of returning
  // its bytes.
  if (type != REG_SZ && type != REG_EXPAND_SZ) iRaise(SInvalidRegType, name);
  // The value may change between the two calls; retry while it grows.
  std::string data;
  for (;;) {
    // One spare zero byte beyond size is never offered to the call, so the buffer stays
    // terminated: size 6 gives a 7-byte buffer with got 6.
    data.assign(size + 1, '\0');
    DWORD got = size;
    LONG rc = RegQueryValueExA(FImpl->key.get(), n.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &got);
    if (rc == ERROR_MORE_DATA) {
      // On ERROR_MORE_DATA got holds the size now needed, and the loop tries again with that
      // larger buffer.
      size = got;
      continue;
    }
    if (rc != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) iRaise(SInvalidRegType, name);
    // Keeps only the bytes returned; stored "ab" plus its zero (got 3) is then cut to "ab" below.
    data.resize(got);
    break;
  }
  // Stored text need not carry its terminator; cut at the first one there is.
  if (auto nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
  return data;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  const std::string n(name);
  const std::string v(value);
  // The size includes the terminating zero, so "abc" writes 4 bytes; no open key raises the same
  // error as a failed write.
  if (!FImpl->key ||
      RegSetValueExA(FImpl->key.get(), n.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(v.c_str()),
                     static_cast<DWORD>(v.size() + 1)) != ERROR_SUCCESS)
    iRaise(SRegSetDataFailed, name);
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
  const std::string n(name);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // Without an open key rc is ERROR_INVALID_HANDLE, which leads to SRegGetDataFailed below.
  LONG rc = FImpl->key ? RegQueryValueExA(FImpl->key.get(), n.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(&value), &size)
                       : ERROR_INVALID_HANDLE;
  // Data longer than four bytes (ERROR_MORE_DATA) and any type other than REG_DWORD count as type
  // errors; every other failure, such as a missing value, is a read failure.
  if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && type != REG_DWORD))
    iRaise(SInvalidRegType, name);
  if (rc != ERROR_SUCCESS) iRaise(SRegGetDataFailed, name);
  // The DWORD bits are reinterpreted, so 0xFFFFFFFF comes back as -1.
  return static_cast<std::int32_t>(value);
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
  const std::string n(name);
  // Negative numbers are stored as their two's-complement DWORD: -1 becomes 0xFFFFFFFF, which
  // ReadInteger turns back into -1.
  const DWORD v = static_cast<DWORD>(value);
  if (!FImpl->key || RegSetValueExA(FImpl->key.get(), n.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&v), sizeof(v)) != ERROR_SUCCESS)
    iRaise(SRegSetDataFailed, name);
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (!FImpl->key) return false;
  const std::string n(name);
  return RegDeleteValueA(FImpl->key.get(), n.c_str()) == ERROR_SUCCESS;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!FImpl->key) return names;
  DWORD count = 0, maxLen = 0;
  // count is the number of values and maxLen the longest value name in characters without its
  // terminator; the +1 below makes room for it.
  if (RegQueryInfoKeyA(FImpl->key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &count, &maxLen, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return names;
  std::string buf(maxLen + 1, '\0');
  for (DWORD i = 0; i < count; ++i) {
    // len must be reset on each pass because the call overwrites it with the length of the name
    // just read; an index that fails is skipped, so fewer than count names may return.
    DWORD len = static_cast<DWORD>(buf.size());
    if (RegEnumValueA(FImpl->key.get(), i, buf.data(), &len, nullptr, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS)
      names.emplace_back(buf.data(), len);
  }
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!FImpl->key) return names;
  DWORD count = 0, maxLen = 0;
  // Same scheme as GetValueNames, using the subkey count and the longest subkey name.
  if (RegQueryInfoKeyA(FImpl->key.get(), nullptr, nullptr, nullptr, &count, &maxLen, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return names;
  std::string buf(maxLen + 1, '\0');
  for (DWORD i = 0; i < count; ++i) {
    DWORD len = static_cast<DWORD>(buf.size());
    if (RegEnumKeyExA(FImpl->key.get(), i, buf.data(), &len, nullptr, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS)
      names.emplace_back(buf.data(), len);
  }
  return names;
}

} // namespace zv
