// TSocketConnection's send and receive loops, shared by both systems; the
// single calls and the connection's set-up are in DOSocket_win.cpp and
// DOSocket_posix.cpp.
#include "remote/DOSocket.h"

namespace zv {

void TSocketConnection::SendAll(const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    int code = 0;
    const std::int64_t n = iSocketSend(FHandle, p, count, code);
    if (n < 0) {
      Close();
      iRaiseSocketError(code);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TSocketConnection::RecvExact(void* data, std::size_t count) {
  char* p = static_cast<char*>(data);
  while (count > 0) {
    int code = 0;
    const std::int64_t n = iSocketRecv(FHandle, p, count, code);
    if (n == 0) {
      Close();
      throw EIdSocketError(std::string(SConnClosedGracefully));
    }
    if (n < 0) {
      Close();
      iRaiseSocketError(code);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

} // namespace zv
