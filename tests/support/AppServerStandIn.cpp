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

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(ZvToSystemPath(FPortFile));
    std::string word;
    if (in >> word >> Port && word == "PORT") return;
    Port = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "zvappserver did not start: " << iStandInProgram();
}

TAppServerStandIn::~TAppServerStandIn() {
  // The server looks for its port file ten times a second and ends when it
  // is gone.
  std::remove(ZvToSystemPath(FPortFile).c_str());
  iAwaitProgram(FProcess);
}

std::vector<std::string> TAppServerStandIn::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(ZvToSystemPath(FFolder / "log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

} // namespace zv::test
