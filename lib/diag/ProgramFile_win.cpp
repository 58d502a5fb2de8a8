#include "diag/ProgramFile.h"

#include <windows.h>

namespace zv {

std::string ZvProgramFileName() {
  // Long paths do not fit MAX_PATH: grow the buffer until the name fits.
  std::string buffer(MAX_PATH + 2, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace zv
