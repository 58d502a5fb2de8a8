// ZvCreateInstance's remote way through the remote client, against the
// stand-in application server: the client attached to the object manager as
// the framework's start-up does it, proxies created through ZvNewObject (the
// test proxy class is served by the test program itself through
// LocalGetClassObject), the application server's Connect and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"
#include "remote/RemoteWayFixture.h"
#include "remote/TestProxy.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using namespace test;

// The test proxy's class factory, served by the main program file.
class TProxyFactory final : public TComObject<IZvClassFactory> {
public:
  HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (outer) return ZvE_UNEXPECTED;
    const TComPtr<IDOProxyInit> proxy(new TTestProxy());
    return proxy->QueryInterface(iid, obj);
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    return iid == IID_IZvClassFactory ? static_cast<IZvClassFactory*>(this) : nullptr;
  }
};

HResult ZV_STDCALL ServeTestProxies(const TGUID& classId, const TGUID& iid, void** obj) {
  *obj = nullptr;
  if (classId != kAppServerProxy && classId != kUnknownProxy) return ZvCLASS_E_CLASSNOTAVAILABLE;
  const TComPtr<IZvClassFactory> factory(new TProxyFactory());
  return factory->QueryInterface(iid, obj);
}

class RemoteWay : public test::RemoteWayTest {
protected:
  void SetUp() override {
    test::RemoteWayTest::SetUp();
    TTestProxy::Bindings.clear();
    LocalGetClassObject = &ServeTestProxies;
    FRegs.Enter(kAppServerProxy, iMainModuleFileName());
    FRegs.Enter(kUnknownProxy, iMainModuleFileName());
  }
  void TearDown() override {
    test::RemoteWayTest::TearDown();
    LocalGetClassObject = nullptr;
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
  EXPECT_EQ(server.Log(),
            (std::vector<std::string>{"connect 1",
                                      "request 1 " + test::ToHex(Request(CLSID_ZvAppServer, IID_IZvAppServer)),
                                      "request 2 " + test::ToHex(ConnectCall(42)),
                                      "request 3 " + test::ToHex(Request(kRemoteClass, IID_IUnknown))}));

  // The server object is kept: a second creation only creates.
  const auto second = ZvNewObject<IDOProxyInit>(kRemoteClass, IID_IDOProxyInit);
  EXPECT_EQ(server.Log().size(), 5u);
  EXPECT_EQ(ProxyOf(second.Get())->Id, 43);
}

TEST_F(RemoteWay, ConnectRefusalsBecomeTheirErrorsAndTheNextCreationConnectsAgain) {
  ExpectConnectRefusalsThenAConnection(IID_IDOProxyInit);
}

TEST_F(RemoteWay, TheReplyLimitComesFromTheConfiguration) {
  // The server's creation reply is 12 bytes, one more than the limit: it is
  // refused after the request went out.
  TAppServerStandIn server({"id 42"}, {"result 0"});
  Settings.MaxMessageSize = 11;
  UseServer(server);
  void* obj = nullptr;
  EXPECT_EQ(ZvCreateInstance(kRemoteClass, IID_IDOProxyInit, &obj), ZvREGDB_E_READREGDB);
  EXPECT_TRUE(TTestProxy::Bindings.empty());
  EXPECT_EQ(server.Log().size(), 2u);
}

// A client that can read the registration of the server's proxy class only
// through the server itself (its storage is served remotely): the nested
// creation fails at once instead of starting the connection over and over.
class ProxyRegistrationThroughTheServer : public TFakeRegistrations {
public:
  bool Open(const TGUID& classId, TZvClassRegistration& reg) override {
    if (classId == kAppServerProxy) {
      void* storage = nullptr;
      NestedResult = ZvCreateInstance(kRemoteClass, IID_IUnknown, &storage);
      if (NestedResult != ZvS_OK) return false;
    }
    return TFakeRegistrations::Open(classId, reg);
  }
  HResult NestedResult = ZvS_OK;
};

TEST_F(RemoteWay, ACreationThatNeedsTheServerWhileItConnectsFails) {
  TAppServerStandIn server({"id 42"}, {"result 0"});
  UseServer(server);
  ProxyRegistrationThroughTheServer regs;
  regs.Classes = FRegs.Classes;
  ZvSetClassRegistrations(&regs);
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kRemoteClass, IID_IDOProxyInit); }),
            "(1703) Aplikační server není dostupný");
  EXPECT_EQ(regs.NestedResult, ZvREGDB_E_READREGDB);
  // One creation of the server object, whose proxy could then not be made.
  EXPECT_EQ(server.Log().size(), 2u);
  ZvSetClassRegistrations(&FRegs);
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
