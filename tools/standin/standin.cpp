// standin.exe: a stand-in for an outside program that tests and the demo
// start, e.g. copied as IBSetup.exe or T7Setup.exe into a setup archive.
//
// It appends what it saw to a record file, optionally waits, optionally
// writes a log file with given bytes, and exits with a given code.
//
// Settings, first found wins:
//   1. an argument --record=F  --sleep=MS  --exit=N  --log=F  --log-text=T
//   2. the environment variable ZV_STANDIN_<PROGRAM>_<NAME>, where PROGRAM is
//      the upper-case base name of this program file (IBSETUP for
//      IBSetup.exe) and NAME one of RECORD, SLEEP, EXIT, LOG, LOG_TEXT
//   3. the environment variable ZV_STANDIN_<NAME>
// Other arguments are ignored (they are recorded with the command line).
// A relative log name is taken against the current folder. The log text
// understands \r, \n, \z (Ctrl-Z), \\ and \xHH.
//
// Record file: lines "<order> <key>=<value>" appended in CP1250, where order
// counts the runs recorded in that file (1 for the first). Keys, in order:
// program (base name as started), cmdline (GetCommandLineA), cwd (current
// folder), startup (the start-up record's flags and show state as
// "0x41,0"), launcher (the launcher's window, class "TfrmMain", when this
// run started: "visible", "hidden" or "none"), start (ms since 1970 UTC),
// then after the wait and the log: end, exit. Runs that share a record file
// take turns through a named mutex, so their order numbers stay distinct.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/CmdLine.h"

namespace {

std::string ProgramBaseName() {
  char buf[1024];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string name(buf, n < sizeof buf ? n : 0);
  name = name.substr(name.find_last_of("\\/:") + 1);
  return name.substr(0, name.find_last_of('.'));
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Params are split from GetCommandLineA by the framework's rules, not the C
// runtime's: there a quoted folder with a trailing backslash ("C:\x\") would
// swallow the following arguments.
std::string Setting(const std::vector<std::string>& params, const std::string& arg,
                    const std::string& env, const std::string& program) {
  const std::string prefix = "--" + arg + "=";
  for (std::size_t i = 1; i < params.size(); ++i)
    if (params[i].rfind(prefix, 0) == 0)
      return params[i].substr(prefix.size());
  for (const std::string& name : {"ZV_STANDIN_" + Upper(program) + "_" + env, "ZV_STANDIN_" + env}) {
    if (const char* v = std::getenv(name.c_str()))
      return v;
  }
  return {};
}

std::string Unescape(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      r += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'r') r += '\r';
    else if (c == 'n') r += '\n';
    else if (c == 'z') r += '\x1A';
    else if (c == 'x' && i + 2 < s.size()) {
      r += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else r += c;
  }
  return r;
}

// Whether a launcher window (class "TfrmMain") exists and is visible.
BOOL CALLBACK FindLauncher(HWND wnd, LPARAM lp) {
  char cls[32] = {};
  GetClassNameA(wnd, cls, sizeof cls);
  if (lstrcmpA(cls, "TfrmMain") != 0)
    return TRUE;
  auto* state = reinterpret_cast<std::string*>(lp);
  *state = IsWindowVisible(wnd) ? "visible" : "hidden";
  return *state == "visible" ? FALSE : TRUE;
}

std::string LauncherState() {
  std::string state = "none";
  EnumWindows(&FindLauncher, reinterpret_cast<LPARAM>(&state));
  return state;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Counts the runs already in the record file.
int RunsIn(const std::string& record) {
  std::ifstream in(record, std::ios::binary);
  std::string line;
  int runs = 0;
  while (std::getline(in, line))
    if (line.find(" cmdline=") != std::string::npos)
      ++runs;
  return runs;
}

void Append(const std::string& record, const std::string& text) {
  if (record.empty())
    return;
  std::ofstream(record, std::ios::binary | std::ios::app) << text;
}

} // namespace

int main() {
  const std::vector<std::string> params = zv::ZvCommandLineParams();
  const std::string program = ProgramBaseName();
  const std::string record = Setting(params, "record", "RECORD", program);
  const int sleepMs = std::atoi(Setting(params, "sleep", "SLEEP", program).c_str());
  const int exitCode = std::atoi(Setting(params, "exit", "EXIT", program).c_str());
  const std::string log = Setting(params, "log", "LOG", program);
  const std::string logText = Unescape(Setting(params, "log-text", "LOG_TEXT", program));

  const long long start = NowMs();
  const std::string launcher = LauncherState();
  char cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  GetStartupInfoA(&si);
  char startup[32];
  std::snprintf(startup, sizeof startup, "0x%lX,%u", static_cast<unsigned long>(si.dwFlags),
                static_cast<unsigned>(si.wShowWindow));

  int order = 0;
  {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "ZvStandInRecord");
    if (mutex)
      WaitForSingleObject(mutex, 10000);
    if (!record.empty()) {
      order = RunsIn(record) + 1;
      const std::string o = std::to_string(order) + " ";
      Append(record, o + "program=" + program + "\r\n" + o + "cmdline=" + GetCommandLineA() +
                         "\r\n" + o + "cwd=" + cwd + "\r\n" + o + "startup=" + startup +
                         "\r\n" + o + "launcher=" + launcher + "\r\n" + o +
                         "start=" + std::to_string(start) +
                         "\r\n");
    }
    if (mutex) {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
  }

  if (sleepMs > 0)
    Sleep(static_cast<DWORD>(sleepMs));
  if (!log.empty())
    std::ofstream(log, std::ios::binary | std::ios::trunc) << logText;

  const std::string o = std::to_string(order) + " ";
  Append(record, o + "end=" + std::to_string(NowMs()) + "\r\n" + o + "exit=" +
                     std::to_string(exitCode) + "\r\n");
  return exitCode;
}
