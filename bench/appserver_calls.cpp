// Application server throughput: calls per second through the real server
// (bin/zvappserver --store, a store in the temporary folder) with 1, 8 and
// 32 clients at once, each on its own loopback connection with its own
// storage object. Two calls: a ReadValuesEx of one value of a shared key,
// and a WriteValuesEx of one value of the client's own key (one committed
// transaction each). items_per_second is the calls per second of all
// clients together.
//
// ZV_BENCH_PG=CONNINFO puts the servers' store in that PostgreSQL database
// (zvappserver --pg) instead of the file; ZV_BENCH_SERVERS=2 starts two
// servers on the one store and spreads the clients over them, the set-up of
// a site that outgrew one server.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/ProgramFile.h"
#include "objects/iZarvikDO.h"
#include "remote/DOCalls.h"
#include "remote/DOSocket.h"

using namespace zv;

namespace {

// The server for the whole run; stopped at the program's end.
class TServer {
public:
  explicit TServer(int n) {
    FFolder = std::filesystem::temp_directory_path() /
              ("zv-bench-appserver-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    std::filesystem::create_directories(FFolder);
    const std::string program = ZvProgramFolder(ZvProgramFileName()) + "zvappserver";
    // Both servers of a two-server run share the first one's store file.
    const std::string store = (FFolder.parent_path() / ("zv-bench-appserver-" + std::to_string(::getpid()) + ".zvdb")).string(),
                      portFile = (FFolder / "port").string(), log = (FFolder / "log").string();
    const char* pg = std::getenv("ZV_BENCH_PG");
    FPid = ::fork();
    if (FPid == 0) {
      ::execl(program.c_str(), program.c_str(), pg ? "--pg" : "--store", pg ? pg : store.c_str(), "--port", "0",
              "--port-file", portFile.c_str(), "--log", log.c_str(), "--max-seconds", "3600",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 400 && Port == 0; ++i) {
      std::ifstream in(portFile);
      std::string word;
      if (!(in >> word >> Port)) Port = 0;
      if (Port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TServer() {
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
    std::filesystem::remove_all(FFolder);
  }
  int Port = 0;

private:
  std::filesystem::path FFolder;
  pid_t FPid = 0;
};

std::vector<std::unique_ptr<TServer>> GServers;

// One client: a connection and an opened storage object.
class TClient {
public:
  // Client N goes to server N modulo the number of servers.
  explicit TClient(int n) {
    FSocket.Open("127.0.0.1", GServers[static_cast<std::size_t>(n) % GServers.size()]->Port, 65536, 65536);
    FId = TDOReader(Exchange(EncodeCreateRequest(CLSID_ZvComStorage, IID_IUnknown))).Int();
    TDOWriter open = CallWriter(FId, dmStgOpen);
    Put(open, TDOOpenArgs{"", false, "bench", "bench"});
    Exchange(open.Take());
  }
  // Sends one request; the reply's results (its head checked).
  std::string Exchange(const std::string& request) {
    const std::uint32_t n = static_cast<std::uint32_t>(request.size());
    const std::string frame = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                          static_cast<char>(n >> 8), static_cast<char>(n)} + request;
    FSocket.SendAll(frame.data(), frame.size());
    unsigned char head[4];
    FSocket.RecvExact(head, 4);
    std::string reply(std::uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3], '\0');
    FSocket.RecvExact(reply.data(), reply.size());
    TDOReader r(reply);
    if (auto error = DecodeReplyHead(r)) throw EDOProtocolError(error->Text);
    return reply.substr(8);
  }
  std::int32_t Id() const { return FId; }

private:
  TSocketConnection FSocket;
  std::int32_t FId = 0;
};

void ReadShared(benchmark::State& state) {
  TClient c(state.thread_index());
  TDOWriter w = CallWriter(c.Id(), dmStgReadValuesEx);
  Put(w, TDOValuesArgs{"\\Bench\\Shared", true, false, "Rate", {}}, false);
  const std::string request = w.Take();
  for (auto _ : state) benchmark::DoNotOptimize(c.Exchange(request));
  state.SetItemsProcessed(state.iterations());
}

void WriteOwn(benchmark::State& state) {
  TClient c(state.thread_index());
  std::int32_t i = 0;
  const std::string key = "\\Bench\\Client" + std::to_string(state.thread_index());
  for (auto _ : state) {
    TDOWriter w = CallWriter(c.Id(), dmStgWriteValuesEx);
    Put(w, TDOValuesArgs{key, true, false, "N", {TDOValue{6, ++i, 0, ""}}}, true);
    benchmark::DoNotOptimize(c.Exchange(w.Take()));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ReadShared)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();
BENCHMARK(WriteOwn)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* servers = std::getenv("ZV_BENCH_SERVERS");
  const int count = servers && std::atoi(servers) == 2 ? 2 : 1;
  for (int n = 0; n < count; ++n) {
    GServers.push_back(std::make_unique<TServer>(n));
    if (GServers.back()->Port == 0) return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  GServers.clear();
  const std::string store = (std::filesystem::temp_directory_path() /
                             ("zv-bench-appserver-" + std::to_string(::getpid()) + ".zvdb")).string();
  for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(store + ext);
  benchmark::Shutdown();
  return 0;
}
