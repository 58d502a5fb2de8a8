// The repository's start-up and shut-down on Windows; see uRepStartup.h.
#include "repository/uRepStartup.h"

#include "objects/uObjCreate.h"
#include "repository/uRepObj.h"

namespace zv {

namespace {
TZvRepositoryClassRegistrations GRegistrations;
} // namespace

void ZvRepositoryStartup() {
  ZvRegisterRepositoryClasses();
  ZvSetClassRegistrations(&GRegistrations);
}

void ZvRepositoryShutdown() {
  // A source that somebody else installed meanwhile (a test) stays.
  TZvClassRegistrations* current = ZvSetClassRegistrations(nullptr);
  if (current != &GRegistrations) ZvSetClassRegistrations(current);
}

} // namespace zv
