// The object manager's host queries on Linux: the computer's name and the
// address test of ZvIsLocalComputerName through the C library's resolver.
#include "objects/uObjects.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace zv {

std::string ZvLocalComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string iResolveAddress(std::string_view name, bool resolve) {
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
