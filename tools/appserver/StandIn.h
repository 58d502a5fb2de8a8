// The scripted stand-in of zvappserver: what the program does without
// --store, for the remote client's tests (StandIn_posix.cpp; the Windows
// server has no stand-in mode).
#pragma once

namespace zvsrv {

// Runs the stand-in with the program's arguments; its exit code.
int RunStandIn(int argc, char** argv);

} // namespace zvsrv
