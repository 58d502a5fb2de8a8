// The repository's start-up and shut-down where no storage library exists;
// see uRepStartup.h.
#include "repository/uRepStartup.h"

namespace zv {

void ZvRepositoryStartup() {}
void ZvRepositoryShutdown() {}

} // namespace zv
