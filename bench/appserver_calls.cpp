// Application server throughput: calls per second through the real server
// (bin/zvappserver --store, a store in the temporary folder) with 1, 8 and
// 32 clients at once, each on its own loopback connection with its own
// storage object. Two calls: a ReadValuesEx of one value of a shared key,
// and a WriteValuesEx of one value of the client's own key (one committed
// transaction each). items_per_second is the calls per second of all
// clients together.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
  TServer() {
    FFolder = std::filesystem::temp_directory_path() / ("zv-bench-appserver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
    const std::string program = ZvProgramFolder(ZvProgramFileName()) + "zvappserver";
    const std::string store = (FFolder / "bench.zvdb").string(), portFile = (FFolder / "port").string(),
                      log = (FFolder / "log").string();
    FPid = ::fork();
    if (FPid == 0) {
      ::execl(program.c_str(), program.c_str(), "--store", store.c_str(), "--port", "0", "--port-file",
              portFile.c_str(), "--log", log.c_str(), "--max-seconds", "3600", static_cast<char*>(nullptr));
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

TServer* GServer = nullptr;

// One client: a connection and an opened storage object.
class TClient {
public:
  TClient() {
    FSocket.Open("127.0.0.1", GServer->Port, 65536, 65536);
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
  TClient c;
  TDOWriter w = CallWriter(c.Id(), dmStgReadValuesEx);
  Put(w, TDOValuesArgs{"\\Bench\\Shared", true, false, "Rate", {}}, false);
  const std::string request = w.Take();
  for (auto _ : state) benchmark::DoNotOptimize(c.Exchange(request));
  state.SetItemsProcessed(state.iterations());
}

void WriteOwn(benchmark::State& state) {
  TClient c;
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
  TServer server;
  if (server.Port == 0) return 1;
  GServer = &server;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
