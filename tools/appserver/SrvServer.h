// The application server's main loop: listens, runs each connection on a
// thread of its own (its objects, its store connection, its locks), reads
// framed requests (a 4-byte big-endian length, then the bytes) into a buffer
// that grows only as bytes arrive, and hands them to the dispatcher
// (SrvDispatch.h). Ends when asked to: every connection is shut down and its
// thread joined, so that each call in progress finishes its transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zvsrv {

struct TSrvOptions {
  std::string StoreFile;
  // Not empty: the store and the locks are in this PostgreSQL database (a
  // libpq connection string), shared with the other servers on it. Only
  // in a native build with libpq (ZV_WITH_POSTGRES).
  std::string PgConnInfo;
  std::string Bind = "127.0.0.1";
  int Port = 8090;
  std::string LogFile;                       // empty: standard error
  std::uint64_t MaxMessage = 64ull << 20;    // the largest request frame
};

// Runs until Stop says so (asked about every 100 ms). Announce gets the
// listening port once the server accepts connections. Returns the exit code:
// 0 after a requested stop, 1 when the store or the port cannot be opened.
int RunServer(const TSrvOptions& options, const std::function<void(int port)>& announce,
              const std::function<bool()>& stop);

} // namespace zvsrv
