// The application server as a process (bin/zvappserver --store) with real
// clients on loopback: the store shared by connections and kept in the file,
// hostile clients while a well-behaved one is served, locks released when a
// connection dies, the store intact after kill -9, 32 clients at once, and
// the exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "SrvClasses.h"
#include "StgStore.h"
#include "diag/ProgramFile.h"
#include "host/Paths.h"
#include "remote/DOSocket.h"
#include "support/AppServerClient.h"
#include "support/ScratchFolder.h"

namespace zvsrv {
namespace {

using namespace std::chrono_literals;
using zv::TDOSlot;
using zv::TDOWriter;
using zv::test::IntValue;
using zv::test::StrValue;
using zv::test::TSrvClient;

std::string ServerProgram() { return zv::ZvProgramFolder(zv::ZvProgramFileName()) + "zvappserver"; }

// The argument vector is built before fork, so after the fork the child only opens, duplicates,
// execs and exits; argv points into all, which the child inherits.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ServerProgram()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child sends stdout and stderr to /dev/null and exits with 127 when execv fails.
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit code, or 128 + the signal.
int AwaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // For example, a server killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A server process on a free port over Store, logging to a file.
class ServerProcess {
public:
  // Start is called from the constructor; when the port never appears, its ASSERT ends only Start,
  // and the test then fails on port 0.
  ServerProcess(const std::string& store, const std::vector<std::string>& extra = {}) : FStore(store) {
    Start(extra);
  }
  // Kills and reaps a server the test did not stop; Stop sets Pid to 0 so that this does not
  // happen twice.
  ~ServerProcess() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      AwaitExit(Pid);
    }
  }
  void Start(const std::vector<std::string>& extra = {}) {
    // The old port file is removed so that a port from an earlier run is never read.
    std::filesystem::remove(PortFile());
    // Port 0 lets the server pick a free port and report it in the port file; --max-seconds limits
    // how long a leftover server can run.
    std::vector<std::string> args = {"--store", FStore, "--port", "0", "--port-file", PortFile(),
                                     "--log", LogFile(), "--max-seconds", "600"};
    args.insert(args.end(), extra.begin(), extra.end());
    Pid = Spawn(args);
    // Polls for up to 400 × 50 ms = 20 s. The file holds a word and then the port, and a partial
    // read resets Port to 0 for the next try.
    for (int i = 0; i < 400 && Port == 0; ++i) {
      std::ifstream in(PortFile());
      std::string word;
      if (in >> word >> Port) break;
      Port = 0;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(Port, 0) << "the server did not start";
  }
  // SIGTERM (or another signal) and the exit code.
  int Stop(int signal = SIGTERM) {
    ::kill(Pid, signal);
    const int code = AwaitExit(Pid);
    Pid = 0;
    Port = 0;
    return code;
  }
  bool Alive() const { return Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) == 0; }
  std::string Log() const {
    std::ifstream in(LogFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The port and log files sit beside the store, so each test's scratch folder keeps its own.
  std::string PortFile() const { return FStore + ".port"; }
  std::string LogFile() const { return FStore + ".log"; }

  pid_t Pid = 0;
  int Port = 0;

private:
  std::string FStore;
};

// Builds the length prefix that goes before each raw frame.
const auto BigEndian = zv::test::FrameLength;
using Client = zv::test::TSrvSocketClient;

// A raw socket for the hostile clients.
int RawConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

void RawSend(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
  // the test process.
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// True when the server closed the connection (a receive sees its end).
bool ClosedByServer(int fd) {
  char c;
  // A 20 s receive timeout: recv returns 0 only on an orderly close, and a timeout (-1) or a
  // received byte (1) gives false.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return ::recv(fd, &c, 1, 0) == 0;
}

// VmRSS in KiB read from /proc, or -1 when the line is not found.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct ServerProcessTest : ::testing::Test {
  zv::test::ScratchFolder Folder{"srvproc"};
  // Each test gets its own scratch folder and store file.
  std::string Store = zv::ZvToSystemPath(Folder / "server.zvdb");
};

TEST_F(ServerProcessTest, ClientsShareTheStoreAndTheFileKeepsIt) {
  ServerProcess server(Store);
  {
    Client a(server.Port), b(server.Port);
    const std::int32_t sa = a->Storage(zv::CLSID_ZvComStorage), sb = b->Storage(zv::CLSID_ZvComStorage);
    ASSERT_TRUE(a->Write(sa, "\\Customers\\1", "Name;Credit", {StrValue("Nov\xC3\xA1k"), IntValue(500)}));
    // The other connection reads with a different letter case and still sees the first
    // connection's write.
    EXPECT_EQ(b->Read(sb, "\\customers\\1", "Name;Credit"),
              (std::vector<TDOSlot>{StrValue("Nov\xC3\xA1k"), IntValue(500)}));
    // dmConnect answers 0 and logs the user and the computer, as checked against the log below.
    const std::int32_t app = a->New(zv::CLSID_ZvAppServer);
    EXPECT_EQ(a->Call(app, zv::dmConnect, [](TDOWriter& w) { Put(w, zv::TDOConnectArgs{"eva", "PC7", "2.01.22"}); })
                  .R.Int(),
              0);
    // An unregistered class is refused, and its GUID is written to the log.
    EXPECT_EQ(b->Create({0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}}).Code(), kREGDB_E_CLASSNOTREG);
  }
  // The clients have been closed by the end of the block, and SIGTERM must give exit code 0.
  EXPECT_EQ(server.Stop(SIGTERM), 0);

  // Opening the file directly after the server has ended shows that the values were written to it.
  zvstg::TStgStore file;
  file.Open(Store);
  std::vector<zvstg::TStgSlot> values;
  ASSERT_TRUE(file.ReadValues(1, "\\Customers\\1", false, {"Name", "Credit"}, values));
  // The non-ASCII UTF-8 bytes come back unchanged through the network and the file.
  EXPECT_EQ(values[0]->Text, "Nov\xC3\xA1k");
  EXPECT_EQ(values[1]->Int, 500);

  const std::string log = server.Log();
  EXPECT_NE(log.find("accepted 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("ended 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("user \"eva\", computer \"PC7\""), std::string::npos) << log;
  EXPECT_NE(log.find("{01234567-89AB-CDEF-0102-030405060708}"), std::string::npos) << log;
}

TEST_F(ServerProcessTest, HostileClientsDoNotHoldUpAWellBehavedOne) {
  ServerProcess server(Store);
  Client good(server.Port);
  const std::int32_t stg = good->Storage(zv::CLSID_ZvComStorage);
  // A 200000-byte value of kind 2, the same kind the dispatcher test writes as binary. Each read
  // of it asks the server for about 200 KB.
  ASSERT_TRUE(good->Write(stg, "\\Big", "Blob", {zv::TDOValue{2, 0, 0, std::string(200000, 'b')}}));
  // The baseline is taken after the blob is stored, so only growth caused by the hostile clients
  // is measured.
  const long rssBefore = ResidentKiB(server.Pid);

  // A client that asks for large replies and never reads them: its own
  // connection blocks, nobody else's.
  const int silent = RawConnect(server.Port);
  std::thread flood([&] {
    TDOWriter open = zv::CallWriter(1, zv::dmStgOpen);
    Put(open, zv::TDOOpenArgs{"", false, "", ""});
    // A create frame of 36 bytes and an open, then 200 reads, all pipelined; that is about 40 MB
    // of replies that this socket never reads.
    std::string requests = BigEndian(36) + zv::EncodeCreateRequest(zv::CLSID_ZvComStorage, zv::IID_IUnknown) +
                           BigEndian(static_cast<std::uint32_t>(open.Bytes().size())) + open.Bytes();
    TDOWriter read = zv::CallWriter(1, zv::dmStgReadValuesEx);
    Put(read, zv::TDOValuesArgs{"\\Big", false, false, "Blob", {}}, false);
    // The replies fill the socket buffers, so the server's writes to this connection block, and
    // the send may block too, which is why it runs on its own thread.
    for (int i = 0; i < 200; ++i)
      requests += BigEndian(static_cast<std::uint32_t>(read.Bytes().size())) + read.Bytes();
    ::send(silent, requests.data(), requests.size(), MSG_NOSIGNAL);
  });

  // A frame over the limit (64 MiB), and lengths just under it of which
  // only a few bytes come.
  const int huge = RawConnect(server.Port);
  // A length of 0xFFFFFFF0 is far above the 64 MiB limit; the server must close this connection,
  // which is checked further down.
  RawSend(huge, BigEndian(0xFFFFFFF0u));
  std::vector<int> claims;
  for (int i = 0; i < 4; ++i) {
    claims.push_back(RawConnect(server.Port));
    // (64 << 20) - 1 = 67108863 bytes claimed and 16 sent; four of these claim 256 MiB that must
    // not be allocated ahead of the data.
    RawSend(claims.back(), BigEndian((64u << 20) - 1) + "only a few bytes");
  }
  const int truncated = RawConnect(server.Port);
  // The frame claims 40 bytes, only the first 20 of the create request arrive, and the socket is
  // closed.
  RawSend(truncated, BigEndian(40) + zv::EncodeCreateRequest(zv::CLSID_ZvComLocks, zv::IID_IUnknown).substr(0, 20));
  ::close(truncated);

  // Lying counts and unknown methods: error replies on a usable connection.
  Client liar(server.Port);
  const std::int32_t lstg = liar->Storage(zv::CLSID_ZvComStorage);
  TDOWriter lie = zv::CallWriter(lstg, zv::dmStgWriteValuesEx);
  // After the key, the flags and the name, the next count claims 2147483647 entries while only two
  // more integers follow; this is refused rather than allocated.
  lie.Text("\\K").Bool(true).Bool(false).Text("A").Int(0x7FFFFFFF).Int(6).Int(1);
  EXPECT_EQ(liar->Send(lie.Take()).Code(), kE_INVALIDARG);
  TDOWriter deep = zv::CallWriter(lstg, zv::dmStgWriteValuesEx);
  // 100000 semicolons, then a count of 100000 followed by that many -1 integers; this is also
  // refused as an invalid argument.
  deep.Text("\\K").Bool(true).Bool(false).Text(std::string(100000, ';')).Int(100000);
  for (int i = 0; i < 100000; ++i) deep.Int(-1);
  EXPECT_EQ(liar->Send(deep.Take()).Code(), kE_INVALIDARG);
  // Unknown, negative and maximal method numbers each get E_NOTIMPL on a connection that stays
  // usable.
  for (const int method : {4, 9, 22, 33, -1, 0x7FFFFFFF})
    EXPECT_EQ(liar->Call(lstg, static_cast<zv::TDOMethod>(method)).Code(), kE_NOTIMPL);
  // An integer where GetKeyNames reads its key text is refused as invalid.
  EXPECT_EQ(liar->Send(zv::CallWriter(lstg, zv::dmStgGetKeyNames).Int(0x7FFFFFFF).Take()).Code(), kE_INVALIDARG);

  // Checked after the other work, so the server has had time; ClosedByServer itself waits up to 20
  // s.
  EXPECT_TRUE(ClosedByServer(huge)) << "a frame over the limit ends its connection";
  // The well-behaved client all along.
  for (int i = 0; i < 20; ++i) {
    // Twenty write and read round trips, all answered while the flood and the claims are pending.
    ASSERT_TRUE(good->Write(stg, "\\Good", "N", {IntValue(i)}));
    ASSERT_EQ(good->Read(stg, "\\Good", "N"), std::vector<TDOSlot>{IntValue(i)});
  }
  flood.join();
  EXPECT_TRUE(server.Alive());
  // The claims and the unread replies cost no more than a few buffers: far
  // below what they add up to (256 MB claimed, 40 MB of replies asked for).
  EXPECT_LT(ResidentKiB(server.Pid) - rssBefore, 24 * 1024);
  // The raw sockets are closed before the server is stopped.
  for (const int fd : claims) ::close(fd);
  for (const int fd : {silent, huge}) ::close(fd);
  EXPECT_EQ(server.Stop(SIGTERM), 0) << "a blocked connection does not keep the server from ending";
}

TEST_F(ServerProcessTest, AConnectionThatDiesReleasesItsLocks) {
  ServerProcess server(Store);
  Client other(server.Port);
  // This lock object is created before the dying connection takes the lock.
  const std::int32_t mine = other->New(zv::CLSID_ZvComLocks);
  {
    Client dying(server.Port);
    const std::int32_t locks = dying->New(zv::CLSID_ZvComLocks);
    ASSERT_TRUE(dying->Lock(locks, "00001\\Desc"));
    // Refused while the dying connection holds the lock.
    ASSERT_FALSE(other->Lock(mine, "00001\\Desc"));
    // Half a request, then the connection is reset.
    const std::string half = BigEndian(100) + "\x02\0\0\0";
    dying.Socket.SendAll(half.data(), half.size());
  }
  bool granted = false;
  // Polls for up to 200 × 50 ms = 10 s, because the lock is only released once the server notices
  // the closed connection.
  for (int i = 0; i < 200 && !granted; ++i) {
    granted = other->Lock(mine, "00001\\Desc");
    if (!granted) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(granted) << server.Log();
  EXPECT_NE(server.Log().find("in the middle of a request"), std::string::npos);
}

TEST_F(ServerProcessTest, KilledDuringWritesLosesNoCommittedValue) {
  // Held by pointer so that a fresh server can be started on the same store after the kill.
  auto server = std::make_unique<ServerProcess>(Store);
  constexpr int kWriters = 4;
  std::atomic<bool> stop{false};
  // Each entry is the last i whose write the server acknowledged for that writer, or -1 before the
  // first one.
  std::vector<std::atomic<int>> acknowledged(kWriters);
  for (auto& a : acknowledged) a = -1;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer rewrites N = i with 500 bytes of padding under its own key until stop is set or
    // a write fails; the kill ends it with a zv::Exception.
    writers.emplace_back([&, w] {
      try {
        Client c(server->Port);
        const std::int32_t stg = c->Storage(zv::CLSID_ZvComStorage);
        for (int i = 0; !stop; ++i) {
          if (!c->Write(stg, "\\W" + std::to_string(w), "N;Pad", {IntValue(i), StrValue(std::string(500, 'p'))}))
            return;
          acknowledged[w] = i;
        }
      } catch (const zv::Exception&) {
        // the server was killed under this client
      }
    });
  }
  // The lowest acknowledged count over all writers.
  const auto slowest = [&] {
    int least = acknowledged[0];
    for (const auto& a : acknowledged) least = std::min(least, a.load());
    return least;
  };
  // Waits up to 3000 × 10 ms = 30 s until every writer has 20 acknowledged writes.
  for (int i = 0; i < 3000 && slowest() < 20; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(slowest(), 20) << "every writer got under way";
  // The kill lands while writes are in flight, and AwaitExit reports 128 + 9.
  EXPECT_EQ(server->Stop(SIGKILL), 128 + SIGKILL);
  // Set after the kill; writers still blocked on the dead socket end through a failed write or an
  // exception.
  stop = true;
  for (auto& t : writers) t.join();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Store.c_str(), &db), SQLITE_OK);
  // integrity_check returns one row, "ok", for a sound file; the callback joins every row, so any
  // reported problem makes check differ from "ok".
  std::string check;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &check, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(check, "ok");

  // A new server on the same file, to read back through the normal path.
  server = std::make_unique<ServerProcess>(Store);
  Client c(server->Port);
  const std::int32_t stg = c->Storage(zv::CLSID_ZvComStorage);
  for (int w = 0; w < kWriters; ++w) {
    const auto v = c->Read(stg, "\\W" + std::to_string(w), "N");
    ASSERT_EQ(v.size(), 1u);
    ASSERT_TRUE(v[0]);
    // Every write acknowledged before the kill must be in the file; one that was sent but not
    // acknowledged may also have landed, so the value can be higher.
    EXPECT_GE(v[0]->Int, acknowledged[w]) << "writer " << w;
  }
}

TEST_F(ServerProcessTest, ThirtyTwoClientsAtOnce) {
  ServerProcess server(Store);
  {
    Client setup(server.Port);
    // The shared value is written once and that client is closed before the threads start.
    ASSERT_TRUE(setup->Write(setup->Storage(zv::CLSID_ZvComStorage), "\\Shared", "Rate", {IntValue(25)}));
  }
  // 32 clients × 100 calls = 3200 writes to separate keys, interleaved with 3200 reads of one
  // shared key.
  constexpr int kClients = 32, kCalls = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back([&, k] {
      try {
        Client c(server.Port);
        const std::int32_t stg = c->Storage(zv::CLSID_ZvComStorage);
        for (int i = 0; i < kCalls; ++i) {
          // Failures are counted across threads, and the total is checked once after the joins.
          if (!c->Write(stg, "\\Client" + std::to_string(k), "N" + std::to_string(i), {IntValue(i)})) ++failures;
          if (c->Read(stg, "\\Shared", "Rate") != std::vector<TDOSlot>{IntValue(25)}) ++failures;
        }
      } catch (const zv::Exception& e) {
        ADD_FAILURE() << e.Message();
        ++failures;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures, 0);

  // A fresh connection checks that every write is in the store.
  Client check(server.Port);
  const std::int32_t stg = check->Storage(zv::CLSID_ZvComStorage);
  for (int k = 0; k < kClients; ++k) {
    std::string names;
    std::vector<TDOSlot> expected;
    for (int i = 0; i < kCalls; ++i) {
      // The list ends in a semicolon, which adds no name, as the 100 expected values show.
      names += "N" + std::to_string(i) + ";";
      expected.push_back(IntValue(i));
    }
    EXPECT_EQ(check->Read(stg, "\\Client" + std::to_string(k), names), expected) << "client " << k;
  }
}

TEST_F(ServerProcessTest, ExitCodes) {
  // A 4096-byte file of 'j' that the server cannot open as a store.
  const std::string junk = zv::ZvToSystemPath(Folder.File("junk.zvdb", std::string(4096, 'j')));
  // Exit code 0 for help and version, 1 when the server cannot start (a store it cannot open, an
  // address this machine does not have), and 2 for a bad command line.
  const struct {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"--store", junk, "--port", "0"}, 1},
      {{"--store", Store, "--bind", "192.0.2.1", "--port", "0"}, 1},
      {{"--store", Store, "--port", "65536"}, 2},
      {{"--store", Store, "--max-message", "lots"}, 2},
      {{"--store", Store, "--unknown", "x"}, 2},
      {{"--store"}, 2},
  };
  for (const auto& c : cases) {
    // Labels each case with its first argument and, when there is one, its third.
    SCOPED_TRACE(c.Args.front() + (c.Args.size() > 2 ? " " + c.Args[2] : ""));
    // Output goes to /dev/null through Spawn, so only the exit code is checked.
    EXPECT_EQ(AwaitExit(Spawn(c.Args)), c.Code);
  }
}

} // namespace
} // namespace zvsrv
