// TSocketConnection over BSD sockets (the native build's tests): connecting,
// closing and the single send and receive calls.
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

// Raises EIdSocketError whose text is the number, a CR LF, then the C library's text for that
// errno value.
void iRaiseSocketError(int code) {
  throw EIdSocketError("Socket Error # " + std::to_string(code) + "\r\n" + std::strerror(code));
}

void TSocketConnection::Open(const std::string& host, std::int32_t port,
                             std::int32_t recvBufferSize, std::int32_t sendBufferSize) {
  // Closing first releases any earlier socket, so every throw below leaves FHandle at kInvalid,
  // either from this Close or from the Close after a failed connect.
  Close();
  addrinfo hints{};
  // Only IPv4 stream addresses are requested, and only the first result is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw EIdSocketError("Socket Error # 11001\r\nHost not found. (" + host + ")");
  // The address list is freed on every exit, including the throws below.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) iRaiseSocketError(errno);
  FHandle = fd;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBufferSize, sizeof recvBufferSize);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
  if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    // errno is saved before Close, which may overwrite it.
    const int code = errno;
    Close();
    iRaiseSocketError(code);
  }
}

std::int64_t iSocketSend(std::intptr_t handle, const char* data, std::size_t count, int& code) {
  // Retries when a signal interrupts the call. Otherwise it returns the bytes sent, which may be
  // fewer than count, or -1 with errno in code. MSG_NOSIGNAL turns a closed peer into an error
  // return instead of a SIGPIPE.
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(handle), data, count, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) {
      code = errno;
      return -1;
    }
  }
}

std::int64_t iSocketRecv(std::intptr_t handle, char* data, std::size_t count, int& code) {
  // Same retry rule as iSocketSend; a return of 0 means the peer closed the connection.
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle), data, count, 0);
    if (n >= 0) return n;
    if (errno != EINTR) {
      code = errno;
      return -1;
    }
  }
}

void TSocketConnection::Close() noexcept {
  // Resetting to kInvalid makes a second Close do nothing.
  if (FHandle != kInvalid) ::close(static_cast<int>(FHandle));
  FHandle = kInvalid;
}

} // namespace zv
