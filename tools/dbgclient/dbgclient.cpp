// dbgclient: a program that uses the debug channel the way framework code
// does, step by step as its arguments say, so that tests can watch a viewer
// from outside. It starts and stops the framework around the steps.
//
//   dbgclient STEP...
//     category NAME DESC   create a category
//     release NAME         release it
//     error NAME TEXT      SendError through it ("General" is the framework's)
//     startdebug           ZvStartDebug: attach a viewer, starting one if need be
//     logerrors            send every framework error to the viewer as well
//     zverror NUMBER       create (not raise) a framework error
//     signal EVENT         set the named event
//     wait EVENT           wait up to 60 s for the named event, handling
//                          window messages meanwhile
// Exit code 0, or 2 for a bad step, 3 for a missing event or a time-out.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "diag/uDebug.h"
#include "diag/uError.h"
#include "framework/Framework.h"

namespace {

using namespace zv;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h) CloseHandle(h);
  }
};
using unique_handle = std::unique_ptr<void, HandleCloser>;

bool WaitForEvent(const char* name) {
  unique_handle event(OpenEventA(SYNCHRONIZE, FALSE, name));
  if (!event) return false;
  const DWORD deadline = GetTickCount() + 60000;
  HANDLE h = event.get();
  for (;;) {
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(deadline - now) <= 0) return false;
    const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, deadline - now, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

int Run(int argc, char** argv) {
  std::map<std::string, std::unique_ptr<TZvDebugger>> categories;
  auto find = [&](const std::string& name) -> TZvDebugger* {
    if (name == "General") return ZvGeneralDebugger();
    const auto it = categories.find(name);
    return it == categories.end() ? nullptr : it->second.get();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    auto arg = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (step == "category") {
      const char* name = arg();
      const char* desc = arg();
      if (!name || !desc) return 2;
      categories[name] = std::make_unique<TZvDebugger>(name, desc);
    } else if (step == "release") {
      const char* name = arg();
      if (!name || !categories.erase(name)) return 2;
    } else if (step == "error") {
      const char* name = arg();
      const char* text = arg();
      TZvDebugger* category = name ? find(name) : nullptr;
      if (!category || !text) return 2;
      category->SendError(text);
    } else if (step == "startdebug") {
      ZvStartDebug();
    } else if (step == "logerrors") {
      LogErrorsToDebugger = true;
    } else if (step == "zverror") {
      const char* number = arg();
      if (!number) return 2;
      ZvError recorded(std::atoi(number), 2);
      (void)recorded;
    } else if (step == "signal") {
      const char* name = arg();
      unique_handle event(name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr);
      if (!event || !SetEvent(event.get())) return 3;
    } else if (step == "wait") {
      const char* name = arg();
      if (!name || !WaitForEvent(name)) return 3;
    } else {
      std::fprintf(stderr, "dbgclient: unknown step %s\n", step.c_str());
      return 2;
    }
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  TZvFrameworkScope framework;
  return Run(argc, argv);
}
