// TZvMutex on the Windows mutex calls; see uSync.h.
#include "objects/uSync.h"

#include <windows.h>

#include <string>

#include "rtl/Exceptions.h"

namespace zv {

TZvMutex::TZvMutex(std::string_view name) {
  FHandle = CreateMutexA(nullptr, FALSE, std::string(name).c_str());
  if (!FHandle) throw EAbort("Operation aborted");
}

TZvMutex::~TZvMutex() {
  if (FHandle) CloseHandle(FHandle);
}

bool TZvMutex::Get(std::uint32_t timeout) {
  return WaitForSingleObject(FHandle, timeout) == WAIT_OBJECT_0;
}

} // namespace zv
