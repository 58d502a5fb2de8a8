// A small client of the application server for tests: builds requests with
// the call encoding (remote/DOCalls.h), hands them to an exchange (the
// dispatcher directly, or a socket to a server process: TSrvSocketClient)
// and reads replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "remote/DOCalls.h"
#include "remote/DOSocket.h"
#include "rtl/Interface.h"

namespace zv::test {

// One reply: its error record, or a reader positioned at its results.
struct TSrvReply {
  explicit TSrvReply(std::string bytes) : Bytes(std::move(bytes)), R(Bytes) { Error = DecodeReplyHead(R); }
  TSrvReply(const TSrvReply&) = delete;
  TSrvReply& operator=(const TSrvReply&) = delete;

  std::int32_t Code() const { return Error ? Error->Code : 0; }

  std::string Bytes;
  TDOReader R;
  std::optional<TDOErrorRecord> Error;
};

class TSrvClient {
public:
  using TExchange = std::function<std::string(const std::string&)>;
  explicit TSrvClient(TExchange exchange) : FExchange(std::move(exchange)) {}

  TSrvReply Send(const std::string& request) { return TSrvReply(FExchange(request)); }
  TSrvReply Create(const TGUID& classId, const TGUID& iid = IID_IUnknown) {
    return Send(EncodeCreateRequest(classId, iid));
  }
  // A new object's id; fails the test (and gives 0) on an error reply.
  std::int32_t New(const TGUID& classId) {
    TSrvReply r = Create(classId);
    EXPECT_FALSE(r.Error) << r.Error->Text;
    return r.Error ? 0 : r.R.Int();
  }
  // A call with the arguments that Args appends.
  TSrvReply Call(std::int32_t id, TDOMethod method, const std::function<void(TDOWriter&)>& args = {}) {
    TDOWriter w = CallWriter(id, method);
    if (args) args(w);
    return Send(w.Take());
  }

  // A storage object, opened, with its root set.
  std::int32_t Storage(const TGUID& classId, std::int32_t root = 1) {
    const std::int32_t id = New(classId);
    EXPECT_FALSE(Call(id, dmStgOpen, [](TDOWriter& w) { Put(w, TDOOpenArgs{"ignored.zvdb", false, "PC", "me"}); }).Error);
    EXPECT_FALSE(Call(id, dmStgSetRootKey, [&](TDOWriter& w) { w.Int(root); }).Error);
    return id;
  }
  // WriteValuesEx; true when written.
  bool Write(std::int32_t id, const std::string& key, const std::string& names, const std::vector<TDOSlot>& values,
             bool create = true, bool changePath = false) {
    TSrvReply r = Call(id, dmStgWriteValuesEx,
                       [&](TDOWriter& w) { Put(w, TDOValuesArgs{key, create, changePath, names, values}, true); });
    EXPECT_FALSE(r.Error) << r.Error->Text;
    return !r.Error && r.R.Bool();
  }
  // ReadValuesEx of existing key; the values (empty when the key is missing).
  std::vector<TDOSlot> Read(std::int32_t id, const std::string& key, const std::string& names) {
    TSrvReply r = Call(id, dmStgReadValuesEx,
                       [&](TDOWriter& w) { Put(w, TDOValuesArgs{key, false, false, names, {}}, false); });
    EXPECT_FALSE(r.Error) << r.Error->Text;
    if (r.Error) return {};
    r.R.Bool();
    r.R.Text();
    return r.R.Slots();
  }
  bool Lock(std::int32_t id, const std::string& name) {
    TSrvReply r = Call(id, dmLckLock, [&](TDOWriter& w) { w.Text(name); });
    EXPECT_FALSE(r.Error) << r.Error->Text;
    return !r.Error && r.R.Bool();
  }

private:
  TExchange FExchange;
};

// The 4-byte big-endian length that heads every frame on the socket.
inline std::string FrameLength(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A client on a socket of its own to a server on loopback: one frame out
// per request, one frame back per reply.
struct TSrvSocketClient {
  TSocketConnection Socket;
  TSrvClient C{[this](const std::string& request) {
    const std::string frame = FrameLength(static_cast<std::uint32_t>(request.size())) + request;
    Socket.SendAll(frame.data(), frame.size());
    unsigned char head[4];
    Socket.RecvExact(head, 4);
    std::string reply(std::uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3], '\0');
    Socket.RecvExact(reply.data(), reply.size());
    return reply;
  }};
  explicit TSrvSocketClient(int port) { Socket.Open("127.0.0.1", port, 65536, 65536); }
  TSrvClient* operator->() { return &C; }
};

inline TDOSlot IntValue(std::int32_t v) { return TDOValue{6, v, 0, ""}; }
inline TDOSlot StrValue(const std::string& v) { return TDOValue{7, 0, 0, v}; }

} // namespace zv::test
