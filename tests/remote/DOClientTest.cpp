// The remote call client against the stand-in application server
// (zvappserver, a real TCP server on loopback started per test; natively and
// under Wine in both widths): the creation request's bytes on the server
// side, binding, error replies, broken connections, refused connections and
// the proxy repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/uError.h"
#include "remote/DOClient.h"
#include "remote/TestProxy.h"
#include "rtl/Guid.h"
#include "support/AllocationMeter.h"
#include "support/AppServerStandIn.h"

namespace zv {
namespace {

using test::ProxyOf;
using test::TAppServerStandIn;
using test::TTestProxy;

const TGUID kAppServerClass = StringToGUID("{1934DA82-59B2-11D1-98CE-00A0249FD261}");
const TGUID kAppServerIntf = StringToGUID("{1934DA81-59B2-11D1-98CE-00A0249FD261}");
const TGUID kTestProxyClass = StringToGUID("{5A1B2C3D-0000-4000-8000-000000000001}");
// No repository in these tests maps this interface, so the lookups for it find no proxy class.
const TGUID kUnregistered = StringToGUID("{5A1B2C3D-0000-4000-8000-0000000000FF}");

// Each test gets a fresh repository mapping the server interface to the test proxy class, settings
// read through a lambda, and a factory that counts the proxies it makes.
class DOClient : public ::testing::Test {
protected:
  void SetUp() override {
    // Bindings is static on TTestProxy, so without this clear earlier tests' bindings would be
    // counted.
    TTestProxy::Bindings.clear();
    Settings.ServerName = "127.0.0.1";
    // The lambda returns Settings by value on each call, so changes to ServerName or Port made
    // after the manager exists still reach it, as SocketsPerHostName relies on.
    SetDCOMClientSettingsSource([this] { return Settings; });
    SetProxyFactory([this](const TGUID& cls) {
      ++ProxiesMade;
      EXPECT_EQ(cls, kTestProxyClass);
      return TComPtr<IDOProxyInit>(new TTestProxy());
    });
    Repository.RegisterProxyObject(kAppServerIntf, kTestProxyClass);
  }
  void TearDown() override {
    // Both lambdas capture this, which dies with the fixture, so the sources are reset before it
    // goes.
    SetDCOMClientSettingsSource(nullptr);
    SetProxyFactory(nullptr);
  }
  std::int32_t Create(TDCOMClientManager& m, TComPtr<IInterface>& obj) {
    return m.CreateInstance(kAppServerClass, kAppServerIntf, obj);
  }
  // Returns the thrown Exception's message or the sentinel text; helpContext is written only when
  // something is caught, so callers preset it.
  template <class F> std::string ErrorOf(F&& f, int* helpContext = nullptr) {
    try {
      f();
    } catch (const Exception& e) {
      if (helpContext) *helpContext = e.HelpContext();
      return e.Message();
    }
    return "(no error)";
  }

  TDCOMClientSettings Settings;
  TInterfaceProxyRepository Repository;
  int ProxiesMade = 0;
};

TEST_F(DOClient, CreatesAndBindsOverOneConnection) {
  TAppServerStandIn server({"id 42", "id 43"});
  Settings.Port = server.Port;
  TDCOMClientManager m(&Repository);
  TComPtr<IInterface> a, b;
  EXPECT_EQ(Create(m, a), 0);
  EXPECT_EQ(Create(m, b), 0);
  TTestProxy* pa = ProxyOf(a.Get());
  TTestProxy* pb = ProxyOf(b.Get());
  EXPECT_EQ(pa->Id, 42);
  EXPECT_EQ(pb->Id, 43);
  ASSERT_EQ(TTestProxy::Bindings.size(), 2u);
  EXPECT_EQ(TTestProxy::Bindings[0].Reserved, 0);
  // Both proxies share the manager's single socket for this host.
  ASSERT_EQ(m.Sockets().size(), 1u);
  EXPECT_EQ(pa->Socket, m.Sockets()[0].get());
  EXPECT_EQ(pa->RoundTrip("hello"), "hello");

  // Frames carry a big-endian length ahead of the little-endian body: 0x24 = 36 bytes, a 4-byte
  // kind and two 16-byte GUIDs. Both creations send the same frame.
  const std::string request =
      "00 00 00 24 01 00 00 00 82 DA 34 19 B2 59 D1 11 98 CE 00 A0 24 9F D2 61 "
      "81 DA 34 19 B2 59 D1 11 98 CE 00 A0 24 9F D2 61";
  // One connect, then three requests over it; the third frame is 0x0D = 13 bytes, two words and
  // the five bytes of "hello".
  EXPECT_EQ(server.Log(), (std::vector<std::string>{
                              "connect 1", "request 1 " + request, "request 2 " + request,
                              "request 3 00 00 00 0D 02 00 00 00 05 00 00 00 68 65 6C 6C 6F"}));
}

TEST_F(DOClient, ErrorRepliesAndBrokenExchanges) {
  const struct {
    const char* Answer;
    const char* Error;
    int HelpContext;
  } cases[] = {
      {"error AB CD 2", "[AB] CD", 2},
      {"status 7", "Unexpected reply status 7 from the application server.", 0},
      {"short", "Fixed read failed -- incorrect number of bytes read.", 0},
      {"close-before", "Connection Closed Gracefully.", 0},
      {"close-mid", "Connection Closed Gracefully.", 0},
      {"huge", "Reply of 2147483632 bytes exceeds the limit of 67108864 bytes.", 0},
  };
  for (const auto& c : cases) {
    // A new server per case; its second answer serves the creation that follows the failure.
    TAppServerStandIn server({c.Answer, "delay 50 id 5"});
    Settings.Port = server.Port;
    TDCOMClientManager m(&Repository);
    TComPtr<IInterface> obj;
    // Set to −1 so that an unchanged value shows ErrorOf caught nothing.
    int help = -1;
#if defined(ZV_HAS_ALLOCATION_METER)
    {
      // A reply that claims more than the limit is refused before its
      // buffer is made: nothing near its size is ever held.
      test::AllocationMeter meter;
      EXPECT_EQ(ErrorOf([&] { Create(m, obj); }, &help), c.Error) << c.Answer;
      // The bound is 1 << 20 = 1048576 bytes, far below the 2147483632 bytes that the huge reply
      // claims.
      EXPECT_LT(meter.PeakBytes(), 1 << 20) << c.Answer;
    }
#else
    EXPECT_EQ(ErrorOf([&] { Create(m, obj); }, &help), c.Error) << c.Answer;
#endif
    // Only the server's error record carries a help context (2 in the first case); the other
    // failures give 0.
    EXPECT_EQ(help, c.HelpContext) << c.Answer;
    EXPECT_FALSE(obj);
    // The socket stays; after a broken exchange the next one connects anew.
    EXPECT_EQ(Create(m, obj), 0) << c.Answer;
    EXPECT_EQ(ProxyOf(obj.Get())->Id, 5);
    EXPECT_EQ(m.Sockets().size(), 1u);
    const auto log = server.Log();
    // Closed and over-limit replies must make the retry open a second connection; the other
    // failures reuse the first one.
    const bool broken = std::string(c.Error).find("Closed") != std::string::npos ||
                        std::string(c.Error).find("exceeds") != std::string::npos;
    EXPECT_EQ(std::count(log.begin(), log.end(), "connect 2"), broken ? 1 : 0) << c.Answer;
  }
}

TEST_F(DOClient, NothingSentWithoutProxyOrHost) {
  TAppServerStandIn server({"id 1"});
  Settings.Port = server.Port;
  TDCOMClientManager m(&Repository);
  TComPtr<IInterface> obj;
  // An interface with no proxy class gives 1, and nothing is connected.
  EXPECT_EQ(m.CreateInstance(kAppServerClass, kUnregistered, obj), 1);
  EXPECT_TRUE(m.Sockets().empty());
  Settings.ServerName.clear();
  // An empty server name gives 3 and leaves no target.
  EXPECT_EQ(Create(m, obj), 3);
  EXPECT_EQ(m.GetTarget(), nullptr);
  // The factory lambda never ran, so no proxy was made in either case.
  EXPECT_EQ(ProxiesMade, 0);
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(DOClient, RefusedConnectionPassesTheSocketError) {
  // Nothing listens on this port; the connect failure leaves CreateInstance as an EIdSocketError,
  // and the socket stays in the list, unconnected.
  Settings.Port = test::UnusedLoopbackPort();
  TDCOMClientManager m(&Repository);
  TComPtr<IInterface> obj;
  EXPECT_THROW(Create(m, obj), EIdSocketError);
  EXPECT_EQ(m.Sockets().size(), 1u);
  EXPECT_FALSE(m.Sockets()[0]->Connected());
}

TEST_F(DOClient, SocketsPerHostName) {
  TDCOMClientManager m(&Repository);
  TDCOMClientSocket* a = m.GetTarget();
  Settings.ServerName = "localhost";
  TDCOMClientSocket* b = m.GetTarget();
  Settings.ServerName = "127.0.0.1";
  EXPECT_EQ(m.GetTarget(), a);
  EXPECT_NE(a, b);
  std::string host;
  b->GetHost(host);
  EXPECT_EQ(host, "localhost");
  EXPECT_FALSE(a->Connected()); // nothing connects before the first Send
}

TEST(InterfaceProxyRepository, EntriesAndTheStandardRegistrations) {
  TInterfaceProxyRepository r;
  ZvRegisterStandardProxies(r);
  // Among the standard registrations IUnknown is entry 0 and the interface given next is entry 7.
  EXPECT_EQ(r.GetInterfaceEntry(IID_IUnknown), 0);
  EXPECT_EQ(r.GetInterfaceEntry(StringToGUID("{1C2ADEA6-59D6-11D1-BB67-0020AFF92537}")), 7);
  TGUID cls;
  r.GetProxyCLSID(StringToGUID("{6F6DC081-1FF4-11D1-8D57-B4B12E3D801B}"), cls);
  EXPECT_EQ(GUIDToString(cls), "{8058C827-39BA-11D5-A0BB-001060902721}");
  r.RegisterProxyObject(IID_IUnknown, kTestProxyClass); // replaces
  r.GetProxyCLSID(IID_IUnknown, cls);
  EXPECT_EQ(cls, kTestProxyClass);
  // Replacing the proxy class keeps the interface's entry number.
  EXPECT_EQ(r.GetInterfaceEntry(IID_IUnknown), 0);
  r.GetProxyCLSID(kUnregistered, cls);
  // An unknown interface yields a default-constructed GUID.
  EXPECT_EQ(cls, TGUID{});
  // ProvideInterfaceEntry gives the unregistered interface entry 8, and a second call returns the
  // same 8 instead of adding another entry.
  EXPECT_EQ(r.ProvideInterfaceEntry(kUnregistered), 8);
  EXPECT_EQ(r.ProvideInterfaceEntry(kUnregistered), 8);
  TComPtr<IDOProxyInit> none;
  // GetProxyObject leaves the pointer empty for an interface that has no proxy class.
  r.GetProxyObject(StringToGUID("{00000000-0000-0000-0000-0000000000AA}"), none);
  EXPECT_FALSE(none);
}

} // namespace
} // namespace zv
