// zvrepo's commands that show the object manager at work, for finding out why
// a framework program on a machine fails to create an object:
//   config        the settings in force, where they came from, the switches
//   which CLSID   the class's registration and the way a creation would take
//   new CLSID     a creation by class id, with what it added to the trace list
// They start the framework like any framework program, so /LOCAL, /REMOTE
// and /SELFREMOTE on zvrepo's command line count as they would there. With
// --store, which and new read class registrations from that file directly
// (TStoreRegistrations) instead of through the repository.
#include "Diagnose_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diag/uError.h"
#include "framework/Framework.h"
#include "host/ConsoleText.h"
#include "host/CmdLine.h"
#include "host/Paths.h"
#include "host/Processes.h"
#include "host/uFunc.h"
#include "objects/iZarvikDO.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "StgClient_win.h"
#include "repository/uRepObj.h"
#include "rtl/Interface.h"
#include "rtl/VariantOle.h"
#include "rtl/WideText.h"

namespace zvrepo {

namespace {

using namespace zv;

void Line(const std::string& text) { ZvConsoleWrite(stdout, text + "\n"); }

std::string Flag(bool b) { return b ? "1" : "0"; }

// Class registrations straight from a store file: root 3, key "\" + packed
// class id, values Internal, Remote and Path, as `zvrepo register` writes
// them. Library paths resolve as the repository resolves them: against the
// installation folder (root 0, \INSTALL, Path) in the provider, against the
// program's folder elsewhere.
class TStoreRegistrations final : public TZvClassRegistrations {
public:
  explicit TStoreRegistrations(const TRegistrationSource& source)
      : FLibrary(source.Dll), FStorage(FLibrary.NewStorage()) {
    zvstg::TBstr file(source.Store), none(L"");
    zvstg::StgCheck(FStorage->Open(file.Get(), VARIANT_FALSE, none.Get(), none.Get()));
  }

  bool Open(const TGUID& classId, TZvClassRegistration& reg) override {
    std::vector<Variant> v;
    if (!Read(3, "\\" + ZvPackGUID(classId), "Internal;Remote;Path;", v)) return false;
    reg.Internal = !v[0].IsEmpty() && v[0].AsBoolean();
    reg.Remote = !v[1].IsEmpty() && v[1].AsBoolean();
    reg.Path = v[2].IsEmpty() ? std::string() : v[2].AsString();
    return true;
  }

  std::string FilePath(std::string_view path) override {
    const TZvManagerSettings& s = ZvManagerSettings();
    std::string folder = s.ProgramDir;
    std::vector<Variant> v;
    if (s.IsProvider) {
      folder.clear();
      if (Read(0, "\\INSTALL", "Path;", v) && !v[0].IsEmpty()) folder = ZvAddSlash(v[0].AsString());
    }
    return ZvGetFullPath(path, folder);
  }

private:
  // The named values of Key in Root; false when the key is not there.
  bool Read(std::uint8_t root, const std::string& key, const std::string& names,
            std::vector<Variant>& values) {
    zvstg::StgCheck(FStorage->SetRootKey(root));
    zvstg::TBstr k(WideFromCP1250(key)), n(WideFromCP1250(names));
    zvstg::TVariant array;
    VARIANT_BOOL ok = VARIANT_FALSE;
    zvstg::StgCheck(FStorage->ReadValuesEx(k.Get(), VARIANT_FALSE, VARIANT_FALSE, n.Get(), &array, &ok));
    if (ok == VARIANT_FALSE) return false;
    values.clear();
    for (VARIANT& item : zvstg::StgArrayItems(*array)) {
      values.push_back(VariantFromOle(item));
      VariantClear(&item);
    }
    values.resize(static_cast<std::size_t>(std::count(names.begin(), names.end(), ';')));
    return true;
  }

  zvstg::TStgLibrary FLibrary;
  TComPtr<IZvComStorage> FStorage;
};

// The registration source of one command: the store file's while it lives,
// else the repository's, which the framework's start-up installed.
class TRegistrationScope {
public:
  explicit TRegistrationScope(const TRegistrationSource& source) {
    if (source.Store.empty()) return;
    FStore = std::make_unique<TStoreRegistrations>(source);
    FPrevious = ZvSetClassRegistrations(FStore.get());
  }
  ~TRegistrationScope() {
    if (FStore) ZvSetClassRegistrations(FPrevious);
  }
  TRegistrationScope(const TRegistrationScope&) = delete;
  TRegistrationScope& operator=(const TRegistrationScope&) = delete;

  TZvClassRegistrations& Get() {
    if (FStore) return *FStore;
    return FRepository;
  }

private:
  std::unique_ptr<TStoreRegistrations> FStore;
  TZvClassRegistrations* FPrevious = nullptr;
  TZvRepositoryClassRegistrations FRepository;
};

} // namespace

bool ParseClassId(const std::string& text, TGUID& id) {
  if (TryStringToGUID(text, id)) return true;
  if (text.size() != 26) return false;
  ZvUnPackGUID(text, id);
  // Only the exact packed text of a GUID counts (alphabet, upper case and
  // the two zero bits at the end); anything else would read as some GUID.
  return ZvPackGUID(id) == text;
}

int ShowConfig() {
  TZvFrameworkScope framework;
  const TZvManagerSettings& s = ZvManagerSettings();
  if (s.FromFile)
    Line("Source: " + s.ProgramDir + std::string(kConfigFileName));
  else
    Line("Source: registry HKEY_CURRENT_USER\\" + std::string(kRepositoryKey));
  Line("[Client]");
  Line("Local=" + Flag(s.Local));
  Line("ServerName=" + s.ServerName);
  Line("ServerNotificationInterval=" + std::to_string(s.ServerNotificationInterval));
  Line("RecvBufferSize=" + std::to_string(s.RecvBufferSize));
  Line("SendBufferSize=" + std::to_string(s.SendBufferSize));
  Line("MaxMessageSize=" + std::to_string(s.MaxMessageSize));
  Line("ProxyDLL=" + s.ProxyDLL);
  Line("[Server]");
  Line("ProviderType=" + std::to_string(s.ProviderType));
  Line("ProviderEXE=" + s.ProviderEXE);
  Line("StorageDLL=" + s.StorageDLL);
  Line("StorageFile=" + s.StorageFile);
  Line("CheckSingleInstance=" + Flag(s.CheckSingleInstance));
  Line("MaxOpenedUnusedConnections=" + std::to_string(s.MaxOpenedUnusedConnections));
  Line("UnusedConnectionLifeTime=" + std::to_string(s.UnusedConnectionLifeTime));
  Line("MaxSocketBufferSize=" + std::to_string(s.MaxSocketBufferSize));
  Line("MinSocketBufferSize=" + std::to_string(s.MinSocketBufferSize));
  Line("ClientInactivityTime=" + std::to_string(s.ClientInactivityTime));
  Line("Port=" + std::to_string(s.Port));
  Line("SerializeServerPersistence=" + std::to_string(s.SerializeServerPersistence));
  Line("ProviderStartTimeout=" + std::to_string(s.ProviderStartTimeout));
  Line("[Process]");
  // Tested in this order; the first one found is the one that counts.
  std::string switches;
  for (const char* name : {"LOCAL", "REMOTE", "SELFREMOTE"}) {
    if (!ZvFindCmdLineSwitch(name)) continue;
    switches += switches.empty() ? std::string("/") + name + " (counts)" : std::string(" /") + name;
  }
  Line("Switches=" + switches);
  Line("ProgramDir=" + s.ProgramDir);
  Line("IsProvider=" + Flag(s.IsProvider));
  Line("StorageFilePath=" + ZvStorageFileFullName(s.StorageFile, s.ProgramDir));
  return 0;
}

int ShowClass(const TGUID& classId, const TRegistrationSource& source) {
  TZvFrameworkScope framework;
  TRegistrationScope registrations(source);
  const TZvManagerSettings& s = ZvManagerSettings();
  const std::string packed = ZvPackGUID(classId);
  Line("Class: " + GUIDToString(classId) + " " + packed);
  bool remote = false;
  std::string library;
  if (classId == CLSID_ZvComStorage || classId == CLSID_ZvComLocks) {
    Line("Registration: none needed, served from StorageDLL");
    remote = true; // the storage classes count as remote and internal
    library = s.StorageDLL;
    Line("Library=" + library);
  } else if (ZvIsProxyLibraryClass(classId)) {
    Line("Registration: none needed, a proxy class served from ProxyDLL");
    library = s.ProxyDLL;
    Line("Library=" + library);
  } else {
    TZvClassRegistration d;
    bool found = false;
    try {
      found = registrations.Get().Open(classId, d);
    } catch (const Exception& e) {
      Line("Registration: cannot be read: " + e.Message());
      if (!s.IsProvider && source.Store.empty())
        Line("A client reads its registrations through the application server; "
             "--store FILE reads them from the server's store.");
      return 1;
    }
    if (!found) {
      Line("Registration: none (root 3, key \\" + packed + ")");
      return 1;
    }
    Line("Registration: root 3, key \\" + packed);
    Line("Internal=" + Flag(d.Internal));
    Line("Remote=" + Flag(d.Remote));
    Line("Path=" + d.Path);
    remote = d.Remote;
    library = registrations.Get().FilePath(d.Path);
    Line("Library=" + library);
  }
  if (remote && !s.IsProvider) {
    Line("Way: remote, application server " + s.ServerName + " port " + std::to_string(s.Port));
    const bool local = ZvIsLocalComputerName(s.ServerName);
    if (s.ProviderType == 0 && local) {
      if (FindWindowA(std::string(kProviderWindowClass).c_str(), nullptr))
        Line("Provider: running (its window exists)");
      else if (ZvFileExists(s.ProviderEXE))
        Line("Provider: would be started: " + s.ProviderEXE);
      else
        Line("Provider: not started, missing: " + s.ProviderEXE);
    } else if (s.ProviderType == 1 && local) {
      Line(ZvRunningOnNT() && !ZvIsNTServiceRunning(kAppServerService)
               ? "Provider: the service " + std::string(kAppServerService) + " would be asked to start"
               : "Provider: the service " + std::string(kAppServerService) + " is running");
    } else {
      Line("Provider: not started from here (the server is on another computer or of another kind)");
    }
  } else if (library == ZvGetDLLName(nullptr)) {
    Line(std::string("Way: local, the main program itself") +
         (LocalGetClassObject ? "" : "; it serves no classes (no LocalGetClassObject)"));
  } else {
    Line("Way: local library, " + std::string(ZvFileExists(library) ? "present" : "missing"));
  }
  return 0;
}

int NewObject(const TGUID& classId, const TGUID& iid, int repeat,
              const TRegistrationSource& source) {
  TZvFrameworkScope framework;
  TRegistrationScope registrations(source);
  TZvTraceList* trace = ZvError::GetTraceList();
  const std::size_t before = trace ? trace->Count() : 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (int i = 0; i < repeat; ++i) {
      void* obj = nullptr;
      ZvNewObject(&obj, classId, iid);
      // Whatever interface was asked for, its first three slots are IUnknown's.
      if (obj) static_cast<IInterface*>(obj)->Release();
    }
  } catch (const Exception& e) {
    Line(e.Message());
    const std::vector<std::string> items = trace ? trace->Items() : std::vector<std::string>{};
    for (std::size_t i = before; i < items.size(); ++i) Line("  trace: " + items[i]);
    return 1;
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  Line("created");
  if (repeat > 1) {
    char text[80];
    std::snprintf(text, sizeof text, "%d creations, %.1f us per creation", repeat, took.count() / repeat);
    Line(text);
  }
  return 0;
}

zv::TComPtr<zv::IZvComStorage> ServerStorage(std::optional<zv::TZvFrameworkScope>& framework) {
  framework.emplace();
  if (ZvManagerSettings().IsProvider) {
    framework.reset();
    return {};
  }
  return ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage);
}

} // namespace zvrepo
