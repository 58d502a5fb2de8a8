// The address look-up behind ZvIsLocalComputerName, one body for every
// system: the socket API's getaddrinfo and inet_ntop are the same calls on
// Windows and elsewhere; only the headers and the socket layer's start-up
// (TZvSocketStack, in the platform files) differ.
#include "objects/uObjects.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zv {

std::string iResolveAddress(std::string_view name, bool resolve) {
  const TZvSocketStack stack;
  if (!stack.Ok()) return {};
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
