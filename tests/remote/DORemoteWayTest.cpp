// ZvCreateInstance's remote way through the remote client, against the
// stand-in application server: the client attached to the object manager as
// the framework's start-up does it, proxies created through ZvNewObject (the
// test proxy class is served by the test program itself through
// LocalGetClassObject), the application server's Connect and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/uVers.h"
#include "objects/CreationFixture.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "remote/DOClient.h"
#include "remote/TestProxy.h"
#include "support/AppServerStandIn.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::ProxyOf;
using test::TAppServerStandIn;
using test::TTestProxy;

// The proxy classes of the standard registrations for the application
// server interface and for IUnknown.
const TGUID kAppServerProxy = StringToGUID("{9BFD1E22-3963-11D5-A0BB-001060902721}");
const TGUID kUnknownProxy = StringToGUID("{8058C821-39BA-11D5-A0BB-001060902721}");
// A class that the application server serves.
const TGUID kRemoteClass = StringToGUID("{5A1B2C3D-0000-4000-8000-000000000042}");

// The test proxy's class factory, served by the main program file.
class TProxyFactory final : public IZvClassFactory {
public:
  virtual ~TProxyFactory() = default;
  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    if (iid != IID_IUnknown && iid != IID_IZvClassFactory) {
      *obj = nullptr;
      return ZvE_NOINTERFACE;
    }
    *obj = static_cast<IZvClassFactory*>(this);
    AddRef();
    return ZvS_OK;
  }
  std::uint32_t ZV_STDCALL AddRef() override { return ++FRefs; }
  std::uint32_t ZV_STDCALL Release() override {
    const std::uint32_t n = --FRefs;
    if (n == 0) delete this;
    return n;
  }
  HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (outer) return ZvE_UNEXPECTED;
    const TComPtr<IDOProxyInit> proxy(new TTestProxy());
    return proxy->QueryInterface(iid, obj);
  }

private:
  std::uint32_t FRefs = 0;
};

HResult ZV_STDCALL ServeTestProxies(const TGUID& classId, const TGUID& iid, void** obj) {
  *obj = nullptr;
  if (classId != kAppServerProxy && classId != kUnknownProxy) return ZvCLASS_E_CLASSNOTAVAILABLE;
  const TComPtr<IZvClassFactory> factory(new TProxyFactory());
  return factory->QueryInterface(iid, obj);
}

std::string Le(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}
std::string Framed(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         body;
}
std::string Request(const TGUID& classId, const TGUID& iid) {
  return Framed(Le(1) + std::string(reinterpret_cast<const char*>(&classId), 16) +
                std::string(reinterpret_cast<const char*>(&iid), 16));
}

class RemoteWay : public test::CreationTest {
protected:
  void SetUp() override {
    test::CreationTest::SetUp();
    TTestProxy::Bindings.clear();
    // The framework's order: client, object manager, proxies, then the
    // client attached to the manager.
    ZvStartDOClient();
    ZvRegisterStandardProxies(*InterfaceProxyRepository());
    ZvAttachDOClient();
    LocalGetClassObject = &ServeTestProxies;
    FRegs.Enter(kAppServerProxy, iMainModuleFileName());
    FRegs.Enter(kUnknownProxy, iMainModuleFileName());
    FRegs.Enter(kRemoteClass, "remote.dll", /*remote=*/true);
  }
  void TearDown() override {
    ZvDetachDOClient();
    test::CreationTest::TearDown(); // drops the application server's proxy
    LocalGetClassObject = nullptr;
    ZvStopDOClient();
  }
  void UseServer(const TAppServerStandIn& server) {
    Settings.ServerName = "127.0.0.1";
    Settings.Port = server.Port;
    Settings.ProviderType = 2; // no provider program or service to start
    Apply();
  }
};

TEST_F(RemoteWay, BindsTheServerAndTheObjectToProxiesOverOneConnection) {
  TAppServerStandIn server({"id 42", "id 43"}, {"result 0"});
  UseServer(server);
  const auto obj = ZvNewObject<IDOProxyInit>(kRemoteClass, IID_IDOProxyInit);
  ASSERT_TRUE(obj);
  std::int32_t id = 0;
  obj->GetRemoteId(&id);
  EXPECT_EQ(id, 43);

  // The application server's proxy was bound to 42, the object's to 43,
  // both to the one socket of the configured host and port.
  ASSERT_EQ(DCOMClientManager()->Sockets().size(), 1u);
  TDCOMClientSocket* socket = DCOMClientManager()->Sockets()[0].get();
  ASSERT_EQ(TTestProxy::Bindings.size(), 2u);
  EXPECT_EQ(TTestProxy::Bindings[0].Id, 42);
  EXPECT_EQ(TTestProxy::Bindings[1].Id, 43);
  EXPECT_EQ(TTestProxy::Bindings[0].Socket, socket);
  EXPECT_EQ(TTestProxy::Bindings[1].Socket, socket);
  EXPECT_EQ(ProxyOf(obj.Get())->Socket, socket);

  // The server saw the creation of its own object, the proxy's Connect
  // call with the user, computer and version, and the object's creation.
  const std::string connect =
      Framed(Le(2) + Le(42) + Le(2) + Le(static_cast<std::uint32_t>(iUserName().size())) +
             iUserName() + Le(static_cast<std::uint32_t>(ZvLocalComputerName().size())) +
             ZvLocalComputerName() + Le(static_cast<std::uint32_t>(ZvGetVersionString().size())) +
             ZvGetVersionString());
  EXPECT_EQ(server.Log(),
            (std::vector<std::string>{"connect 1",
                                      "request 1 " + test::ToHex(Request(CLSID_ZvAppServer, IID_IZvAppServer)),
                                      "request 2 " + test::ToHex(connect),
                                      "request 3 " + test::ToHex(Request(kRemoteClass, IID_IUnknown))}));

  // The server object is kept: a second creation only creates.
  const auto second = ZvNewObject<IDOProxyInit>(kRemoteClass, IID_IDOProxyInit);
  EXPECT_EQ(server.Log().size(), 5u);
  EXPECT_EQ(ProxyOf(second.Get())->Id, 43);
}

TEST_F(RemoteWay, ConnectRefusalsBecomeTheirErrorsAndTheNextCreationConnectsAgain) {
  // The error record's code is the refusal's help context.
  TAppServerStandIn server({"id 42"}, {"error AppServer Refused 1", "error AppServer Refused 2",
                                       "error AppServer Refused 7", "result 0"});
  UseServer(server);
  const char* const errors[] = {"(1709) Server odmítl spojení 1", "(1710) Server odmítl spojení 2",
                                "(1703) Aplikační server není dostupný"};
  for (const char* expected : errors) {
    void* obj = nullptr;
    EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kRemoteClass, IID_IDOProxyInit); }), expected);
    EXPECT_EQ(obj, nullptr);
  }
  const auto obj = ZvNewObject<IDOProxyInit>(kRemoteClass, IID_IDOProxyInit);
  EXPECT_TRUE(obj);
  // Four server objects and their Connect calls, one object; one connection.
  EXPECT_EQ(server.Log().size(), 1u + 4 * 2 + 1);
  EXPECT_EQ(server.Log()[0], "connect 1");
  EXPECT_EQ(DCOMClientManager()->Sockets().size(), 1u);
}

TEST_F(RemoteWay, NoServerObjectWithoutAServerHost) {
  Settings.ServerName.clear();
  Settings.ProviderType = 2;
  Apply();
  void* obj = nullptr;
  EXPECT_EQ(ZvCreateInstance(kRemoteClass, IID_IDOProxyInit, &obj), ZvREGDB_E_READREGDB);
  EXPECT_TRUE(DCOMClientManager()->Sockets().empty());
  EXPECT_TRUE(TTestProxy::Bindings.empty());
}

} // namespace
} // namespace zv
