// The Windows server has no scripted stand-in mode; see StandIn.h.
#include "StandIn.h"

#include <cstdio>

namespace zvsrv {

int RunStandIn(int, char**) {
  std::fputs("zvappserver: --store FILE is needed (the scripted stand-in runs on Linux only)\n", stderr);
  return 2;
}

} // namespace zvsrv
