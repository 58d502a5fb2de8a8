// Object creation's Windows part: loading class libraries by full path
// without searching the current folder, the single-instance guard of the
// storage file, and the start of the local provider program or service.
#include "objects/uObjCreate.h"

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

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif
#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

bool ProviderWindowShown() {
  return FindWindowA(std::string(kProviderWindowClass).c_str(), nullptr) != nullptr;
}

} // namespace

void* iLoadLibrary(const std::string& fullName) {
  // The library's own folder and the system folders only; the current folder
  // and PATH are never searched, for the library nor for what it imports.
  HMODULE h = LoadLibraryExA(fullName.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!h && GetLastError() == ERROR_INVALID_PARAMETER)
    // Systems without the restricted search flags.
    h = LoadLibraryExA(fullName.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return reinterpret_cast<void*>(h);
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

bool iStartProvider() {
  const TZvManagerSettings& s = ZvManagerSettings();
  if (s.ProviderType == 0 && ZvIsLocalComputerName(s.ServerName)) {
    if (!ProviderWindowShown() && ZvFileExists(s.ProviderEXE)) {
      ZvExecFile("\"" + s.ProviderEXE + "\"", /*hidden=*/true, /*wait=*/false);
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(ProviderStartTimeout);
      while (!ProviderWindowShown()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      // The provider shows its window before it accepts connections.
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
  }
  if (s.ProviderType == 1 && ZvIsLocalComputerName(s.ServerName) && ZvRunningOnNT() &&
      !ZvIsNTServiceRunning(kAppServerService))
    ZvStartNTService(kAppServerService);
  return true;
}

} // namespace zv
