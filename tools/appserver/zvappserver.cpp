// zvappserver: the application server. Workstations reach the repository's
// store, its locks and the server's classes through it over TCP.
//
//   zvappserver --store FILE [--port 8090] [--bind ADDRESS] [--log FILE]
//               [--max-message BYTES] [--port-file FILE] [--max-seconds S]
//   zvappserver --pg CONNINFO [the same options]
//
// It serves the store FILE (the storage library's SQLite format; created
// when missing) on ADDRESS (127.0.0.1 unless given) and PORT (0: a free
// one), and prints "PORT <n>" on its first output line once it accepts
// connections. With --pg the store and its locks are in a PostgreSQL
// database (a libpq connection string, its password from ~/.pgpass, the
// service file or PGPASSWORD), shared with every other server on it; native
// builds with libpq only. Logs one line per connection and per error to standard error
// or FILE. Ends with exit code 0 on SIGTERM or SIGINT (Ctrl-C on Windows);
// 1 when the store or the port cannot be opened; 2 for a usage error.
//
// --port-file and --max-seconds are the detached mode of tests started
// under Wine (see StandIn_posix.cpp): "PORT <n>" goes to FILE, the starter's
// handles are left, and the server ends when FILE is deleted or after S
// seconds.
//
// Without --store the program is the scripted stand-in of the remote
// client's tests (StandIn.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "SrvNet.h"
#include "SrvServer.h"
#include "StandIn.h"

#ifndef ZV_SERVER_VERSION
#define ZV_SERVER_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "zvappserver --store FILE [--port 8090] [--bind ADDRESS] [--log FILE]\n"
    "            [--max-message BYTES] [--port-file FILE] [--max-seconds S]\n"
    "    serves the store FILE to workstations (127.0.0.1 unless --bind is given)\n"
    "zvappserver --pg CONNINFO [the same options]\n"
    "    serves a store in a PostgreSQL database that several servers share\n"
    "zvappserver [--port N] [--log FILE] [--script FILE] [--call ANSWER]...\n"
    "            [--port-file FILE] [--max-seconds S] [ANSWER...]\n"
    "    the scripted stand-in for tests (Linux only)\n"
    "zvappserver --help | --version\n";

int Usage(const std::string& problem) {
  std::cerr << "zvappserver: " << problem << "\n" << kUsage;
  return 2;
}

// A whole decimal number in [lo, hi].
bool Number(const std::string& text, long long lo, long long hi, long long& out) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoll(text);
  return out >= lo && out <= hi;
}

} // namespace

int main(int argc, char** argv) {
  bool server = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "zvappserver " ZV_SERVER_VERSION "\n";
      return 0;
    }
    if (a == "--store" || a == "--pg") server = true;
  }
  if (!server) return zvsrv::RunStandIn(argc, argv);

  zvsrv::TSrvOptions options;
  std::string portFile;
  long long maxSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage("unknown option or missing value: " + a);
    const std::string v = argv[++i];
    long long n = 0;
    if (a == "--store") options.StoreFile = v;
    else if (a == "--pg") options.PgConnInfo = v;
    else if (a == "--bind") options.Bind = v;
    else if (a == "--log") options.LogFile = v;
    else if (a == "--port-file") portFile = v;
    else if (a == "--port" && Number(v, 0, 65535, n)) options.Port = static_cast<int>(n);
    else if (a == "--max-message" && Number(v, 16, 0xFFFFFFFFll, n)) options.MaxMessage = static_cast<std::uint64_t>(n);
    else if (a == "--max-seconds" && Number(v, 1, 100000000, n)) maxSeconds = n;
    else return Usage("unknown option or bad value: " + a + " " + v);
  }
  if (options.StoreFile.empty() == options.PgConnInfo.empty())
    return Usage("give either --store FILE or --pg CONNINFO");

  if (!portFile.empty()) zvsrv::NetDetach();
  zvsrv::NetCatchStopSignals();
  const auto deadline = maxSeconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds)
                                       : std::chrono::steady_clock::time_point::max();
  bool announced = false;
  const auto announce = [&](int port) {
    const std::string line = "PORT " + std::to_string(port);
    if (portFile.empty()) {
      std::cout << line << std::endl;
    } else {
      // Written aside and renamed, so that a reader never sees half of it.
      const std::string part = portFile + ".part";
      std::ofstream(part) << line << '\n';
      std::error_code ec;
      std::filesystem::rename(part, portFile, ec);
    }
    announced = true;
  };
  const auto stop = [&] {
    std::error_code ec;
    return zvsrv::NetStopRequested() || std::chrono::steady_clock::now() >= deadline ||
           (announced && !portFile.empty() && !std::filesystem::exists(portFile, ec));
  };
  return zvsrv::RunServer(options, announce, stop);
}
