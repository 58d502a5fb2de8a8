// The object manager's host queries on Linux: the computer's name; the
// socket layer needs no start-up here.
#include "objects/uObjects.h"

#include <unistd.h>

namespace zv {

std::string ZvLocalComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

TZvSocketStack::TZvSocketStack() : FOk(true) {}
TZvSocketStack::~TZvSocketStack() = default;

} // namespace zv
