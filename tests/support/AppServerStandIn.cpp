// The stand-in application server for one test: start, port, log and stop
// (the platform part starts the program; see AppServerStandIn.h).
#include "support/AppServerStandIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "host/Paths.h"

namespace zv::test {

namespace {

// Waits for the server's port file; the port, or 0 after 30 s.
int AwaitPort(const std::string& portFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(ZvToSystemPath(portFile));
    std::string word;
    int port = 0;
    if (in >> word >> port && word == "PORT") return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::vector<std::string> LinesOf(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(ZvToSystemPath(file));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

} // namespace

TAppServerStandIn::TAppServerStandIn(const std::vector<std::string>& answers,
                                     const std::vector<std::string>& calls)
    : FPortFile(FFolder / "port") {
  std::vector<std::string> args = {"--port", "0", "--port-file", iNativePath(FPortFile),
                                   "--log", iNativePath(FFolder / "log"), "--max-seconds", "600"};
  for (const std::string& c : calls) {
    args.push_back("--call");
    args.push_back(c);
  }
  args.insert(args.end(), answers.begin(), answers.end());
  FProcess = iStartProgram(iStandInProgram(), args);
  Port = AwaitPort(FPortFile);
  if (Port == 0) ADD_FAILURE() << "zvappserver did not start: " << iStandInProgram();
}

TAppServerStandIn::~TAppServerStandIn() {
  // The server looks for its port file ten times a second and ends when it
  // is gone.
  std::remove(ZvToSystemPath(FPortFile).c_str());
  iAwaitProgram(FProcess);
}

std::vector<std::string> TAppServerStandIn::Log() const { return LinesOf(FFolder / "log"); }

TAppServerProcess::TAppServerProcess(const std::string& store, int port)
    : FStore(store), FPortFile(FFolder / "port") {
  Port = port;
  if (!Start()) ADD_FAILURE() << "zvappserver --store did not start: " << iStandInProgram();
}

TAppServerProcess::~TAppServerProcess() { Stop(); }

bool TAppServerProcess::Start() {
  Stop();
  std::remove(ZvToSystemPath(FPortFile).c_str());
  FProcess = iStartProgram(iStandInProgram(),
                           {"--store", iNativePath(FStore), "--port", std::to_string(Port),
                            "--port-file", iNativePath(FPortFile), "--log",
                            iNativePath(FFolder / "log"), "--max-seconds", "900"});
  const int port = AwaitPort(FPortFile);
  FRunning = port != 0;
  if (FRunning) Port = port;
  return FRunning;
}

void TAppServerProcess::Stop() {
  if (!FRunning) return;
  std::remove(ZvToSystemPath(FPortFile).c_str());
  iAwaitProgram(FProcess);
  // Under Wine the end cannot be waited for: the server looks for its port
  // file ten times a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  FRunning = false;
}

std::vector<std::string> TAppServerProcess::Log() const { return LinesOf(FFolder / "log"); }

} // namespace zv::test
