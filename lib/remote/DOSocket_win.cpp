// TSocketConnection over Winsock.
#include "remote/DOSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

namespace zv {

namespace {

// Winsock is started once per process and left running until its end.
void EnsureWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw EIdSocketError("Socket Error # 10093\r\nWinsock could not be started.");
}

[[noreturn]] void RaiseSocket(int code) {
  char text[256] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  throw EIdSocketError("Socket Error # " + std::to_string(code) + "\r\n" + message);
}

} // namespace

void TSocketConnection::Open(const std::string& host, std::int32_t port,
                             std::int32_t recvBufferSize, std::int32_t sendBufferSize) {
  Close();
  EnsureWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
    throw EIdSocketError("Socket Error # 11001\r\nHost not found. (" + host + ")");
  std::unique_ptr<addrinfo, void (WSAAPI*)(addrinfo*)> guard(found, ::freeaddrinfo);
  const SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s == INVALID_SOCKET) RaiseSocket(::WSAGetLastError());
  FHandle = static_cast<std::intptr_t>(s);
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&recvBufferSize),
               sizeof recvBufferSize);
  ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBufferSize),
               sizeof sendBufferSize);
  if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    const int code = ::WSAGetLastError();
    Close();
    RaiseSocket(code);
  }
}

void TSocketConnection::SendAll(const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const int chunk = count > 0x40000000 ? 0x40000000 : static_cast<int>(count);
    const int n = ::send(static_cast<SOCKET>(FHandle), p, chunk, 0);
    if (n == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      Close();
      RaiseSocket(code);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TSocketConnection::RecvExact(void* data, std::size_t count) {
  char* p = static_cast<char*>(data);
  while (count > 0) {
    const int chunk = count > 0x40000000 ? 0x40000000 : static_cast<int>(count);
    const int n = ::recv(static_cast<SOCKET>(FHandle), p, chunk, 0);
    if (n == 0) {
      Close();
      throw EIdSocketError(std::string(SConnClosedGracefully));
    }
    if (n == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      Close();
      RaiseSocket(code);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TSocketConnection::Close() noexcept {
  if (FHandle != kInvalid) ::closesocket(static_cast<SOCKET>(FHandle));
  FHandle = kInvalid;
}

} // namespace zv
