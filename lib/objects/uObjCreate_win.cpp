// Object creation's Windows part: loading class libraries by full path
// without searching the current folder, the single-instance guard of the
// storage file, and the start of the local provider program or service.
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/Paths.h"
#include "host/Processes.h"
#include "host/uMixFunc.h"
#include "objects/uObjects.h"
#include "objects/uSync.h"

namespace zv {

namespace {

std::unique_ptr<TZvMutex> GSingleInstanceMutex;

bool ProviderWindowShown() {
  return FindWindowA(std::string(kProviderWindowClass).c_str(), nullptr) != nullptr;
}

} // namespace

void iRestrictLibrarySearch(const std::string& programDir) {
  // The program's folder takes the current folder's place in every search
  // for a library. An empty text would take the current folder out on
  // Windows, but Wine's loader then searches it still.
  if (!programDir.empty()) SetDllDirectoryA(programDir.c_str());
}

void* iLoadLibrary(const std::string& fullName) {
  // The altered search order: what the library imports is looked for in the
  // library's own folder, then the program's folder (iRestrictLibrarySearch),
  // the system folders and PATH, where a database client such as GDS32.DLL
  // lies; never in the current folder.
  return reinterpret_cast<void*>(
      LoadLibraryExA(fullName.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void iFreeLibrary(void* handle) {
  if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

void* iGetProcAddress(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

std::string iMainModuleFileName() { return ZvGetDLLName(nullptr); }
std::string iUserName() { return ZvGetUserName(); }

void iCheckSingleInstance(const std::string& mutexName) {
  if (!GSingleInstanceMutex) GSingleInstanceMutex = std::make_unique<TZvMutex>(mutexName);
  if (GSingleInstanceMutex->Get(0)) return;
  ZvShowMessage("Opakované spuštění",
                "Pokus o opakované spuštění stejné jednouživatelské\r\n"
                "verze systému KELM T7.\r\n"
                "\r\n"
                "Po stisku tlačítka bude aplikace ukončena.",
                /*icon=*/0, /*beep=*/false);
  // No shut-down code runs: the process ends here.
  ExitProcess(0);
}

void iReleaseSingleInstanceMutex() { GSingleInstanceMutex.reset(); }

TZvProviderStart iStartProvider() {
  const TZvManagerSettings& s = ZvManagerSettings();
  if (s.ProviderType == 0 && ZvIsLocalComputerName(s.ServerName)) {
    if (!ProviderWindowShown() && ZvFileExists(s.ProviderEXE)) {
      // Quoted, so that a path with spaces names the program and not a
      // program with parameters.
      if (!ZvExecFile("\"" + s.ProviderEXE + "\"", /*hidden=*/true, /*wait=*/false))
        return TZvProviderStart::NotStarted;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(s.ProviderStartTimeout);
      while (!ProviderWindowShown()) {
        if (std::chrono::steady_clock::now() >= deadline) return TZvProviderStart::NoWindow;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      // The provider shows its window before it accepts connections.
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
  }
  if (s.ProviderType == 1 && ZvIsLocalComputerName(s.ServerName) && ZvRunningOnNT() &&
      !ZvIsNTServiceRunning(kAppServerService))
    ZvStartNTService(kAppServerService);
  return TZvProviderStart::Ready;
}

} // namespace zv
