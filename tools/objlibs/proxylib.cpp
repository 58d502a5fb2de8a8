// ZvTestProxyLib.dll: the remote client's test proxies in a class library of
// their own (see ProxyLib.h). Built with the framework's headers and its
// object stream, like any proxy library; it calls nothing of the program
// that loads it except through interface slots.
#include <windows.h>

#include <atomic>
#include <string>

#include "ProxyLib.h"
#include "objects/iZarvikDO.h"
#include "objects/uObjCreate.h"
#include "remote/DOClient.h"
#include "remote/SuperStream.h"
#include "rtl/ErrorInfo.h"
#include "rtl/Streams.h"

namespace {

using namespace zv;
using namespace zv::test;

std::atomic<long> gLive{0};
constexpr const char* kSource = "ZvTestProxyLib";
constexpr HResult kNoAggregation = static_cast<HResult>(0x80040110u); // CLASS_E_NOAGGREGATION

// Reports an exception of this library as error information and a result.
HResult Failed(const std::exception& e) {
  ZvSetErrorInfo({kSource, e.what(), 0});
  return ZvE_FAIL;
}

// One message to the server and its reply, in Stream (which then holds the
// reply at position 0), through the socket's slots. A failure leaves the
// socket's error information in place and gives its result.
HResult Exchange(IDOSocketExchange* socket, TObjStream& stream) {
  if (!socket) {
    ZvSetErrorInfo({kSource, "The proxy is not bound.", 0});
    return ZvE_FAIL;
  }
  std::string bytes(static_cast<std::size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  std::int32_t size = 0;
  HResult r = socket->Exchange(bytes.data(), static_cast<std::int32_t>(bytes.size()), &size);
  if (r != ZvS_OK) return r;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  r = socket->ReadReply(bytes.data(), size);
  if (r != ZvS_OK) return r;
  stream.SetSize(0);
  stream.WriteBuffer(bytes.data(), size);
  stream.SetPosition(0);
  return ZvS_OK;
}

// Reads a reply's head; status 4 becomes error information.
HResult ReplyStatus(TObjStream& stream) {
  std::int32_t unused = 0, status = 0, v = 1;
  stream.TransferItems({TypedOf(vtInteger), TypedOf(vtInteger)}, {&unused, &status}, tdRead, v);
  if (status == 0) return ZvS_OK;
  if (status == 4) {
    std::string source, text;
    std::int32_t code = 0;
    stream.TransferItems({TypedOf(vtAnsiString), TypedOf(vtAnsiString), TypedOf(vtInteger)},
                         {&source, &text, &code}, tdRead, v);
    ZvSetErrorInfo({source, text, code});
    return ZvDISP_E_EXCEPTION;
  }
  ZvSetErrorInfo({kSource, "Unexpected reply status " + std::to_string(status) + ".", 0});
  return ZvE_FAIL;
}

// The binding and the probe of every proxy here; Extra are the interfaces
// of the remote object that the proxy serves.
template <class... Extra>
class TProxy : public TComObject<IDOProxyInit, IZvProxyProbe, Extra...> {
public:
  TProxy() { ++gLive; }
  ~TProxy() override { --gLive; }

  HResult ZV_STDCALL GetRemoteId(std::int32_t* id) override {
    if (!id) return ZvE_POINTER;
    *id = FId;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Initialize(std::int32_t id, TDCOMClientSocket* socket,
                                std::int32_t reserved) override {
    (void)reserved;
    FId = id;
    FSocket = socket;
    return ZvS_OK;
  }

  HResult ZV_STDCALL GetBinding(std::int32_t* id, void** socket) override {
    if (!id || !socket) return ZvE_POINTER;
    *id = FId;
    *socket = FSocket;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Ping(std::int32_t* result) override {
    if (!result) return ZvE_POINTER;
    return Call(1, {}, result);
  }
  HResult ZV_STDCALL LiveObjects(std::int32_t* count) override {
    if (!count) return ZvE_POINTER;
    *count = gLive;
    return ZvS_OK;
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IDOProxyInit) return static_cast<IDOProxyInit*>(this);
    if (iid == IID_IZvProxyProbe) return static_cast<IZvProxyProbe*>(this);
    return nullptr;
  }

  // Method Method of the remote object with Texts as arguments; the
  // server's 32-bit result in Result.
  HResult Call(std::int32_t method, std::initializer_list<std::string> texts, std::int32_t* result) {
    try {
      TObjStream s(new TMemoryStream(), /*ownsStream=*/true, 0);
      TItemList items{TTypedValue::Integer(2), TTypedValue::Integer(FId),
                      TTypedValue::Integer(method)};
      for (const std::string& t : texts) items.push_back(TTypedValue::AnsiString(t));
      std::int32_t v = 1;
      s.TransferItems(items, TAddressList(items.size(), nullptr), tdWrite, v);
      HResult r = Exchange(FSocket, s);
      if (r == ZvS_OK) r = ReplyStatus(s);
      if (r == ZvS_OK) s.TransferItems({TypedOf(vtInteger)}, {result}, tdRead, v);
      return r;
    } catch (const std::exception& e) {
      return Failed(e);
    }
  }

  std::int32_t FId = -1;
  // Used only through its exchange slots (IDOSocketExchange).
  TDCOMClientSocket* FSocket = nullptr;
};

// The proxy of a remote object that offers only IUnknown.
class TUnknownProxy final : public TProxy<> {};

class TAppServerProxy final : public TProxy<IZvAppServer> {
public:
  HResult ZV_STDCALL Connect(const char* userName, const char* computerName,
                             const char* version) override {
    if (!userName || !computerName || !version) return ZvE_POINTER;
    std::int32_t result = 0;
    const HResult r = Call(2, {userName, computerName, version}, &result);
    return r != ZvS_OK ? r : result;
  }

  HResult ZV_STDCALL CreateObject(const TGUID& classId, IInterface** obj) override {
    if (!obj) return ZvE_POINTER;
    *obj = nullptr;
    try {
      TObjStream s(new TMemoryStream(), /*ownsStream=*/true, 0);
      std::int32_t v = 1, id = 0;
      TGUID cls = classId, intf = IID_IUnknown;
      s.TransferItems({TTypedValue::Integer(1)}, {nullptr}, tdWrite, v);
      s.TransferBlocks({&cls, &intf}, {16, 16}, tdWrite);
      HResult r = Exchange(FSocket, s);
      if (r == ZvS_OK) r = ReplyStatus(s);
      if (r != ZvS_OK) return r;
      s.TransferItems({TypedOf(vtInteger)}, {&id}, tdRead, v);
      auto* proxy = new TUnknownProxy();
      proxy->AddRef();
      proxy->Initialize(id, FSocket, 0);
      *obj = static_cast<IDOProxyInit*>(proxy);
      return ZvS_OK;
    } catch (const std::exception& e) {
      return Failed(e);
    }
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IZvAppServer) return static_cast<IZvAppServer*>(this);
    return TProxy::FindInterface(iid);
  }
};

template <class T>
class TFactory final : public TComObject<IZvClassFactory> {
public:
  TFactory() { ++gLive; }
  ~TFactory() override { --gLive; }
  HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) override {
    if (!obj) return ZvE_POINTER;
    *obj = nullptr;
    if (outer) return kNoAggregation;
    T* proxy = new T();
    proxy->AddRef();
    const HResult r = proxy->QueryInterface(iid, obj);
    proxy->Release();
    return r;
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    return iid == IID_IZvClassFactory ? static_cast<IZvClassFactory*>(this) : nullptr;
  }
};

template <class T>
HResult Serve(const TGUID& iid, void** obj) {
  auto* factory = new TFactory<T>();
  factory->AddRef();
  const HResult r = factory->QueryInterface(iid, obj);
  factory->Release();
  return r;
}

} // namespace

extern "C" {

__declspec(dllexport) HResult ZV_STDCALL DllGetClassObject(const TGUID& classId, const TGUID& iid,
                                                            void** obj) {
  if (!obj) return ZvE_POINTER;
  *obj = nullptr;
  if (classId == CLSID_TestAppServerProxy) return Serve<TAppServerProxy>(iid, obj);
  if (classId == CLSID_TestUnknownProxy) return Serve<TUnknownProxy>(iid, obj);
  return ZvCLASS_E_CLASSNOTAVAILABLE;
}

__declspec(dllexport) HResult ZV_STDCALL DllCanUnloadNow() {
  return gLive == 0 ? ZvS_OK : static_cast<HResult>(1); // S_FALSE
}

} // extern "C"
