// The object manager's host queries on Linux: the computer's name and the
// address test of ZvIsLocalComputerName through the C library's resolver.
#include "objects/uObjects.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include "rtl/AnsiStrings.h"

namespace zv {

std::string ZvLocalComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

bool iIsLocalAddress(std::string_view name) {
  const std::string text(name);
  in_addr probe{};
  if (inet_pton(AF_INET, text.c_str(), &probe) != 1) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(ZvLocalComputerName().c_str(), nullptr, &hints, &found) != 0 || !found)
    return false;
  char address[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &in->sin_addr, address, sizeof address) != nullptr;
  freeaddrinfo(found);
  return ok && AnsiSameText(address, name);
}

} // namespace zv
