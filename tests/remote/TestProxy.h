// The proxy class of the remote client's tests. Like any proxy it is bound
// by the client to a remote object id and the connection's socket; it
// records both, and makes calls of its own through the socket.
//
// Its calls (the stand-in server answers them by its --call answers, or
// echoes them): 32-bit LE 2, the remote object id, the method number (2 for
// Connect), then the method's texts as long strings. The reply: 32-bit LE
// (not used), status 0 and a 32-bit result code, or status 4 and an error
// record, which raises EDOError as the client's creation does.
//
// It serves the application server interface (Connect through the server;
// CreateObject through the process-wide client manager, which binds another
// test proxy) and the proxy initialisation interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects/iZarvikDO.h"
#include "objects/uObjCreate.h"
#include "remote/DOClient.h"

namespace zv::test {

class TTestProxy final : public TComObject<IDOProxyInit, IZvAppServer> {
public:
  struct TBinding {
    std::int32_t Id, Reserved;
    TDCOMClientSocket* Socket;
  };
  // Every Initialize of any test proxy, in order; the tests clear it.
  static inline std::vector<TBinding> Bindings;

  HResult ZV_STDCALL GetRemoteId(std::int32_t* id) override {
    *id = Id;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Initialize(std::int32_t id, TDCOMClientSocket* socket,
                                std::int32_t reserved) override {
    Id = id;
    Socket = socket;
    Bindings.push_back({id, reserved, socket});
    return ZvS_OK;
  }

  HResult ZV_STDCALL CreateObject(const TGUID& classId, IInterface** obj) override {
    *obj = nullptr;
    TComPtr<IInterface> made;
    if (!DCOMClientManager() || DCOMClientManager()->CreateInstance(classId, IID_IUnknown, made) != 0)
      return ZvE_UNEXPECTED;
    if (made) made->AddRef();
    *obj = made.Get();
    return ZvS_OK;
  }
  HResult ZV_STDCALL Connect(const char* userName, const char* computerName,
                             const char* version) override {
    TObjStream s(new TMemoryStream(), /*ownsStream=*/true, 0);
    std::int32_t v = 1;
    s.TransferItems({TTypedValue::Integer(2), TTypedValue::Integer(Id), TTypedValue::Integer(2),
                     TTypedValue::AnsiString(userName), TTypedValue::AnsiString(computerName),
                     TTypedValue::AnsiString(version)},
                    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, tdWrite, v);
    Socket->Send(s);
    std::int32_t unused = 0, status = 0, result = 0;
    s.TransferItems({TypedOf(vtInteger), TypedOf(vtInteger)}, {&unused, &status}, tdRead, v);
    TDCOMClientManager().UnmarshallError(status, s);
    if (status != 0) return ZvE_UNEXPECTED;
    s.TransferItems({TypedOf(vtInteger)}, {&result}, tdRead, v);
    return result;
  }

  // A call that is not one of the interfaces': the stand-in echoes it.
  std::string RoundTrip(const std::string& text) {
    TObjStream s(new TMemoryStream(), /*ownsStream=*/true, 0);
    std::int32_t v = 1;
    s.TransferItems({TTypedValue::Integer(2), TTypedValue::AnsiString(text)}, {nullptr, nullptr},
                    tdWrite, v);
    Socket->Send(s);
    std::int32_t kind = 0;
    std::string back;
    s.TransferItems({TypedOf(vtInteger), TypedOf(vtAnsiString)}, {&kind, &back}, tdRead, v);
    return back;
  }

  std::int32_t Id = -1;
  TDCOMClientSocket* Socket = nullptr;

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IDOProxyInit) return static_cast<IDOProxyInit*>(this);
    if (iid == IID_IZvAppServer) return static_cast<IZvAppServer*>(this);
    return nullptr;
  }
};

// The proxy behind an interface pointer that a creation gave (for any of
// its interfaces).
inline TTestProxy* ProxyOf(IInterface* obj) {
  void* init = nullptr;
  if (!obj || obj->QueryInterface(IID_IDOProxyInit, &init) != ZvS_OK) return nullptr;
  auto* proxy = static_cast<TTestProxy*>(static_cast<IDOProxyInit*>(init));
  proxy->Release();
  return proxy;
}

} // namespace zv::test
