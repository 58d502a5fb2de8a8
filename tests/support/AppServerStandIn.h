// The stand-in application server (tools/appserver, a native Linux program)
// for one test: started with the test's answers on a free loopback port,
// its log of connections and requests readable, stopped with the object.
//
// The same native program serves the native tests and the Windows tests
// under Wine: Wine starts Linux programs, though without standard handles
// and without a process handle, so the server tells its port through a file
// and ends when that file is deleted (or after ten minutes at the latest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace zv::test {

class TAppServerStandIn {
public:
  // Answers: for creation requests, in order (the last one repeats); Calls:
  // for proxies' calls (empty: calls are echoed). See zvappserver.cpp.
  explicit TAppServerStandIn(const std::vector<std::string>& answers,
                             const std::vector<std::string>& calls = {});
  ~TAppServerStandIn();
  TAppServerStandIn(const TAppServerStandIn&) = delete;
  TAppServerStandIn& operator=(const TAppServerStandIn&) = delete;

  // "connect <n>" and "request <n> <hex bytes>" lines, in order.
  std::vector<std::string> Log() const;
  int Port = 0; // 0 when the server did not start

private:
  ScratchFolder FFolder{"appserver"};
  std::string FPortFile;
  std::intptr_t FProcess = 0;
};

// The real application server (zvappserver --store) on a store file of the
// test's, on loopback: started by the constructor, ended at once by Stop or
// the destructor (the way a crash ends it for its clients: no goodbye on
// the connections), started again on the same port by Start.
class TAppServerProcess {
public:
  // Store: the store file as this program names it; Port 0 picks a free one.
  explicit TAppServerProcess(const std::string& store, int port = 0);
  ~TAppServerProcess();
  TAppServerProcess(const TAppServerProcess&) = delete;
  TAppServerProcess& operator=(const TAppServerProcess&) = delete;

  // True once the server accepts connections (Port set).
  bool Start();
  void Stop();
  // The server's log: one line per connection and per error.
  std::vector<std::string> Log() const;
  int Port = 0;

private:
  ScratchFolder FFolder{"appserver"};
  std::string FStore, FPortFile;
  std::intptr_t FProcess = 0;
  bool FRunning = false;
};

// A loopback port that had no listener a moment ago.
int UnusedLoopbackPort();

// Module-private, per platform (AppServerStandIn_posix.cpp / _win.cpp).
// The stand-in program beside the test program.
std::string iStandInProgram();
// A file name as the native stand-in sees it.
std::string iNativePath(const std::string& name);
// Starts Program with Args; a token for iStopProgram (0 when the system
// gives none). Raises nothing: a failed start shows as a missing port file.
std::intptr_t iStartProgram(const std::string& program, const std::vector<std::string>& args);
// Waits for the end of a program that was asked to stop, where the system
// can tell.
void iAwaitProgram(std::intptr_t process);

} // namespace zv::test
