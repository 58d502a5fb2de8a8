// Processes.h on Windows: CreateProcessA and the waits, the service control
// manager, the name and version queries.
#include <windows.h>

#include <memory>
#include <type_traits>

#include "host/Paths.h"
#include "host/Processes.h"

namespace zv {

namespace {

// Owners of the kernel and service-manager handles; closing keeps the
// caller's last-error code.
template <class H, BOOL(WINAPI* Close)(H)>
struct Closer {
  void operator()(H h) const {
    const DWORD err = GetLastError();
    Close(h);
    SetLastError(err);
  }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, Closer<HANDLE, CloseHandle>>;
using unique_service =
    std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, Closer<SC_HANDLE, CloseServiceHandle>>;

// Opens service Name with Access through a manager opened for connection
// only. The service handle is declared after the manager's, so it closes
// first.
struct OpenedService {
  unique_service Manager;
  unique_service Service;
};

OpenedService iOpenService(std::string_view name, DWORD access) {
  OpenedService s;
  s.Manager.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (s.Manager)
    s.Service.reset(OpenServiceA(s.Manager.get(), std::string(name).c_str(), access));
  return s;
}

} // namespace

bool ZvExecFile(std::string_view commandLine, bool hidden, bool wait) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK; // 0x41
  si.wShowWindow = hidden ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  // CreateProcessA may write into the command line.
  std::string cmd(commandLine);
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE,
                      NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
    return false;
  const unique_handle process(pi.hProcess);
  const unique_handle thread(pi.hThread);
  if (wait) {
    WaitForInputIdle(process.get(), INFINITE);
    WaitForSingleObject(process.get(), INFINITE);
  }
  return true;
}

bool ZvExecLocalFile(std::string_view commandLine, bool hidden, bool wait) {
  const std::string saved = ZvGetCurrentDir();
  const std::string folder = ZvExecLocalFolder(commandLine);
  if (!folder.empty())
    ZvSetCurrentDir(folder); // a failure leaves the caller's folder current
  const bool result = ZvExecFile(commandLine, hidden, wait);
  if (!saved.empty())
    ZvSetCurrentDir(saved);
  return result;
}

bool ZvStartNTService(std::string_view name) {
  const OpenedService s = iOpenService(name, SERVICE_START);
  return s.Service && StartServiceA(s.Service.get(), 0, nullptr);
}

bool ZvIsNTServiceRunning(std::string_view name) {
  const OpenedService s = iOpenService(name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  return s.Service && QueryServiceStatus(s.Service.get(), &status) &&
         status.dwCurrentState == SERVICE_RUNNING;
}

std::string ZvGetComputerName() {
  char buf[256];
  DWORD size = sizeof buf;
  return GetComputerNameA(buf, &size) ? std::string(buf, size) : std::string();
}

std::string ZvGetUserName() {
  char buf[256];
  DWORD size = sizeof buf;
  // The size returned counts the terminating zero.
  return GetUserNameA(buf, &size) && size > 0 ? std::string(buf, size - 1) : std::string();
}

std::string ZvGetDLLName(void* module) {
  // 262 is the customary buffer; a longer name is fetched whole.
  std::string buf(262, '\0');
  for (int tries = 0; tries < 6; ++tries) {
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), buf.data(),
                                       static_cast<DWORD>(buf.size()));
    if (n == 0)
      return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
  return {};
}

bool ZvRunningOnNT() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  static_assert(sizeof(OSVERSIONINFOA) == 148);
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

} // namespace zv
