// The object manager's host queries on Windows: the computer's name and the
// start-up of Winsock for the address look-up of ZvIsLocalComputerName.
#include "objects/uObjects.h"

#include <winsock2.h>

#include "host/Processes.h"

namespace zv {

std::string ZvLocalComputerName() { return ZvGetComputerName(); }

TZvSocketStack::TZvSocketStack() {
  WSADATA data;
  FOk = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

TZvSocketStack::~TZvSocketStack() {
  if (FOk) WSACleanup();
}

} // namespace zv
