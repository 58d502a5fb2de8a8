// The remote way with the proxies in a class library of their own
// (ZvTestProxyLib.dll), created through ZvNewObject from their class
// registrations like any proxy library's: the library makes its calls
// through the socket's exchange slots, and its failures, the server's error
// records among them, come back as result codes with the thread's error
// information, never as exceptions across the library's boundary.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../tools/objlibs/ProxyLib.h"
#include "host/Paths.h"
#include "host/Processes.h"
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"
#include "remote/RemoteWayFixture.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using namespace test;

class ProxyLibrary : public RemoteWayTest {
protected:
  void SetUp() override {
    RemoteWayTest::SetUp();
    const std::string library = ZvExtractFilePath(ZvGetDLLName(nullptr)) + "ZvTestProxyLib.dll";
    FRegs.Enter(kAppServerProxy, library);
    FRegs.Enter(kUnknownProxy, library);
  }
  // Every object of the library is gone, and the library can go too.
  void ExpectLibraryUnused() {
    ZvFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA("ZvTestProxyLib.dll"), nullptr);
  }
};

TEST_F(ProxyLibrary, BindsTheServerAndTheObjectAndCallsThroughTheSocket) {
  TAppServerStandIn server({"id 42", "id 43"}, {"result 0", "result 7"});
  UseServer(server);
  {
    const auto probe = ZvNewObject<IZvProxyProbe>(kRemoteClass, IID_IZvProxyProbe);
    ASSERT_TRUE(probe);
    std::int32_t id = 0, result = 0;
    void* socket = nullptr;
    ASSERT_EQ(probe->GetBinding(&id, &socket), ZvS_OK);
    EXPECT_EQ(id, 43);
    ASSERT_NE(OnlySocket(), nullptr);
    EXPECT_EQ(socket, OnlySocket());
    // The object's own call, answered by the server's next call answer.
    EXPECT_EQ(probe->Ping(&result), ZvS_OK);
    EXPECT_EQ(result, 7);

    const std::string ping = Framed(Le(2) + Le(43) + Le(1));
    EXPECT_EQ(server.Log(),
              (std::vector<std::string>{
                  "connect 1", "request 1 " + ToHex(Request(CLSID_ZvAppServer, IID_IZvAppServer)),
                  "request 2 " + ToHex(ConnectCall(42)),
                  "request 3 " + ToHex(Request(kRemoteClass, IID_IUnknown)),
                  "request 4 " + ToHex(ping)}));
  }
  // The server's proxy is still held by the object manager.
  iDropAppServer();
  ExpectLibraryUnused();
}

TEST_F(ProxyLibrary, ConnectRefusalsComeBackThroughTheErrorInformation) {
  ExpectConnectRefusalsThenAConnection(IID_IZvProxyProbe);
}

TEST_F(ProxyLibrary, FailuresOfTheObjectsCreationBecomeItsResult) {
  // The server refuses the object with an error record; then it closes the
  // connection instead of answering; the next creation connects anew.
  TAppServerStandIn server({"id 42", "error Srv NoSuchClass 5", "close-before", "id 44"},
                           {"result 0"});
  UseServer(server);
  void* obj = nullptr;
  EXPECT_EQ(ZvCreateInstance(kRemoteClass, IID_IZvProxyProbe, &obj), ZvDISP_E_EXCEPTION);
  EXPECT_TRUE(TraceHas("[Srv] NoSuchClass"));
  EXPECT_EQ(ZvCreateInstance(kRemoteClass, IID_IZvProxyProbe, &obj), ZvE_FAIL);
  // The socket's own text in the socket's record, not just any socket text.
  bool closed = false;
  for (const std::string& t : ZvError::GetTraceList()->Items())
    closed = closed || (t.rfind("[TDCOMClientSocket] ", 0) == 0 &&
                        t.find("Connection Closed Gracefully.") != std::string::npos);
  EXPECT_TRUE(closed);
  EXPECT_EQ(obj, nullptr);

  const auto probe = ZvNewObject<IZvProxyProbe>(kRemoteClass, IID_IZvProxyProbe);
  std::int32_t id = 0;
  void* socket = nullptr;
  ASSERT_EQ(probe->GetBinding(&id, &socket), ZvS_OK);
  EXPECT_EQ(id, 44);
  const std::vector<std::string> log = server.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "connect 2"), 1);
}

} // namespace
} // namespace zv
