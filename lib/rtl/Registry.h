// Registry access with the platform's registry-object semantics.
//
// One object has a root key, an access mask and at most one open key. Keys
// are paths below the root ("SOFTWARE\Borland\InterBase\CurrentVersion"); a
// leading backslash is allowed. On systems without a registry (the native
// Linux build) every key is missing and every write fails, so portable
// callers see "not configured".
//
// Failure rules: look-ups report by result (false, empty); reading a value of
// the wrong type raises ERegistryException "Invalid data type for '%s'";
// a failed write raises ERegistryException "Failed to set data for '%s'"
// (the value name in place of %s). The key is closed by CloseKey and by the
// destructor, also on the way out of an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class TRootKey { ClassesRoot, CurrentUser, LocalMachine, Users };

// KEY_READ, KEY_WRITE and KEY_ALL_ACCESS (the object's default).
enum class TRegAccess { Read, Write, All };

class TRegistry {
public:
  explicit TRegistry(TRegAccess access = TRegAccess::All);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRootKey RootKey() const { return FRoot; }
  void SetRootKey(TRootKey root); // closes the open key
  TRegAccess Access() const { return FAccess; }
  void SetAccess(TRegAccess access) { FAccess = access; }

  // Opens Key below the root with the object's access; creates it first when
  // CanCreate is true. Returns false when it does not exist or is refused.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  bool KeyExists(std::string_view key) const;
  bool DeleteKey(std::string_view key);
  void CloseKey();
  bool HasOpenKey() const;
  const std::string& CurrentPath() const { return FCurrentPath; }

  // Values of the open key.
  bool ValueExists(std::string_view name) const;
  std::string ReadString(std::string_view name) const; // empty when missing
  void WriteString(std::string_view name, std::string_view value);
  std::int32_t ReadInteger(std::string_view name) const; // raises when missing
  void WriteInteger(std::string_view name, std::int32_t value);
  bool DeleteValue(std::string_view name);
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;

  struct Impl;

private:
  TRootKey FRoot = TRootKey::CurrentUser;
  TRegAccess FAccess;
  std::string FCurrentPath;
  std::unique_ptr<Impl> FImpl;
};

} // namespace zv
