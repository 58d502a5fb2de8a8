// Starting the native stand-in application server from a Windows test under
// Wine: CreateProcess runs a Linux program by its file name (Z:\...), hands
// it no standard handles and gives back no process handle; file names are
// passed in their Linux form (wine_get_unix_file_name).
#include "support/AppServerStandIn.h"

#include <winsock2.h>
#include <windows.h>

#include "diag/ProgramFile.h"

namespace zv::test {

std::string iStandInProgram() { return ZvProgramFolder(ZvProgramFileName()) + "zvappserver"; }

std::string iNativePath(const std::string& name) {
  using TUnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return name; // not under Wine: the start fails visibly
  const std::wstring wide(name.begin(), name.end()); // our names are ASCII
  char* p = unixName(wide.c_str());
  if (!p) return name;
  std::string result = p;
  HeapFree(GetProcessHeap(), 0, p);
  return result;
}

std::intptr_t iStartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = "\"" + program + "\"";
  for (const std::string& a : args) cmd += " \"" + a + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
  }
  return 0;
}

// A Linux program started by Wine cannot be waited for; it ends on its own
// within a tenth of a second of its port file's removal.
void iAwaitProgram(std::intptr_t) {}

int UnusedLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(s);
  WSACleanup();
  return ntohs(addr.sin_port);
}

} // namespace zv::test
