// Reads the record file that tools/standin appends to: one TStandInRun per
// run, in the order of their order numbers. Times are milliseconds since
// 1970 UTC, comparable with NowMs() of the test process.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/Paths.h"

namespace zv::test {

struct TStandInRun {
  int Order = 0;
  std::string Program, CmdLine, Cwd, Startup;
  long long Start = 0, End = 0; // End stays 0 while the run has not ended
  int Exit = 0;
};

inline long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline std::vector<TStandInRun> ReadStandInRecord(const std::string& file) {
  std::map<int, TStandInRun> runs;
  std::ifstream in(ZvToSystemPath(file), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const auto space = line.find(' ');
    const auto eq = line.find('=');
    if (space == std::string::npos || eq == std::string::npos || eq < space)
      continue;
    const int order = std::atoi(line.substr(0, space).c_str());
    const std::string key = line.substr(space + 1, eq - space - 1);
    const std::string value = line.substr(eq + 1);
    TStandInRun& r = runs[order];
    r.Order = order;
    if (key == "program") r.Program = value;
    else if (key == "cmdline") r.CmdLine = value;
    else if (key == "cwd") r.Cwd = value;
    else if (key == "startup") r.Startup = value;
    else if (key == "start") r.Start = std::atoll(value.c_str());
    else if (key == "end") r.End = std::atoll(value.c_str());
    else if (key == "exit") r.Exit = std::atoi(value.c_str());
  }
  std::vector<TStandInRun> result;
  for (auto& [order, run] : runs)
    result.push_back(run);
  return result;
}

} // namespace zv::test
