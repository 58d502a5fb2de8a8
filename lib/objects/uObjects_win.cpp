// The object manager's host queries on Windows: the computer's name and the
// address test of ZvIsLocalComputerName through Winsock.
#include "objects/uObjects.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "host/Processes.h"

namespace zv {

namespace {

// Winsock started for the scope of one query.
class TWinsockScope {
public:
  TWinsockScope() {
    WSADATA data;
    FOk = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~TWinsockScope() {
    if (FOk) WSACleanup();
  }
  TWinsockScope(const TWinsockScope&) = delete;
  TWinsockScope& operator=(const TWinsockScope&) = delete;
  bool Ok() const { return FOk; }

private:
  bool FOk = false;
};

} // namespace

std::string ZvLocalComputerName() { return ZvGetComputerName(); }

std::string iResolveAddress(std::string_view name, bool resolve) {
  TWinsockScope winsock;
  if (!winsock.Ok()) return {};
  const std::string text(name);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  if (!resolve) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  char address[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &in->sin_addr, address, sizeof address) != nullptr;
  freeaddrinfo(found);
  return ok ? address : "";
}

} // namespace zv
