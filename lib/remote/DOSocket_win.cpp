// TSocketConnection over Winsock: connecting, closing and the single send
// and receive calls.
#include "remote/DOSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

namespace zv {

namespace {

// Winsock is started once per process and left running until its end.
void EnsureWinsock() {
  // A function-local static is initialised once, even under concurrent first calls, so WSAStartup
  // runs at most once; if it fails the value stays false and every later Open raises.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw EIdSocketError("Socket Error # 10093\r\nWinsock could not be started.");
}

} // namespace

void iRaiseSocketError(int code) {
  // The buffer starts zero-filled, so a failed lookup yields an empty text; the system text ends
  // in a line break, trimmed below.
  char text[256] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  throw EIdSocketError("Socket Error # " + std::to_string(code) + "\r\n" + message);
}

void TSocketConnection::Open(const std::string& host, std::int32_t port,
                             std::int32_t recvBufferSize, std::int32_t sendBufferSize) {
  // Closing first releases any earlier socket; Winsock must be running before getaddrinfo and
  // socket.
  Close();
  EnsureWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // Every resolver failure, whatever its cause, is reported with the same fixed code and the host
  // name.
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
    throw EIdSocketError("Socket Error # 11001\r\nHost not found. (" + host + ")");
  std::unique_ptr<addrinfo, void (WSAAPI*)(addrinfo*)> guard(found, ::freeaddrinfo);
  const SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // FHandle is still kInvalid here, from the Close above.
  if (s == INVALID_SOCKET) iRaiseSocketError(::WSAGetLastError());
  FHandle = static_cast<std::intptr_t>(s);
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&recvBufferSize),
               sizeof recvBufferSize);
  ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBufferSize),
               sizeof sendBufferSize);
  if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    // The error is fetched before Close, which may change it.
    const int code = ::WSAGetLastError();
    Close();
    iRaiseSocketError(code);
  }
}

namespace {

// Winsock moves at most INT_MAX bytes per call.
int Chunk(std::size_t count) { return count > 0x40000000 ? 0x40000000 : static_cast<int>(count); }

} // namespace

std::int64_t iSocketSend(std::intptr_t handle, const char* data, std::size_t count, int& code) {
  // Chunk caps one call's length at 0x40000000 bytes because Winsock takes an int; asked for 3
  // GiB, one call moves at most 1 GiB and returns that count, leaving the rest to the caller.
  // Unlike the POSIX version there is no retry: any failure returns -1 with WSAGetLastError in
  // code.
  const int n = ::send(static_cast<SOCKET>(handle), data, Chunk(count), 0);
  if (n != SOCKET_ERROR) return n;
  code = ::WSAGetLastError();
  return -1;
}

std::int64_t iSocketRecv(std::intptr_t handle, char* data, std::size_t count, int& code) {
  // Same cap as sending; a return of 0 means the peer closed the connection.
  const int n = ::recv(static_cast<SOCKET>(handle), data, Chunk(count), 0);
  if (n != SOCKET_ERROR) return n;
  code = ::WSAGetLastError();
  return -1;
}

void TSocketConnection::Close() noexcept {
  // Resetting to kInvalid makes a second Close do nothing.
  if (FHandle != kInvalid) ::closesocket(static_cast<SOCKET>(FHandle));
  FHandle = kInvalid;
}

} // namespace zv
