// The restart request at the end of an installation that needs one.
//
// Setup.exe links uRestart_win.cpp, which obtains the shutdown privilege and
// asks Windows to restart (ExitWindowsEx with EWX_REBOOT; the answer is not
// examined, the launcher ends either way). The end-to-end tests run a second
// build of the launcher that links uRestartRecord_win.cpp instead: it only
// records the request, so that a test run survives it.
#pragma once

namespace zv {

void RequestRestart();

} // namespace zv
