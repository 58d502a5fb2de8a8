// The application server's sockets on Linux; see SrvNet.h.
#include "SrvNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace zvsrv {

namespace {
// Set only by the signal handler. The volatile sig_atomic_t type lets the handler write it and the
// server loop read it.
volatile std::sig_atomic_t GStop = 0;
void OnStop(int) { GStop = 1; }
} // namespace

bool NetStartup(std::string&) {
  // With SIGPIPE ignored, writing to a closed peer fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

TNetHandle NetListen(const std::string& address, int port, std::string& error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return kNoSocket;
  }
  // With SOCK_CLOEXEC, programs the server starts do not inherit the socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return kNoSocket;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The backlog lets up to 64 connections wait for accept.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    error = address + " port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

int NetLocalPort(TNetHandle listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TNetHandle NetAccept(TNetHandle listener, int timeoutMs, std::string& peer) {
  pollfd p{static_cast<int>(listener), POLLIN, 0};
  // A timeout, a poll failure and an interrupting signal all return kNoSocket, so the caller can
  // check NetStopRequested and wait again.
  if (::poll(&p, 1, timeoutMs) <= 0) return kNoSocket;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // If inet_ntop fails, the peer text stays "?".
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
  return fd;
}

std::int64_t NetRecv(TNetHandle h, char* data, std::size_t count) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(h), data, count, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool NetSendAll(TNetHandle h, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::send(static_cast<int>(h), data, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send of 0 bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void NetShutdown(TNetHandle h) { ::shutdown(static_cast<int>(h), SHUT_RDWR); }
void NetClose(TNetHandle h) { ::close(static_cast<int>(h)); }

void NetCatchStopSignals() {
  struct sigaction sa {};
  // sa_flags stays 0, so SA_RESTART is off, and a blocked poll returns when a stop signal arrives.
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool NetStopRequested() { return GStop != 0; }

void NetDetach() {
  ::close_range(3, ~0u, 0);
  // The standard streams are pointed at /dev/null rather than closed, so descriptors 0 to 2 stay
  // taken and later opens cannot land on them.
  std::freopen("/dev/null", "r", stdin);
  std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
}

} // namespace zvsrv
