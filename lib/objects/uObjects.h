// The object manager's configuration and life cycle: where the application
// server runs, which program or service provides it, which library holds the
// storage classes, which storage file is in use, whether this process is the
// provider; the report of objects still alive at exit; the test whether a
// name means this computer.
//
// The configuration comes from "ZARVIK.CFG" in the program's folder (used
// only when it has both a [Client] and a [Server] section) or else from the
// per-user key HKEY_CURRENT_USER\Software\ORTEL a.s.\Repository (subkeys
// "Client" and "Server", every value a string), then the switches /LOCAL,
// /REMOTE and /SELFREMOTE (the first one found counts). Integer and Boolean
// settings take their defaults when a value is missing or is no integer.
//
// Settings are written only by InitializeManager, on the start-up thread,
// and read freely afterwards. ZvReadManagerSettings is the pure part of it,
// open for tests through TZvManagerEnvironment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persist/uBaseObjects.h"

namespace zv {

class TZvDebugger;
class TInterfaceList;

struct TZvManagerSettings {
  // [Client]
  bool Local = true;
  std::string ServerName;
  std::int32_t ServerNotificationInterval = 60;
  std::int32_t RecvBufferSize = 32768;
  std::int32_t SendBufferSize = 32768;
  // The longest reply the remote client accepts; a longer one is refused
  // before it is read (a value below 1 means the default, 64 MiB).
  std::int32_t MaxMessageSize = 64 << 20;
  // The library of the remote client's proxy classes, full path: the
  // classes the proxy repository names are created from it without a
  // registration, while it exists (default "ZvProxy.dll" in ProgramDir).
  std::string ProxyDLL;
  // [Server]
  std::int32_t ProviderType = 0;
  std::string ProviderEXE;
  std::string StorageDLL;
  std::string StorageFile;
  bool CheckSingleInstance = true;
  std::int32_t MaxOpenedUnusedConnections = -1;
  std::int32_t UnusedConnectionLifeTime = 360;
  std::int32_t MaxSocketBufferSize = 65536;
  std::int32_t MinSocketBufferSize = 65536;
  std::int32_t ClientInactivityTime = 360;
  std::int32_t Port = 8090;
  std::int32_t SerializeServerPersistence = 0;
  // How long the remote way waits for the provider program's window after
  // starting it, in seconds (a value below 1 means the default, 30).
  std::int32_t ProviderStartTimeout = 30;
  // Derived
  std::string ProgramDir; // folder of the running program, trailing "\"
  bool IsProvider = false;
  bool FromFile = false; // true when "ZARVIK.CFG" was used
};

// What the configuration reads from the process and the system. The default
// environment (ZvDefaultManagerEnvironment) asks the real ones; tests give
// their own.
class TZvManagerEnvironment {
public:
  virtual ~TZvManagerEnvironment() = default;
  // Full name of the running program file, with backslashes.
  virtual std::string ProgramFileName() = 0;
  virtual std::string ComputerName() = 0;
  // Command-line parameters, parameter 0 first.
  virtual std::vector<std::string> CommandLineParams() = 0;
  // Opens (creating when missing) the per-user "Repository" key, then gives
  // the string value Name of its subkey Section; nullopt when the subkey or
  // the value is missing or is not a string.
  virtual std::optional<std::string> RegistryValue(std::string_view section,
                                                   std::string_view name) = 0;
  virtual bool IsLocalComputerName(std::string_view name) = 0;
};
TZvManagerEnvironment& ZvDefaultManagerEnvironment();

// The key below HKEY_CURRENT_USER.
inline constexpr std::string_view kRepositoryKey = "Software\\ORTEL a.s.\\Repository";
inline constexpr std::string_view kConfigFileName = "ZARVIK.CFG";

// Reads the whole configuration, switches and IsProvider included.
TZvManagerSettings ZvReadManagerSettings(TZvManagerEnvironment& env);

// The process-wide settings (defaults before InitializeManager).
const TZvManagerSettings& ZvManagerSettings();
// Replaces them; for tests that need a particular configuration for object
// creation. Not for use while objects are being created.
void ZvSetManagerSettings(const TZvManagerSettings& settings);

// Value, or Default when Value is empty.
std::string DefaultString(std::string_view value, std::string_view def);
// 1 "ZvSvc10.exe", 2 "KT7Srv10", 3 "KT7SrvX10", every other "ZvProv10.exe".
std::string iGetDefaultProviderName(std::int32_t providerType);

// True when Name is this computer's name, "LocalHost" or "127.0.0.1" (any
// letter case), or an IP address that this computer's name resolves to.
// Never raises; any failure of the socket layer gives false.
bool ZvIsLocalComputerName(std::string_view name);
// This computer's name as the system gives it ("" when it cannot tell).
std::string ZvLocalComputerName();

// Module-private: the IPv4 address text of Name, taking Name only as a
// numeric address unless Resolve (then host names are looked up too); ""
// when it is none or the look-up fails.
std::string iResolveAddress(std::string_view name, bool resolve);
// Module-private: ZvIsLocalComputerName for the computer named ComputerName,
// with Resolve in iResolveAddress's place (tests give their own look-up).
using TZvResolveAddress = std::string (*)(std::string_view name, bool resolve);
bool iIsLocalComputerName(std::string_view name, std::string_view computerName,
                          TZvResolveAddress resolve);
// Module-private, per platform: the socket layer started for the scope of
// one look-up (Winsock on Windows; nothing to start elsewhere).
class TZvSocketStack {
public:
  TZvSocketStack();
  ~TZvSocketStack();
  TZvSocketStack(const TZvSocketStack&) = delete;
  TZvSocketStack& operator=(const TZvSocketStack&) = delete;
  bool Ok() const { return FOk; }

private:
  bool FOk = false;
};

// "dosud otevřen 1 objekt", "dosud otevřeny 3 objekty",
// "dosud otevřeno 5 objektů" (CP1250) for a count taken as unsigned 32 bits.
std::string ZvStayOpenMessage(std::uint32_t count);

// The object-count list: class names with the number of their live objects,
// kept in a TThreadStringList (names compared without regard to letter
// case; each count is the entry's attached value, an unsigned 32-bit number).
// Kept by the application (the framework adds no entries); each operation
// takes the list's lock. Exists between InitializeManager and FinalizeManager.
class TZvObjectCounts {
public:
  // Adds Delta to the count of ClassName (an entry is made on first use).
  void Change(std::string_view className, std::int32_t delta);
  std::uint32_t Count(std::string_view className) const;
  // Entries in list order: class name and count.
  std::vector<std::pair<std::string, std::uint32_t>> Items() const;
  TThreadStringList& List() const { return FList; }

private:
  mutable TThreadStringList FList;
};
TZvObjectCounts* ZvObjectCounts();

// Sends "Třída <name>: <ZvStayOpenMessage(count)>" for every class with a
// count other than 0, in list order, as errors of Debugger (the "General"
// category when nullptr; nothing when that does not exist either).
void CheckObjectCounts(TZvDebugger* debugger = nullptr);

// Reads the configuration through Env (the default environment when
// nullptr) and creates the caches and the object-count list.
void InitializeManager(TZvManagerEnvironment* env = nullptr);
// CheckObjectCounts, then releases the object-count list, the library cache
// (unloading every library) and the class cache.
void FinalizeManager();

// The interface board: an interface list that lives from start-up to
// shut-down; nullptr outside that time.
void InitializeInterfaceBoard();
void FinalizeInterfaceBoard();
TInterfaceList* ZvInterfaceBoard();

// The object manager's start-up and shut-down steps, in the framework's
// order: the "uObjects" debug category, InitializeManager, the library
// search without the current folder, the interface board, the storage pool
// list; at the end ZvFinalizeApp, the board,
// FinalizeManager, ZvFreeAllLibraries, the category, the single-instance
// mutex and the application server reference.
void ZvObjectsStartup(TZvManagerEnvironment* env = nullptr);
void ZvObjectsShutdown();
// The "uObjects" debug category; nullptr outside the manager's lifetime.
TZvDebugger* ZvObjectsDebugger();

} // namespace zv
