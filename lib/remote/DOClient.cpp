// The remote call client: the proxy repository, the client manager with the
// creation exchange, and the framed exchange of TDCOMClientSocket.
#include "remote/DOClient.h"

#include <cstring>

#include "diag/uError.h"
#include "objects/uObjCreate.h"
#include "objects/uObjects.h"
#include "rtl/ErrorInfo.h"
#include "rtl/Format.h"

namespace zv {

namespace {

// Each process-wide object here is a function-local static, built on first call whatever order
// other start-up code runs in.
TDCOMSettingsSource& SettingsSource() {
  static TDCOMSettingsSource source;
  return source;
}

TProxyFactory& ProxyFactory() {
  static TProxyFactory factory;
  return factory;
}

std::unique_ptr<TInterfaceProxyRepository>& RepositoryInstance() {
  static std::unique_ptr<TInterfaceProxyRepository> instance;
  return instance;
}

std::unique_ptr<TDCOMClientManager>& ManagerInstance() {
  static std::unique_ptr<TDCOMClientManager> instance;
  return instance;
}

// Value-initialised; an entry holds it until a proxy class is registered, and GetProxyCLSID gives
// it for an unknown interface, so CreateInstance reads it as "no proxy class".
const TGUID kNullGuid{};

// The remote way of ZvCreateInstance: the application server object made by
// the process-wide client manager.
class TDOClientRemoteWay final : public TZvRemoteClient {
public:
  // Gives nullptr before ZvStartDOClient, and for statuses 1 and 3 of the manager; exceptions
  // raised by the creation exchange are not caught here and pass to the caller.
  IZvAppServer* CreateInstance(const TGUID& classId, const TGUID& iid) override {
    TDCOMClientManager* manager = DCOMClientManager();
    if (!manager) return nullptr;
    TComPtr<IInterface> obj;
    if (manager->CreateInstance(classId, iid, obj) != 0 || !obj) return nullptr;
    // The proxy answered the query for IID with its IZvAppServer; the
    // caller gets a reference of its own.
    obj->AddRef();
    return static_cast<IZvAppServer*>(obj.Get());
  }
  bool IsProxyClass(const TGUID& classId) const override {
    const TInterfaceProxyRepository* repository = InterfaceProxyRepository();
    return repository && repository->IsProxyClass(classId);
  }
  std::string ServerText() const override {
    // Read anew at each call, so the text follows the current settings rather than any existing
    // socket's host.
    const TDCOMClientSettings s = DCOMClientSettings();
    return s.ServerName + " port " + std::to_string(s.Port);
  }
};

TDOClientRemoteWay& RemoteWay() {
  static TDOClientRemoteWay way;
  return way;
}

} // namespace

void SetDCOMClientSettingsSource(TDCOMSettingsSource source) {
  SettingsSource() = std::move(source);
}

TDCOMClientSettings DCOMClientSettings() {
  // Without a source the defaults apply: empty ServerName, so GetTarget finds no host and
  // CreateInstance answers 3.
  return SettingsSource() ? SettingsSource()() : TDCOMClientSettings{};
}

void SetProxyFactory(TProxyFactory factory) { ProxyFactory() = std::move(factory); }

// ---- the proxy repository ---------------------------------------------------

std::int32_t TInterfaceProxyRepository::GetInterfaceEntry(const TGUID& iid) const {
  // A linear search comparing the raw GUID bytes; the first match wins, and ProvideInterfaceEntry
  // keeps one entry per IID.
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (std::memcmp(&FEntries[i].Iid, &iid, sizeof iid) == 0) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TInterfaceProxyRepository::ProvideInterfaceEntry(const TGUID& iid) {
  const std::int32_t i = GetInterfaceEntry(iid);
  if (i >= 0) return i;
  // A new interface starts with the null proxy class; RegisterProxyObject overwrites it right
  // after.
  FEntries.push_back({iid, kNullGuid});
  return static_cast<std::int32_t>(FEntries.size() - 1);
}

void TInterfaceProxyRepository::RegisterProxyObject(const TGUID& iid, const TGUID& proxyClassId) {
  // Registering an IID twice keeps one entry and the last proxy class given.
  FEntries[static_cast<std::size_t>(ProvideInterfaceEntry(iid))].ProxyClassId = proxyClassId;
}

void TInterfaceProxyRepository::GetProxyCLSID(const TGUID& iid, TGUID& proxyClassId) const {
  const std::int32_t i = GetInterfaceEntry(iid);
  proxyClassId = i < 0 ? kNullGuid : FEntries[static_cast<std::size_t>(i)].ProxyClassId;
}

void TInterfaceProxyRepository::GetProxyObject(const TGUID& iid,
                                               TComPtr<IDOProxyInit>& proxy) const {
  proxy.Reset();
  const std::int32_t i = GetInterfaceEntry(iid);
  if (i < 0) return;
  // The factory is needed only for a known IID; an unknown one yields an empty proxy even when no
  // factory is installed.
  if (!ProxyFactory()) throw EDOError("No proxy factory is installed.");
  proxy = ProxyFactory()(FEntries[static_cast<std::size_t>(i)].ProxyClassId);
}

bool TInterfaceProxyRepository::IsProxyClass(const TGUID& proxyClassId) const {
  // Without this check every entry still holding the null class would match a null ProxyClassId.
  if (proxyClassId == kNullGuid) return false;
  for (const TEntry& e : FEntries)
    if (e.ProxyClassId == proxyClassId) return true;
  return false;
}

void ZvRegisterStandardProxies(TInterfaceProxyRepository& r) {
  // Each row pairs an interface id with its proxy class id, in the column order
  // RegisterProxyObject takes.
  const char* const table[][2] = {
      {"{00000000-0000-0000-C000-000000000046}", "{8058C821-39BA-11D5-A0BB-001060902721}"},
      {"{1934DA81-59B2-11D1-98CE-00A0249FD261}", "{9BFD1E22-3963-11D5-A0BB-001060902721}"},
      {"{E89618C0-AECB-11D1-AAE2-004095452B84}", "{8058C823-39BA-11D5-A0BB-001060902721}"},
      {"{D3CDE403-4967-11D1-BB67-0020AFF92537}", "{8058C825-39BA-11D5-A0BB-001060902721}"},
      {"{6F6DC081-1FF4-11D1-8D57-B4B12E3D801B}", "{8058C827-39BA-11D5-A0BB-001060902721}"},
      {"{1C2ADEA1-59D6-11D1-BB67-0020AFF92537}", "{DE89C661-3A55-11D5-A0BB-001060902721}"},
      {"{1C2ADEA4-59D6-11D1-BB67-0020AFF92537}", "{DE89C663-3A55-11D5-A0BB-001060902721}"},
      {"{1C2ADEA6-59D6-11D1-BB67-0020AFF92537}", "{DE89C665-3A55-11D5-A0BB-001060902721}"},
  };
  for (const auto& row : table) r.RegisterProxyObject(StringToGUID(row[0]), StringToGUID(row[1]));
}

// ---- the socket ---------------------------------------------------------------

TDCOMClientSocket::TDCOMClientSocket(std::string host) : FHost(std::move(host)) {
  // The settings are copied once; later changes reach only sockets made afterwards, for example
  // after GetTarget meets a new host.
  const TDCOMClientSettings s = DCOMClientSettings();
  FPort = s.Port;
  FRecvBufferSize = s.RecvBufferSize;
  FSendBufferSize = s.SendBufferSize;
  FMaxMessageSize = s.MaxMessageSize;
}

TDCOMClientSocket::~TDCOMClientSocket() = default;

std::string TDCOMClientSocket::Where() const { return FHost + " port " + std::to_string(FPort); }

std::string TDCOMClientSocket::Transfer(const char* request, std::size_t size) {
  // Opening lazily means a connection closed by a failed exchange is reopened here. FGeneration
  // only grows after Open returns, so the first connection is 1 and a failed Open leaves the
  // number as it was.
  if (!FConnection.IsOpen()) {
    FConnection.Open(FHost, FPort, FRecvBufferSize, FSendBufferSize);
    ++FGeneration;
  }

  // The length and the message leave in one piece.
  std::string out(4 + size, '\0');
  // Big-endian length prefix: a 36-byte request gives the bytes 00 00 00 24 before the payload.
  const auto n = static_cast<std::uint32_t>(size);
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
  // Guarded so an empty request with a null pointer copies nothing.
  if (size) std::memcpy(out.data() + 4, request, size);
  FConnection.SendAll(out.data(), out.size());

  std::uint8_t len[4];
  FConnection.RecvExact(len, 4);
  // The prefix rebuilt in the same order: bytes 00 00 01 00 give 256.
  const std::uint32_t replySize = static_cast<std::uint32_t>(len[0]) << 24 | len[1] << 16 | len[2] << 8 | len[3];
  // Checked before the reply buffer is allocated, so an oversized length never gets its memory
  // reserved.
  if (replySize > static_cast<std::uint32_t>(FMaxMessageSize)) {
    // The rest of the message cannot be skipped sensibly: the connection is
    // given up, and the next exchange connects anew.
    FConnection.Close();
    throw EIdSocketError(Format("Reply of %d bytes exceeds the limit of %d bytes.",
                                {static_cast<std::int64_t>(replySize),
                                 static_cast<std::int64_t>(FMaxMessageSize)}));
  }
  // A zero length gives an empty reply with no further receive.
  std::string reply(replySize, '\0');
  FConnection.RecvExact(reply.data(), reply.size());
  return reply;
}

void TDCOMClientSocket::Send(TObjStream& stream) {
  // The lock spans the whole exchange, so Exchange and Transact on the same socket wait for it.
  std::lock_guard<std::mutex> lock(FLock);
  const std::int64_t size = stream.GetSize();
  std::string request(static_cast<std::size_t>(size), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(request.data(), static_cast<std::int32_t>(size));
  // The stream is emptied before the transfer; if Transfer raises, the stream stays empty.
  stream.SetSize(0);
  const std::string reply = Transfer(request.data(), request.size());
  stream.WriteBuffer(reply.data(), static_cast<std::int32_t>(reply.size()));
  // Rewound so the caller decodes the reply from its first byte.
  stream.SetPosition(0);
}

HResult TDCOMClientSocket::ExchangeFailed() const {
  std::string why = "the exchange failed.";
  try {
    // Rethrows the exception being handled; this method only works when called from inside a catch
    // block, as Exchange and Transact do. A non-standard exception keeps the general text.
    throw;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  ZvSetErrorInfo({"TDCOMClientSocket", "Application server " + Where() + ": " + why, 0});
  return ZvE_FAIL;
}

HResult TDCOMClientSocket::Exchange(const void* request, std::int32_t size,
                                    std::int32_t* replySize) {
  std::lock_guard<std::mutex> lock(FLock);
  // Cleared first, so after a failed exchange only a ReadReply of size 0 succeeds.
  FKeptReply.clear();
  if (replySize) *replySize = 0;
  try {
    // Bad arguments are raised rather than returned, so they reach ExchangeFailed and get the host
    // and port in their text.
    if (!replySize || size < 0 || (size > 0 && !request))
      throw EIdSocketError("Invalid arguments of an exchange.");
    FKeptReply = Transfer(static_cast<const char*>(request), static_cast<std::size_t>(size));
    *replySize = static_cast<std::int32_t>(FKeptReply.size());
    return ZvS_OK;
  } catch (...) {
    return ExchangeFailed();
  }
}

HResult TDCOMClientSocket::ReadReply(void* buffer, std::int32_t size) {
  // The size must match exactly: after a 120-byte reply, ReadReply with 100 fails and the kept
  // reply stays for a correct call.
  if (size < 0 || static_cast<std::size_t>(size) != FKeptReply.size() || (size > 0 && !buffer)) {
    ZvSetErrorInfo({"TDCOMClientSocket", "The reply is not of the size asked for.", 0});
    return ZvE_FAIL;
  }
  if (size) std::memcpy(buffer, FKeptReply.data(), FKeptReply.size());
  // Cleared after copying, so a second ReadReply of the same nonzero size fails.
  FKeptReply.clear();
  return ZvS_OK;
}

HResult TDCOMClientSocket::Generation(std::int32_t* generation) {
  // The pointer is checked before the lock is taken.
  if (!generation) return ZvE_POINTER;
  std::lock_guard<std::mutex> lock(FLock);
  *generation = FGeneration;
  return ZvS_OK;
}

HResult TDCOMClientSocket::Transact(const void* request, std::int32_t size,
                                    std::int32_t generation, TDOReplyBuffer reply,
                                    void* context) {
  std::lock_guard<std::mutex> lock(FLock);
  try {
    if (!reply || size < 0 || (size > 0 && !request))
      throw EIdSocketError("Invalid arguments of an exchange.");
    // Objects of a connection that is gone are gone too: their caller makes
    // them anew (on a connection that an exchange with Generation 0 opens).
    if (generation > 0 && (!FConnection.IsOpen() || generation != FGeneration))
      return ZvDO_E_RECONNECTED;
    const std::string bytes = Transfer(static_cast<const char*>(request), static_cast<std::size_t>(size));
    // The callback is called even for a zero-length reply; if it gives nullptr, the reply bytes
    // are dropped.
    void* buffer = reply(context, static_cast<std::int32_t>(bytes.size()));
    if (!buffer) {
      ZvSetErrorInfo({"TDCOMClientSocket", "No buffer for a reply of " + std::to_string(bytes.size()) + " bytes.", 0});
      return ZvE_OUTOFMEMORY;
    }
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return ZvS_OK;
  } catch (...) {
    return ExchangeFailed();
  }
}

// ---- the manager --------------------------------------------------------------

TDCOMClientSocket* TDCOMClientManager::GetTarget() {
  // The host is read at each call; each distinct host gets one socket, kept until the manager is
  // destroyed.
  const std::string host = DCOMClientSettings().ServerName;
  if (host.empty()) return nullptr;
  for (const auto& s : FSockets) {
    std::string h;
    s->GetHost(h);
    if (h == host) return s.get();
  }
  FSockets.push_back(std::make_unique<TDCOMClientSocket>(host));
  return FSockets.back().get();
}

void TDCOMClientManager::UnmarshallError(std::int32_t status, TObjStream& stream) {
  // Only status 4 carries an error record; every other status returns here without reading.
  if (status != 4) return;
  std::string source, text;
  std::int32_t code = 0;
  stream.TransferItems({TypedOf(vtAnsiString), TypedOf(vtAnsiString),
                        TypedOf(vtInteger)},
                       {&source, &text, &code}, tdRead, StreamVersion);
  // For example, source "Srv", text "bad" and code 7 raise EDOError "[Srv] bad" with 7.
  throw EDOError(Format("[%s] %s", {source, text}), code);
}

TInterfaceProxyRepository& TDCOMClientManager::Repository() const {
  // An injected repository takes precedence; otherwise the process-wide one is used, which must
  // have been started.
  if (FRepository) return *FRepository;
  if (!RepositoryInstance()) throw EDOError("The remote client is not started.");
  return *RepositoryInstance();
}

std::int32_t TDCOMClientManager::CreateInstance(const TGUID& classId, const TGUID& iid,
                                                TComPtr<IInterface>& obj) {
  TGUID proxyClassId;
  Repository().GetProxyCLSID(iid, proxyClassId);
  // Checked before GetTarget, so an unregistered IID sends nothing even when a host is configured.
  if (proxyClassId == kNullGuid) return 1;
  TDCOMClientSocket* socket = GetTarget();
  if (!socket) return 3;

  TObjStream stream(new TMemoryStream(), /*ownsStream=*/true, 0);
  TGUID cls = classId, intf = iid;
  stream.TransferItems({TTypedValue::Integer(1)}, {nullptr}, tdWrite, StreamVersion);
  stream.TransferBlocks({&cls, &intf}, {16, 16}, tdWrite);
  socket->Send(stream);

  // Raises for an error record or an unexpected status, so no proxy is made for a failed creation.
  const std::int32_t remoteId = ReadCreationReply(stream);

  TComPtr<IDOProxyInit> proxy;
  // A second lookup by the same IID; this one creates the proxy object through the factory.
  Repository().GetProxyObject(iid, proxy);
  if (!proxy) throw EDOError("No proxy object was created.");
  // Binds the proxy to the remote object id and to this socket, which the manager owns.
  proxy->Initialize(remoteId, socket, 0);
  void* asked = nullptr;
  proxy->QueryInterface(iid, &asked);
  // The interface pointer QueryInterface filled in is taken over by obj through Attach.
  obj = TComPtr<IInterface>::Attach(static_cast<IInterface*>(asked));
  return 0;
}

std::int32_t TDCOMClientManager::ReadCreationReply(TObjStream& stream) {
  std::int32_t unused = 0, status = 0, remoteId = 0;
  // The first integer of the reply is read only to move past it.
  stream.TransferItems({TypedOf(vtInteger)}, {&unused}, tdRead, StreamVersion);
  stream.TransferItems({TypedOf(vtInteger)}, {&status}, tdRead, StreamVersion);
  UnmarshallError(status, stream);
  // A status that is neither "created" nor "error" carries no object id: the
  // call fails instead of binding a proxy to an undefined object.
  if (status != 0)
    throw EDOError(Format("Unexpected reply status %d from the application server.",
                          {static_cast<std::int64_t>(status)}));
  stream.TransferItems({TypedOf(vtInteger)}, {&remoteId}, tdRead, StreamVersion);
  return remoteId;
}

TInterfaceProxyRepository* InterfaceProxyRepository() { return RepositoryInstance().get(); }
TDCOMClientManager* DCOMClientManager() { return ManagerInstance().get(); }

void ZvStartDOClient() {
  // Calling it again replaces both instances; destroying the old manager destroys its sockets, and
  // with them their connections, which close on destruction.
  RepositoryInstance() = std::make_unique<TInterfaceProxyRepository>();
  ManagerInstance() = std::make_unique<TDCOMClientManager>();
}

void ZvStopDOClient() {
  // The manager goes first, so its sockets close while the repository still exists.
  ManagerInstance().reset();
  RepositoryInstance().reset();
}

void ZvAttachDOClient() {
  // The lambda reads the manager's settings at each call rather than once at attach time.
  SetDCOMClientSettingsSource([] {
    const TZvManagerSettings& m = ZvManagerSettings();
    TDCOMClientSettings s;
    s.ServerName = m.ServerName;
    s.Port = m.Port;
    s.RecvBufferSize = m.RecvBufferSize;
    s.SendBufferSize = m.SendBufferSize;
    // A MaxMessageSize of 0 or less keeps the client's default limit; the other fields are copied
    // as they are.
    if (m.MaxMessageSize > 0) s.MaxMessageSize = m.MaxMessageSize;
    return s;
  });
  SetProxyFactory([](const TGUID& proxyClassId) {
    return ZvNewObject<IDOProxyInit>(proxyClassId, IID_IDOProxyInit);
  });
  // RemoteWay is a function-local static, so the pointer handed over stays valid until the program
  // ends.
  ZvSetRemoteClient(&RemoteWay());
}

void ZvDetachDOClient() {
  // The remote way is removed before the factory and the settings source, so ZvCreateInstance
  // stops reaching the client before those are emptied.
  ZvSetRemoteClient(nullptr);
  SetProxyFactory(nullptr);
  SetDCOMClientSettingsSource(nullptr);
}

} // namespace zv
