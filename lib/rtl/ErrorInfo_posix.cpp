// The thread's error information without a platform error object: one
// record per thread.
#include "rtl/ErrorInfo.h"

namespace zv {

namespace {
thread_local std::optional<TZvErrorInfo> GErrorInfo;
}

void ZvSetErrorInfo(const TZvErrorInfo& info) { GErrorInfo = info; }

std::optional<TZvErrorInfo> ZvTakeErrorInfo() {
  std::optional<TZvErrorInfo> info = std::move(GErrorInfo);
  GErrorInfo.reset();
  return info;
}

} // namespace zv
