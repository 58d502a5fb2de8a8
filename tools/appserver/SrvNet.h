// The application server's sockets: the few calls the server loop needs,
// BSD sockets on Linux (SrvNet_posix.cpp) and Winsock on Windows
// (SrvNet_win.cpp), and the way each system asks a service to stop
// (SIGTERM/SIGINT; Ctrl-C and the console's close).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvsrv {

using TNetHandle = std::intptr_t;
inline constexpr TNetHandle kNoSocket = -1;

// Prepares the system's sockets; false with a text on failure.
bool NetStartup(std::string& error);
// A socket listening on address:port (port 0: any free one); kNoSocket with
// a text on failure.
TNetHandle NetListen(const std::string& address, int port, std::string& error);
int NetLocalPort(TNetHandle listener);
// Waits at most timeoutMs for a connection: its socket and the peer as
// "address:port", or kNoSocket when none came.
TNetHandle NetAccept(TNetHandle listener, int timeoutMs, std::string& peer);
// One receive of at most count bytes: the bytes received, 0 when the peer
// has closed, -1 on failure.
std::int64_t NetRecv(TNetHandle h, char* data, std::size_t count);
// Sends every byte; false when the connection failed.
bool NetSendAll(TNetHandle h, const char* data, std::size_t count);
// Ends both directions, so that a call blocked on h returns.
void NetShutdown(TNetHandle h);
void NetClose(TNetHandle h);

// Catches the system's stop requests; NetStopRequested tells whether one came.
void NetCatchStopSignals();
bool NetStopRequested();
// Leaves the starter's standard handles and inherited descriptors (the
// detached mode of tests started under Wine).
void NetDetach();

} // namespace zvsrv
