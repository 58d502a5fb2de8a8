// The thread's error information: how a failure crosses a module boundary.
// A class library must not let an exception leave it (on 32-bit Windows each
// module has its own exception tables), so its methods return a failure code
// and leave the failure's source, text and help context here; the caller
// takes them back on its side of the boundary. On Windows this is the
// platform's error object (SetErrorInfo / GetErrorInfo); elsewhere a
// per-thread record with the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zv {

struct TZvErrorInfo {
  std::string Source;      // who failed, e.g. the server's or library's name
  std::string Description; // the failure's text (system code page)
  std::int32_t HelpContext = 0;
};

// Replaces this thread's error information.
void ZvSetErrorInfo(const TZvErrorInfo& info);
// This thread's error information, which it then no longer holds; nullopt
// when there is none.
std::optional<TZvErrorInfo> ZvTakeErrorInfo();

} // namespace zv
