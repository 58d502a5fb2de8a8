// TSocketConnection over BSD sockets (the native build's tests).
#include "remote/DOSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zv {

namespace {

[[noreturn]] void RaiseSocket(int code) {
  throw EIdSocketError("Socket Error # " + std::to_string(code) + "\r\n" + std::strerror(code));
}

} // namespace

void TSocketConnection::Open(const std::string& host, std::int32_t port,
                             std::int32_t recvBufferSize, std::int32_t sendBufferSize) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw EIdSocketError("Socket Error # 11001\r\nHost not found. (" + host + ")");
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) RaiseSocket(errno);
  FHandle = fd;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBufferSize, sizeof recvBufferSize);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
  if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    const int code = errno;
    Close();
    RaiseSocket(code);
  }
}

void TSocketConnection::SendAll(const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::send(static_cast<int>(FHandle), p, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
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
    const ssize_t n = ::recv(static_cast<int>(FHandle), p, count, 0);
    if (n == 0) {
      Close();
      throw EIdSocketError(std::string(SConnClosedGracefully));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      Close();
      RaiseSocket(code);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TSocketConnection::Close() noexcept {
  if (FHandle != kInvalid) ::close(static_cast<int>(FHandle));
  FHandle = kInvalid;
}

} // namespace zv
