// The object manager's configuration, object-count report, interface board
// and life cycle (portable part); see uObjects.h.
#include "objects/uObjects.h"

#include <algorithm>

#include "diag/ProgramFile.h"
#include "diag/uDebug.h"
#include "host/CmdLine.h"
#include "host/Paths.h"
#include "host/uFunc.h"
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"
#include "rtl/AnsiStrings.h"
#include "rtl/IniFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Lists.h"
#include "rtl/Registry.h"

namespace zv {

namespace {

// The settings in force: InitializeManager reads them, ZvSetManagerSettings replaces them, and
// ZvObjectsShutdown clears only their texts, so the numeric fields keep their last values.
TZvManagerSettings GSettings;
std::unique_ptr<TZvObjectCounts> GObjectCounts;
std::unique_ptr<TInterfaceList> GInterfaceBoard;
std::unique_ptr<TZvDebugger> GObjectsDebugger;

// One source of named values: the INI file's sections or the registry's
// subkeys. Get gives nullopt for a missing value.
template <class Get>
void ReadSettings(TZvManagerSettings& s, Get get) {
  // A missing value gives an empty text, so DefaultString below supplies the file names.
  auto text = [&](std::string_view section, std::string_view key) {
    return get(section, key).value_or(std::string());
  };
  // A missing value, or one that does not parse as an integer, gives def; for example "abc" or ""
  // with def 5 gives 5.
  auto integer = [&](std::string_view section, std::string_view key, std::int32_t def) {
    const auto v = get(section, key);
    return v ? ZvTryStrToInt(*v).value_or(def) : def;
  };
  // Any nonzero integer counts as true, so "2" is true and "0" is false; a non-numeric text falls
  // back to def.
  auto boolean = [&](std::string_view section, std::string_view key, bool def) {
    return integer(section, key, def ? 1 : 0) != 0;
  };
  // A missing Local gives true, overriding the false set by ZvReadManagerSettings beforehand.
  s.Local = boolean("Client", "Local", true);
  s.ServerName = text("Client", "ServerName");
  // The integer settings default to the value already in s, which is the fresh struct's value.
  s.ServerNotificationInterval =
      integer("Client", "ServerNotificationInterval", s.ServerNotificationInterval);
  s.RecvBufferSize = integer("Client", "RecvBufferSize", s.RecvBufferSize);
  s.SendBufferSize = integer("Client", "SendBufferSize", s.SendBufferSize);
  s.MaxMessageSize = integer("Client", "MaxMessageSize", s.MaxMessageSize);
  // An empty ProxyDLL becomes ZvProxy.dll; the name is made a full path against the program's
  // folder.
  s.ProxyDLL =
      ZvGetFullPath(DefaultString(text("Client", "ProxyDLL"), "ZvProxy.dll"), s.ProgramDir);
  s.ProviderType = integer("Server", "ProviderType", s.ProviderType);
  // ProviderEXE's default depends on the ProviderType read on the line before, so these two reads
  // must stay in this order.
  s.ProviderEXE = ZvGetFullPath(
      DefaultString(text("Server", "ProviderEXE"), iGetDefaultProviderName(s.ProviderType)),
      s.ProgramDir);
  s.StorageDLL =
      ZvGetFullPath(DefaultString(text("Server", "StorageDLL"), "ZvStg10.dll"), s.ProgramDir);
  s.StorageFile = text("Server", "StorageFile");
  s.CheckSingleInstance = boolean("Server", "CheckSingleInstance", s.CheckSingleInstance);
  s.MaxOpenedUnusedConnections =
      integer("Server", "MaxOpenedUnusedConnections", s.MaxOpenedUnusedConnections);
  s.UnusedConnectionLifeTime =
      integer("Server", "UnusedConnectionLifeTime", s.UnusedConnectionLifeTime);
  s.MaxSocketBufferSize = integer("Server", "MaxSocketBufferSize", s.MaxSocketBufferSize);
  s.MinSocketBufferSize = integer("Server", "MinSocketBufferSize", s.MinSocketBufferSize);
  s.ClientInactivityTime = integer("Server", "ClientInactivityTime", s.ClientInactivityTime);
  s.Port = integer("Server", "Port", s.Port);
  s.SerializeServerPersistence =
      integer("Server", "SerializeServerPersistence", s.SerializeServerPersistence);
  s.ProviderStartTimeout = integer("Server", "ProviderStartTimeout", s.ProviderStartTimeout);
  // A ProviderStartTimeout of zero or less is replaced by a fresh TZvManagerSettings' default.
  if (s.ProviderStartTimeout < 1) s.ProviderStartTimeout = TZvManagerSettings().ProviderStartTimeout;
}

} // namespace

// Only an empty value is replaced; a value of spaces stays as it is.
std::string DefaultString(std::string_view value, std::string_view def) {
  return std::string(value.empty() ? def : value);
}

// Types 1 to 3 have their own names; 0 and every other type give ZvProv10.exe.
std::string iGetDefaultProviderName(std::int32_t providerType) {
  switch (providerType) {
  case 1: return "ZvSvc10.exe";
  case 2: return "KT7Srv10";
  case 3: return "KT7SrvX10";
  default: return "ZvProv10.exe";
  }
}

// Later sources win: the configuration file or else the registry, then the command-line switches,
// then the rules for Local.
TZvManagerSettings ZvReadManagerSettings(TZvManagerEnvironment& env) {
  TZvManagerSettings s;
  const std::string programFile = env.ProgramFileName();
  s.ProgramDir = ZvExtractFilePath(programFile);
  s.Local = false;
  const std::string cfgName = s.ProgramDir + std::string(kConfigFileName);
  if (ZvFileExists(cfgName)) {
    const TIniFile ini(cfgName);
    // A file lacking either section is ignored entirely and the registry is read instead.
    if (ini.SectionExists("Client") && ini.SectionExists("Server")) {
      ReadSettings(s, [&](std::string_view section,
                          std::string_view key) -> std::optional<std::string> {
        // A missing key gives nullopt, so the integer and boolean readers keep their defaults.
        if (!ini.ValueExists(section, key)) return std::nullopt;
        return ini.ReadString(section, key, "");
      });
      s.FromFile = true;
    }
  }
  if (!s.FromFile)
    ReadSettings(s, [&](std::string_view section, std::string_view key) {
      return env.RegistryValue(section, key);
    });
  // An empty server name becomes this computer's name.
  s.ServerName = DefaultString(s.ServerName, env.ComputerName());
  // A storage file of spaces only is blank too and becomes "Storage".
  if (ZvIsBlank(s.StorageFile)) s.StorageFile = "Storage";

  const std::vector<std::string> params = env.CommandLineParams();
  // Only the first switch found counts, checked in the order LOCAL, REMOTE, SELFREMOTE.
  if (ZvFindCmdLineSwitch("LOCAL", params)) {
    s.Local = true;
  } else if (ZvFindCmdLineSwitch("REMOTE", params)) {
    s.Local = false;
  } else if (ZvFindCmdLineSwitch("SELFREMOTE", params)) {
    s.Local = false;
    s.ServerName = env.ComputerName();
  }
  // A local run makes this program its own provider on this computer.
  if (s.Local) {
    s.ServerName = env.ComputerName();
    s.ProviderEXE = programFile;
  }
  s.IsProvider = false;
  // The process is the provider only when ProviderEXE names this program file (compared without
  // regard to letter case) and the server is this computer.
  if (AnsiSameText(s.ProviderEXE, programFile)) s.IsProvider = env.IsLocalComputerName(s.ServerName);
  return s;
}

const TZvManagerSettings& ZvManagerSettings() { return GSettings; }
void ZvSetManagerSettings(const TZvManagerSettings& settings) { GSettings = settings; }

// Czech plural forms: 1 gives "objekt", 2 to 4 give "objekty" (3 gives "dosud otevřeny 3
// objekty"), and 0 or 5 and up give "objektů".
std::string ZvStayOpenMessage(std::uint32_t count) {
  if (count == 1) return "dosud otevřen 1 objekt";
  if (count >= 2 && count <= 4) return "dosud otevřeny " + std::to_string(count) + " objekty";
  return "dosud otevřeno " + std::to_string(count) + " objektů";
}

// Any exception, such as one from reading the computer name, counts as not local.
bool ZvIsLocalComputerName(std::string_view name) {
  try {
    return iIsLocalComputerName(name, ZvLocalComputerName(), iResolveAddress);
  } catch (...) {
    return false;
  }
}

bool iIsLocalComputerName(std::string_view name, std::string_view computerName,
                          TZvResolveAddress resolve) {
  try {
    if (AnsiSameText(name, computerName) || AnsiSameText(name, "LocalHost") ||
        AnsiSameText(name, "127.0.0.1"))
      return true;
    // An address: does this computer's name resolve to it?
    if (resolve(name, /*resolve=*/false).empty()) return false;
    // When name resolves to something, it is local only if this computer's name resolves to
    // exactly that text.
    const std::string own = resolve(computerName, /*resolve=*/true);
    return !own.empty() && AnsiSameText(own, name);
  } catch (...) {
    return false;
  }
}

namespace {

// The count kept as an entry's attached value.
std::uint32_t CountOf(const TStringList& list, int index) {
  // The count lives in the entry's object slot; the pointer is cut to 32 bits on the way back.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(list.Objects(index)));
}
void* AsObject(std::uint32_t count) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(count));
}

using TLockedList = TThreadStringList::TLocked;

} // namespace

// A new class name starts at delta; later changes add to the stored count in unsigned 32-bit
// arithmetic, so +1 followed by -1 returns to 0.
void TZvObjectCounts::Change(std::string_view className, std::int32_t delta) {
  const TLockedList list(FList);
  const int i = list->IndexOf(className);
  if (i < 0) {
    list->AddObject(className, AsObject(static_cast<std::uint32_t>(delta)));
    return;
  }
  list->SetObject(i, AsObject(CountOf(*list, i) + static_cast<std::uint32_t>(delta)));
}

std::uint32_t TZvObjectCounts::Count(std::string_view className) const {
  const TLockedList list(FList);
  const int i = list->IndexOf(className);
  return i < 0 ? 0 : CountOf(*list, i);
}

std::vector<std::pair<std::string, std::uint32_t>> TZvObjectCounts::Items() const {
  const TLockedList list(FList);
  std::vector<std::pair<std::string, std::uint32_t>> items;
  for (int i = 0; i < list->Count(); ++i) items.emplace_back(list->Strings(i), CountOf(*list, i));
  return items;
}

TZvObjectCounts* ZvObjectCounts() { return GObjectCounts.get(); }

// Only classes with a nonzero count are reported; without a counter or a debugger nothing happens.
void CheckObjectCounts(TZvDebugger* debugger) {
  if (!debugger) debugger = ZvGeneralDebugger();
  if (!GObjectCounts || !debugger) return;
  // The list's lock is held while reporting, so that no count changes under
  // the report.
  const TLockedList list(GObjectCounts->List());
  for (int i = 0; i < list->Count(); ++i)
    if (const std::uint32_t count = CountOf(*list, i); count != 0)
      debugger->SendError("Třída " + list->Strings(i) + ": " + ZvStayOpenMessage(count));
}

// Settings come first, because the caches and the later start-up steps read them.
void InitializeManager(TZvManagerEnvironment* env) {
  GSettings = ZvReadManagerSettings(env ? *env : ZvDefaultManagerEnvironment());
  iCreateCaches();
  GObjectCounts = std::make_unique<TZvObjectCounts>();
}

void FinalizeManager() {
  // The counts are reported before they are freed; the library cache is released before the class
  // cache.
  CheckObjectCounts();
  GObjectCounts.reset();
  iReleaseLibraryCache();
  iReleaseClassCache();
}

void InitializeInterfaceBoard() { GInterfaceBoard = std::make_unique<TInterfaceList>(); }
void FinalizeInterfaceBoard() { GInterfaceBoard.reset(); }
TInterfaceList* ZvInterfaceBoard() { return GInterfaceBoard.get(); }

TZvDebugger* ZvObjectsDebugger() { return GObjectsDebugger.get(); }

void ZvObjectsStartup(TZvManagerEnvironment* env) {
  // A mutex left from an earlier start is dropped before the new settings are read.
  iReleaseSingleInstanceMutex();
  GObjectsDebugger = std::make_unique<TZvDebugger>("uObjects", "Object Manager");
  InitializeManager(env);
  // This runs after InitializeManager, because it needs the ProgramDir that was just read.
  iRestrictLibrarySearch(GSettings.ProgramDir);
  InitializeInterfaceBoard();
  ZvStoragePoolStartup();
}

void ZvObjectsShutdown() {
  // The pooled objects and the server reference are released before the caches and libraries go.
  ZvFinalizeApp();
  FinalizeInterfaceBoard();
  FinalizeManager();
  ZvFreeAllLibraries();
  ZvStoragePoolShutdown();
  GObjectsDebugger.reset();
  iReleaseSingleInstanceMutex();
  iDropAppServer();
  // The numeric settings stay as they were.
  GSettings.ServerName.clear();
  GSettings.ProviderEXE.clear();
  GSettings.StorageDLL.clear();
  GSettings.ProxyDLL.clear();
  GSettings.StorageFile.clear();
  GSettings.ProgramDir.clear();
}

} // namespace zv

// ---- the default environment -----------------------------------------------

namespace zv {

namespace {

class TZvSystemEnvironment : public TZvManagerEnvironment {
public:
  std::string ProgramFileName() override {
    std::string name = ZvProgramFileName();
    // Slashes become backslashes, so the program file matches a ProviderEXE written Windows-style
    // in AnsiSameText.
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }
  std::string ComputerName() override { return ZvLocalComputerName(); }
  std::vector<std::string> CommandLineParams() override { return ZvCommandLineParams(); }
  std::optional<std::string> RegistryValue(std::string_view section,
                                           std::string_view name) override {
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    // The repository key under the current user is created once per environment, so that later
    // read-only opens find it.
    if (!FKeyMade) {
      FKeyMade = true;
      reg.OpenKey(kRepositoryKey, /*canCreate=*/true);
      reg.CloseKey();
    }
    // A missing section key makes every value in that section count as missing.
    if (!reg.OpenKeyReadOnly(std::string(kRepositoryKey) + "\\" + std::string(section)))
      return std::nullopt;
    if (!reg.ValueExists(name)) return std::nullopt;
    try {
      return reg.ReadString(name);
    } catch (const ERegistryException&) {
      // A value of another type (a DWORD written by hand) counts as missing
      // rather than stopping the program's start.
      return std::nullopt;
    }
  }
  bool IsLocalComputerName(std::string_view name) override { return ZvIsLocalComputerName(name); }

private:
  bool FKeyMade = false;
};

} // namespace

TZvManagerEnvironment& ZvDefaultManagerEnvironment() {
  // One environment shared by every caller, made on first use, so its FKeyMade flag holds across
  // reads.
  static TZvSystemEnvironment env;
  return env;
}

} // namespace zv
