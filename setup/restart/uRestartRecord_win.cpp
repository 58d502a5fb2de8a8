// The restart request of the launcher's test build: appends one line
// "restart requested" to the file named by the environment variable
// ZV_RESTART_RECORD (nothing when it is unset). Only the e2e tests link it.
#include <windows.h>

#include <cstdio>

#include "setup/uRestart.h"

namespace zv {

void RequestRestart() {
  char name[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZV_RESTART_RECORD", name, sizeof name);
  if (n == 0 || n >= sizeof name) return;
  if (std::FILE* f = std::fopen(name, "ab")) {
    std::fputs("restart requested\r\n", f);
    std::fclose(f);
  }
}

} // namespace zv
