// A blocking TCP connection to a host and port, as the remote client needs
// it: connect, send all bytes, receive exactly N bytes, close. Winsock on
// Windows (DOSocket_win.cpp), BSD sockets elsewhere (DOSocket_posix.cpp).
//
// Every failure raises EIdSocketError and leaves the connection closed:
// "Socket Error # <code>" and the system's text for a failed call, or
// "Connection Closed Gracefully." when the peer closes while a receive
// waits. Receives wait without a time-out. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Exceptions.h"

namespace zv {

ZV_DECLARE_EXCEPTION(EIdSocketError, Exception)
inline constexpr std::string_view SConnClosedGracefully = "Connection Closed Gracefully.";

class TSocketConnection {
public:
  TSocketConnection() = default;
  ~TSocketConnection() { Close(); }
  TSocketConnection(const TSocketConnection&) = delete;
  TSocketConnection& operator=(const TSocketConnection&) = delete;

  // Resolves Host (a name or a dotted address) and connects to Port.
  void Open(const std::string& host, std::int32_t port, std::int32_t recvBufferSize,
            std::int32_t sendBufferSize);
  bool IsOpen() const { return FHandle != kInvalid; }
  void SendAll(const void* data, std::size_t count);
  void RecvExact(void* data, std::size_t count);
  void Close() noexcept;

private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t FHandle = kInvalid; // a SOCKET or a descriptor
};

// Module-private, per platform (DOSocket_win.cpp / DOSocket_posix.cpp); the
// loops around them are shared (DOSocket.cpp).
// One send or receive call on Handle for at most Count bytes: the bytes
// moved (a receive gives 0 when the peer has closed), or -1 with the
// system's error code in Code. Interrupted calls are repeated inside.
std::int64_t iSocketSend(std::intptr_t handle, const char* data, std::size_t count, int& code);
std::int64_t iSocketRecv(std::intptr_t handle, char* data, std::size_t count, int& code);
// Raises EIdSocketError "Socket Error # <code>" with the system's text.
[[noreturn]] void iRaiseSocketError(int code);

} // namespace zv
