// Remote creation speed: 10,000 creation round trips of the remote client
// (request built with the object stream, framed exchange, reply decoded,
// proxy created and bound) over one loopback connection to the stand-in
// application server, beside the limit: a bare socket loop that sends the
// same 40 framed bytes to the same server and reads back its echo. Both
// report the wall time per round trip (per_round_trip, in seconds).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "diag/ProgramFile.h"
#include "remote/DOClient.h"
#include "rtl/Guid.h"

using namespace zv;

namespace {

// Each benchmark iteration makes this many round trips, and per_round_trip divides by it.
constexpr int kRoundTrips = 10000;
const TGUID kAppServerClass = StringToGUID("{1934DA82-59B2-11D1-98CE-00A0249FD261}");
const TGUID kAppServerIntf = StringToGUID("{1934DA81-59B2-11D1-98CE-00A0249FD261}");
const TGUID kProxyClass = StringToGUID("{9BFD1E22-3963-11D5-A0BB-001060902721}");

// The stand-in server, answering every creation with id 42 and echoing any
// other request; stopped at the program's end.
class TServer {
public:
  // The port file is named after the process id and removed first, so a port left by an earlier
  // run is never read. With "--port 0" the server picks the port and writes it to that file.
  TServer() {
    FPortFile = (std::filesystem::temp_directory_path() /
                 ("zv-bench-appserver-" + std::to_string(::getpid())))
                    .string();
    std::remove(FPortFile.c_str());
    const std::string program = ZvProgramFolder(ZvProgramFileName()) + "zvappserver";
    FPid = ::fork();
    // If execl fails, _exit(127) ends the child without running the parent's static destructors.
    if (FPid == 0) {
      ::execl(program.c_str(), program.c_str(), "--port", "0", "--port-file", FPortFile.c_str(),
              "--max-seconds", "3600", "id 42", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Polls at most 1,500 times, 20 ms apart, 30 s in all. The file holds a word and then the
    // port. A read of a partly written file fails and sets Port to 0, so the loop tries again.
    for (int i = 0; i < 1500 && Port == 0; ++i) {
      std::ifstream in(FPortFile);
      std::string word;
      if (!(in >> word >> Port)) Port = 0;
      if (Port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (Port == 0) {
      std::fprintf(stderr, "zvappserver did not start (%s)\n", program.c_str());
      std::exit(1);
    }
  }
  // Sends SIGTERM, then waits so the server is reaped before the program exits.
  ~TServer() {
    std::remove(FPortFile.c_str());
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
  }
  int Port = 0;

private:
  std::string FPortFile;
  pid_t FPid = -1;
};

// Started on first use by either benchmark and stopped when static objects are destroyed at exit,
// so both benchmarks share one server.
TServer& Server() {
  static TServer server;
  return server;
}

// The least a proxy does: it is bound.
class TBareProxy final : public IDOProxyInit {
public:
  virtual ~TBareProxy() = default;
  // Counting starts at zero; the Release that brings the count back to zero deletes the proxy.
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefs; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  // The server interface, IDOProxyInit and IUnknown all yield this same object with one more
  // reference; any other interface leaves obj null.
  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (iid == kAppServerIntf || iid == IID_IDOProxyInit || iid == IID_IUnknown) {
      *obj = static_cast<IDOProxyInit*>(this);
      AddRef();
      return ZvS_OK;
    }
    *obj = nullptr;
    return ZvE_NOINTERFACE;
  }
  HResult ZV_STDCALL GetRemoteId(std::int32_t* id) override {
    *id = FId;
    return ZvS_OK;
  }
  // Stores the id given at binding, which GetRemoteId hands back.
  HResult ZV_STDCALL Initialize(std::int32_t id, TDCOMClientSocket*, std::int32_t) override {
    FId = id;
    return ZvS_OK;
  }

private:
  std::uint32_t FRefs = 0;
  std::int32_t FId = 0;
};

void BM_ClientCreation(benchmark::State& state) {
  const int port = Server().Port;
  // Points the client settings at the loopback server; port is captured by value.
  SetDCOMClientSettingsSource([port] {
    TDCOMClientSettings s;
    s.ServerName = "127.0.0.1";
    s.Port = port;
    return s;
  });
  // Every proxy made is a new TBareProxy whatever class is asked for, so the figure includes no
  // real proxy's work.
  SetProxyFactory([](const TGUID&) { return TComPtr<IDOProxyInit>(new TBareProxy()); });
  TInterfaceProxyRepository repository;
  // Registers the proxy class for the server interface that CreateInstance asks for below.
  repository.RegisterProxyObject(kAppServerIntf, kProxyClass);
  TDCOMClientManager manager(&repository);
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      TComPtr<IInterface> obj;
      if (manager.CreateInstance(kAppServerClass, kAppServerIntf, obj) != 0 || !obj)
        state.SkipWithError("creation failed");
    }
  }
  // kIsRate with kInvert turns round trips per second into seconds per round trip. For example, 3
  // iterations of 10,000 in 1.5 s give 20,000 per second, shown as 50 µs.
  state.counters["per_round_trip"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRoundTrips,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Clears both global hooks set above, so they do not outlive this benchmark.
  SetProxyFactory(nullptr);
  SetDCOMClientSettingsSource(nullptr);
}

bool SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. A
    // short send moves p forward and sends the rest.
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool RecvAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    // recv returns 0 when the peer has closed, which counts as failure just like an error.
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

void BM_BareEcho(benchmark::State& state) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // TCP_NODELAY sends each small request at once instead of letting Nagle's algorithm hold it
  // back.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(Server().Port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  // The creation request's 40 bytes, with a first integer that the server
  // echoes instead of answering.
  char request[40] = {0, 0, 0, 36, 3, 0, 0, 0};
  // Layout: bytes 0 to 3 hold the big-endian length 36 (40 bytes less this prefix), bytes 4 to 7
  // hold 3, 0, 0, 0, the class fills bytes 8 to 23 and the interface bytes 24 to 39.
  std::memcpy(request + 8, &kAppServerClass, 16);
  std::memcpy(request + 24, &kAppServerIntf, 16);
  // The echo is as long as the request, so each round trip reads back exactly 40 bytes.
  char reply[40];
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      if (!SendAll(fd, request, sizeof request) || !RecvAll(fd, reply, sizeof reply)) {
        state.SkipWithError("echo failed");
        break;
      }
    }
  }
  ::close(fd);
  state.counters["per_round_trip"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRoundTrips,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// UseRealTime reports wall time, which includes the waits on the socket that CPU time would leave
// out.
BENCHMARK(BM_ClientCreation)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareEcho)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
