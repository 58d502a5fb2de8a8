// Starting programs, Windows services, and the host's identity: computer and
// user names, module file names, the platform family.
//
// Windows only: these functions are defined in Processes_win.cpp and exist in
// the Windows builds alone (ZvExecLocalFolder excepted, which is plain text).
//
// Failure rules: nothing here raises; failures come back as false or "".
//
// Thread safety: ZvExecLocalFile changes the process-wide current folder for
// the whole call (the wait included); it must not run on two threads at once
// nor while another thread relies on the current folder. Everything else may
// run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Starts the program that the first token of CommandLine names (found by the
// system's search rules) with CommandLine as its command line: hidden or shown
// normally, with start-up feedback, normal priority, no inherited handles, the
// caller's environment and current folder. With Wait, returns only after the
// program was idle for input and then ended; the calling thread handles no
// messages meanwhile. True when the program was started; its exit code is not
// read.
bool ZvExecFile(std::string_view commandLine, bool hidden, bool wait);

// ZvExecFile with the folder of the program to run made current for the
// call: the folder part of the first token of CommandLine (quoted or not),
// see ZvExecLocalFolder. When that token names no folder, or the folder
// cannot be made current, the caller's current folder stays. The caller's
// folder is current again on return, also when the start failed. A program
// named by a relative path with a folder is looked up from the new current
// folder, so give such programs with their full path.
bool ZvExecLocalFile(std::string_view commandLine, bool hidden, bool wait);

// The folder ZvExecLocalFile makes current: everything of the first token up
// to and including its last backslash or colon; "" when there is none.
std::string ZvExecLocalFolder(std::string_view commandLine);

// Asks the service control manager to start service Name (connect access to
// the manager, start access to the service only). True when the request was
// accepted; does not wait for the service to run.
bool ZvStartNTService(std::string_view name);
// True when service Name exists, its status can be read (status-query access
// only) and it is running.
bool ZvIsNTServiceRunning(std::string_view name);

// The computer's and the logged-on user's names; "" when the system fails.
std::string ZvGetComputerName();
std::string ZvGetUserName();
// The full file name of the loaded module with handle Module (an HMODULE;
// nullptr names the program file); "" when the system fails.
std::string ZvGetDLLName(void* module);
// True on the NT family of Windows.
bool ZvRunningOnNT();

} // namespace zv
