// A fixture for ZvCreateInstance's remote way: the remote client started and
// attached to the object manager in the framework's order, a class that the
// application server serves, the stand-in server put in the configuration,
// and the bytes the client and the test proxies send, for checking the
// server's log. The proxies themselves are the derived fixture's choice.
#pragma once

#include <cstdint>
#include <string>

#include "host/uVers.h"
#include "objects/CreationFixture.h"
#include "objects/uObjCreatePrivate.h"
#include "objects/uObjects.h"
#include "remote/DOClient.h"
#include "support/AppServerStandIn.h"

namespace zv::test {

// The proxy classes of the standard registrations for the application
// server interface and for IUnknown.
inline const TGUID kAppServerProxy = StringToGUID("{9BFD1E22-3963-11D5-A0BB-001060902721}");
inline const TGUID kUnknownProxy = StringToGUID("{8058C821-39BA-11D5-A0BB-001060902721}");
// A class that the application server serves.
inline const TGUID kRemoteClass = StringToGUID("{5A1B2C3D-0000-4000-8000-000000000042}");

inline std::string Le(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}
inline std::string LongString(const std::string& s) {
  return Le(static_cast<std::uint32_t>(s.size())) + s;
}
inline std::string Framed(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         body;
}
// A creation request, framed.
inline std::string Request(const TGUID& classId, const TGUID& iid) {
  return Framed(Le(1) + std::string(reinterpret_cast<const char*>(&classId), 16) +
                std::string(reinterpret_cast<const char*>(&iid), 16));
}
// The Connect call of the application server's proxy bound to ServerId.
inline std::string ConnectCall(std::uint32_t serverId) {
  return Framed(Le(2) + Le(serverId) + Le(2) + LongString(iUserName()) +
                LongString(ZvLocalComputerName()) + LongString(ZvGetVersionString()));
}

class RemoteWayTest : public CreationTest {
protected:
  void SetUp() override {
    CreationTest::SetUp();
    // The framework's order: client, object manager, proxies, then the
    // client attached to the manager.
    ZvStartDOClient();
    ZvRegisterStandardProxies(*InterfaceProxyRepository());
    ZvAttachDOClient();
    FRegs.Enter(kRemoteClass, "remote.dll", /*remote=*/true);
  }
  void TearDown() override {
    ZvDetachDOClient();
    CreationTest::TearDown(); // drops the application server's proxy
    ZvStopDOClient();
  }
  void UseServer(const TAppServerStandIn& server) {
    Settings.ServerName = "127.0.0.1";
    Settings.Port = server.Port;
    Settings.ProviderType = 2; // no provider program or service to start
    Apply();
  }
  // Three Connect calls refused by error records with the codes 1, 2 and 7
  // (the refusal's help context) give 1709, 1710 and 1703, the server's
  // text is kept in the trace list, and the next creation connects again;
  // all over one connection. Iid: what the creations ask for.
  void ExpectConnectRefusalsThenAConnection(const TGUID& iid) {
    TAppServerStandIn server({"id 42"}, {"error AppServer Refused 1", "error AppServer Refused 2",
                                         "error AppServer Busy 7", "result 0"});
    UseServer(server);
    const char* const errors[] = {"(1709) Server odmítl spojení 1", "(1710) Server odmítl spojení 2",
                                  "(1703) Aplikační server není dostupný"};
    for (const char* expected : errors) {
      void* obj = nullptr;
      EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kRemoteClass, iid); }), expected);
      EXPECT_EQ(obj, nullptr);
    }
    EXPECT_TRUE(TraceHas("[AppServer] Busy"));
    void* obj = nullptr;
    ZvNewObject(&obj, kRemoteClass, iid);
    ASSERT_NE(obj, nullptr);
    static_cast<IInterface*>(obj)->Release();
    // Four server objects and their Connect calls, one object.
    EXPECT_EQ(server.Log().size(), 1u + 4 * 2 + 1);
    EXPECT_EQ(server.Log()[0], "connect 1");
    EXPECT_NE(OnlySocket(), nullptr);
  }
  TDCOMClientSocket* OnlySocket() const {
    const auto& sockets = DCOMClientManager()->Sockets();
    return sockets.size() == 1 ? sockets[0].get() : nullptr;
  }
};

} // namespace zv::test
