// The application server's main loop; see SrvServer.h.
#include "SrvServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "SrvDispatch.h"
#include "SrvNet.h"
#ifdef ZV_WITH_POSTGRES
#include "PgLocks.h"
#include "PgStore.h"
#endif

namespace zvsrv {

namespace {

// One line per event, with the time, to standard error or the log file.
class TSrvLog {
public:
  // An empty name means standard error. Otherwise the file is opened for appending.
  explicit TSrvLog(const std::string& file) {
    FWanted = !file.empty();
    if (FWanted) FFile = std::fopen(file.c_str(), "a");
  }
  ~TSrvLog() {
    if (FFile) std::fclose(FFile);
  }
  // Fails only when a file was asked for and could not be opened; standard error never fails.
  bool Failed() const { return FFile == nullptr && FWanted; }
  void Line(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    // The stamp is in UTC, because gmtime_s and gmtime_r convert without the local zone.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // The lock is taken only around the write, so lines from worker threads never interleave. Each
    // line is flushed at once.
    std::lock_guard<std::mutex> guard(FLock);
    std::FILE* out = FFile ? FFile : stderr;
    std::fprintf(out, "%s %s\n", stamp, text.c_str());
    std::fflush(out);
  }

private:
  std::mutex FLock;
  std::FILE* FFile = nullptr;
  bool FWanted = false;
};

// Receives exactly count bytes; false when the connection ended first.
bool RecvExact(TNetHandle h, char* data, std::size_t count) {
  while (count > 0) {
    const std::int64_t n = NetRecv(h, data, count);
    // NetRecv may return fewer bytes than asked for, hence the loop. Both 0 (peer closed) and -1
    // (error) end it.
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string BigEndian(std::uint32_t n) {
  // For example, 300 becomes the bytes 00 00 01 2C, most significant first.
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Serves one connection until it ends; the reason why, for the log.
std::string Serve(TNetHandle h, TSrvConnection& connection, std::uint64_t maxMessage) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::string request;
  for (;;) {
    unsigned char head[4];
    if (!RecvExact(h, reinterpret_cast<char*>(head), 4)) return "closed by the client";
    // For example, the head bytes 00 01 00 00 give 65536.
    const std::uint64_t length = std::uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
    // The limit is checked before any memory is reserved for the request.
    if (length > maxMessage)
      return "error: a request of " + std::to_string(length) + " bytes is over the limit of " +
             std::to_string(maxMessage);
    // Grows with the bytes that came, never to the claimed length at once.
    request.clear();
    while (request.size() < length) {
      const std::size_t have = request.size();
      // For example, a length of 150000 arrives in chunks of 65536, 65536 and 18928. A client that
      // claims 64 MiB but sends nothing costs at most 64 KiB.
      const std::size_t want = std::min<std::size_t>(kChunk, length - have);
      request.resize(have + want);
      if (!RecvExact(h, request.data() + have, want)) return "closed by the client in the middle of a request";
    }
    const std::string reply = connection.Handle(request);
    // The reply's size is cast to 32 bits for the big-endian prefix.
    const std::string frame = BigEndian(static_cast<std::uint32_t>(reply.size())) + reply;
    if (!NetSendAll(h, frame.data(), frame.size())) return "closed by the client before its reply";
    // Buffers up to 256 KiB of capacity are kept and reused by the next request.
    if (request.capacity() > 4 * kChunk) request = std::string(); // a large request's buffer goes back
  }
}

// The worker thread sets Done as its last step, and the main loop reads it. Only the main loop
// closes Socket.
struct TWorker {
  TNetHandle Socket = kNoSocket;
  std::thread Thread;
  std::atomic<bool> Done{false};
};

#ifdef ZV_WITH_POSTGRES
// The lock table of the PostgreSQL store: locks that every server on the
// database sees, ended with their owner's session (PgLocks.h).
class TPgLockTable final : public ILockTable {
public:
  // TPgLocks' constructor can throw; RunServer catches this and exits with 1.
  explicit TPgLockTable(const std::string& conninfo) : F(conninfo) {}
  bool TryLock(std::string_view name, std::uint64_t owner) override { return F.TryLock(name, owner); }
  bool Unlock(std::string_view name, std::uint64_t owner) override { return F.Unlock(name, owner); }
  void ReleaseAll(std::uint64_t owner) override { F.ReleaseAll(owner); }

private:
  zvstg::TPgLocks F;
};
#endif

} // namespace

int RunServer(const TSrvOptions& options, const std::function<void(int)>& announce,
              const std::function<bool()>& stop) {
  TSrvLog log(options.LogFile);
  if (log.Failed()) {
    std::fprintf(stderr, "zvappserver: cannot open the log file %s\n", options.LogFile.c_str());
    return 1;
  }
  TSrvShared shared;
  // The lambda keeps a reference to log. This holds because every worker is joined before
  // RunServer returns.
  shared.Log = [&log](const std::string& line) { log.Line(line); };
  std::unique_ptr<ILockTable> locks;
  if (options.PgConnInfo.empty()) {
    shared.StoreFile = options.StoreFile;
    shared.NewStore = [] { return std::make_unique<TSqliteStore>(); };
    locks = std::make_unique<TMemoryLockTable>();
  } else {
#ifdef ZV_WITH_POSTGRES
    // The connection string reaches libpq only; logs name the database.
    shared.StoreFile = options.PgConnInfo;
    shared.NewStore = [] { return std::make_unique<TStoreOf<zvstg::TPgStore>>(); };
    try {
      locks = std::make_unique<TPgLockTable>(options.PgConnInfo);
    } catch (const std::exception& e) {
      log.Line(std::string("error: the store cannot be opened: ") + e.what());
      return 1;
    }
#else
    log.Line("error: this server was built without PostgreSQL");
    return 1;
#endif
  }
  // Workers reach the lock table only through this raw pointer; the unique_ptr keeps ownership
  // until RunServer returns.
  shared.Locks = locks.get();

  std::string error;
  if (!NetStartup(error)) {
    log.Line("error: sockets: " + error);
    return 1;
  }
  std::string storeName;
  try {
    // Made (or checked) once before any client comes.
    auto check = shared.NewStore();
    // Opening the store once before listening means a bad store ends the program before any client
    // connects.
    check->Open(shared.StoreFile);
    storeName = check->FileName();
  } catch (const std::exception& e) {
    log.Line("error: the store " + (options.PgConnInfo.empty() ? options.StoreFile + " " : std::string()) +
             "cannot be opened: " + e.what());
    return 1;
  }
  const TNetHandle listener = NetListen(options.Bind, options.Port, error);
  if (listener == kNoSocket) {
    log.Line("error: cannot listen on " + error);
    return 1;
  }
  const int port = NetLocalPort(listener);
  log.Line("listening on " + options.Bind + " port " + std::to_string(port) + ", store " + storeName);
  // The port is announced only after listen succeeds, so a client that reads it can connect at
  // once.
  announce(port);

  std::list<TWorker> workers;
  // The stop check runs at least every 100 ms, because NetAccept waits no longer than that.
  while (!stop()) {
    std::string peer;
    const TNetHandle h = NetAccept(listener, 100, peer);
    // Only threads that have set Done are joined here, so the join never blocks the accept loop.
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->Done) {
        it->Thread.join();
        NetClose(it->Socket);
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    if (h == kNoSocket) continue;
    log.Line("accepted " + peer);
    // The container is a std::list so that the w captured by the thread stays valid while other
    // workers are added or erased.
    TWorker& w = workers.emplace_back();
    w.Socket = h;
    // The handle and peer are copied into the thread; shared, log and w are held by reference.
    w.Thread = std::thread([&shared, &log, &w, peer, h, max = options.MaxMessage] {
      std::string reason;
      {
        TSrvConnection connection(shared, peer);
        reason = Serve(h, connection, max);
      } // objects and locks released here
      log.Line("ended " + peer + ": " + reason);
      w.Done = true; // the socket is closed by the loop after the join

    });
  }
  log.Line("stopping");
  NetClose(listener);
  for (TWorker& w : workers)
    if (!w.Done) NetShutdown(w.Socket);
  // Finished and unfinished workers alike are joined and their sockets closed here.
  for (TWorker& w : workers) {
    w.Thread.join();
    NetClose(w.Socket);
  }
  log.Line("stopped");
  return 0;
}

} // namespace zvsrv
