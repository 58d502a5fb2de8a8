// The application server's sockets on Windows (Winsock); see SrvNet.h.
#include "SrvNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>

namespace zvsrv {

namespace {
std::atomic<bool> GStop{false};
// Any console event (Ctrl-C, Ctrl-Break, closing the window) only raises the flag. Returning TRUE
// marks the event as handled, so the default handler does not end the process and the main loop
// can stop by itself.
BOOL WINAPI OnConsoleEvent(DWORD) {
  GStop = true;
  return TRUE;
}
std::string ErrorText(int code) { return "socket error " + std::to_string(code); }
} // namespace

bool NetStartup(std::string& error) {
  WSADATA data;
  // Asks for Winsock 2.2. WSAStartup returns its error code directly rather than through
  // WSAGetLastError, so rc itself goes into the text.
  const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
  if (rc != 0) error = ErrorText(rc);
  return rc == 0;
}

TNetHandle NetListen(const std::string& address, int port, std::string& error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  // Accepts only dotted IPv4 text. inet_pton returns 1 on success and 0 for text it cannot parse.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return kNoSocket;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = ErrorText(::WSAGetLastError());
    return kNoSocket;
  }
  // SO_EXCLUSIVEADDRUSE keeps other sockets from binding the same address and port while this one
  // holds it. The result of setsockopt is not checked.
  const BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  // The backlog is 64. When bind or listen fails, the socket is closed before returning, so no
  // handle is left open.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
    error = address + " port " + std::to_string(port) + ": " + ErrorText(::WSAGetLastError());
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<TNetHandle>(s);
}

// With port 0 the system picks a free port, and getsockname reports the one it chose.
int NetLocalPort(TNetHandle listener) {
  sockaddr_in addr{};
  int len = sizeof addr;
  ::getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TNetHandle NetAccept(TNetHandle listener, int timeoutMs, std::string& peer) {
  WSAPOLLFD p{static_cast<SOCKET>(listener), POLLRDNORM, 0};
  // Waits at most timeoutMs. A timeout (0) and a poll error (negative) both give kNoSocket, so the
  // caller regains control about every timeoutMs to check for a stop.
  if (::WSAPoll(&p, 1, timeoutMs) <= 0) return kNoSocket;
  sockaddr_in addr{};
  int len = sizeof addr;
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  if (s == INVALID_SOCKET) return kNoSocket;
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // "?" stays as the peer's address when inet_ntop fails.
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
  return static_cast<TNetHandle>(s);
}

std::int64_t NetRecv(TNetHandle h, char* data, std::size_t count) {
  // The count is capped at 0x10000000 so that it fits an int. A larger request just returns fewer
  // bytes, and callers loop. A return of 0 means the peer closed.
  const int n = ::recv(static_cast<SOCKET>(h), data, static_cast<int>(count > 0x10000000 ? 0x10000000 : count), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool NetSendAll(TNetHandle h, const char* data, std::size_t count) {
  while (count > 0) {
    const int n = ::send(static_cast<SOCKET>(h), data, static_cast<int>(count > 0x10000000 ? 0x10000000 : count), 0);
    // A send of 0 bytes also counts as failure, so the loop cannot spin forever without progress.
    if (n == SOCKET_ERROR || n == 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Shutting down both directions wakes a thread blocked in recv on this socket but keeps the
// handle. NetClose frees the handle separately.
void NetShutdown(TNetHandle h) { ::shutdown(static_cast<SOCKET>(h), SD_BOTH); }
void NetClose(TNetHandle h) { ::closesocket(static_cast<SOCKET>(h)); }

void NetCatchStopSignals() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
bool NetStopRequested() { return GStop; }
void NetDetach() {}

} // namespace zvsrv
