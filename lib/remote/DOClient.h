// The remote call client: which proxy class serves which interface, object
// creation in the application server, and the framed TCP connection.
//
// Creation request (36 bytes, before framing): 32-bit LE 1, class id (16
// bytes), interface id (16 bytes); GUIDs in their in-memory order.
// Creation reply: 32-bit LE (not used), 32-bit LE status; status 0: the
// remote object id (32-bit LE); status 4: an error record of two long strings
// (source, text) and a 32-bit error code.
// Framing, both directions: a 4-byte big-endian length, then that many bytes.
// One request is followed by exactly one reply on the same connection.
//
// The manager and its sockets are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/DOSocket.h"
#include "remote/SuperStream.h"
#include "rtl/Exceptions.h"
#include "rtl/Guid.h"
#include "rtl/Interface.h"

namespace zv {

class TDCOMClientSocket;

// The proxy initialisation interface: every proxy object is created with it
// and bound through its second operation after the basic three.
inline constexpr TGUID IID_IDOProxyInit = {0x9BFD1E24, 0x3963, 0x11D5,
                                           {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
struct IDOProxyInit : IInterface {
  // Not called by the client; kept for the slot order.
  virtual HResult ZV_STDCALL GetRemoteId(std::int32_t* id) = 0;
  // Binds the proxy to the remote object Id on Socket; Reserved is 0.
  virtual HResult ZV_STDCALL Initialize(std::int32_t id, TDCOMClientSocket* socket,
                                        std::int32_t reserved) = 0;

protected:
  ~IDOProxyInit() = default;
};

// The configuration the client reads, from the object manager's settings.
struct TDCOMClientSettings {
  std::string ServerName;                     // empty: no server host
  std::int32_t Port = 8090;
  std::int32_t RecvBufferSize = 32768;
  std::int32_t SendBufferSize = 32768;
  std::int32_t MaxMessageSize = 64 << 20;     // a longer reply is refused unread
};

// Who supplies the settings (the object manager) and who creates proxy
// objects by class id with the proxy initialisation interface (ZvNewObject);
// both are set at start-up. Failures of the factory pass on.
using TDCOMSettingsSource = std::function<TDCOMClientSettings()>;
using TProxyFactory = std::function<TComPtr<IDOProxyInit>(const TGUID& proxyClassId)>;
void SetDCOMClientSettingsSource(TDCOMSettingsSource source);
TDCOMClientSettings DCOMClientSettings();
void SetProxyFactory(TProxyFactory factory);

class TInterfaceProxyRepository {
public:
  std::int32_t GetInterfaceEntry(const TGUID& iid) const;
  std::int32_t ProvideInterfaceEntry(const TGUID& iid);
  void RegisterProxyObject(const TGUID& iid, const TGUID& proxyClassId);
  void GetProxyCLSID(const TGUID& iid, TGUID& proxyClassId) const;
  // Empty when IID has no entry; else the proxy that the factory creates.
  void GetProxyObject(const TGUID& iid, TComPtr<IDOProxyInit>& proxy) const;
  // True when some interface's entry names ProxyClassId.
  bool IsProxyClass(const TGUID& proxyClassId) const;

private:
  struct TEntry {
    TGUID Iid;
    TGUID ProxyClassId;
  };
  std::vector<TEntry> FEntries;
};

// The socket as a proxy in a class library reaches it. Such a library has
// its own copy of any framework code it uses and, on 32-bit Windows, its own
// exception tables: it can neither call the program's functions by name nor
// let an exception cross. So its proxies make their exchanges through these
// slots, with plain bytes and result codes.
using TDOReplyBuffer = void*(ZV_STDCALL*)(void* context, std::int32_t size);
// Transact's answer when the connection was made anew since Generation.
inline constexpr HResult ZvDO_E_RECONNECTED = static_cast<HResult>(0x80040380u);

struct IDOSocketExchange {
  // One exchange as Send makes it: Size bytes at Request go out as one
  // framed message; the framed reply is kept by the socket until the next
  // exchange and its length stored in ReplySize. 0, or ZvE_FAIL with the
  // failure's text in the thread's error information (rtl/ErrorInfo.h).
  virtual HResult ZV_STDCALL Exchange(const void* request, std::int32_t size,
                                      std::int32_t* replySize) = 0;
  // Copies the kept reply to Buffer; Size must be the length Exchange gave.
  virtual HResult ZV_STDCALL ReadReply(void* buffer, std::int32_t size) = 0;
  // The number of the connection that is open, or was open last: 1 for the
  // first, one more for each connection made anew; 0 before the first.
  // Objects of the server live as long as the connection they were made on.
  virtual HResult ZV_STDCALL Generation(std::int32_t* generation) = 0;
  // One whole exchange, safe to call from several threads (exchanges on one
  // socket take turns). With Generation above 0 and that connection no
  // longer open, sends nothing and returns ZvDO_E_RECONNECTED (the caller's
  // objects are gone with their connection); with Generation 0 connects
  // when needed. Then sends Size bytes at Request as one framed message and
  // hands the reply to Reply(Context, its length), which returns a buffer of
  // that length to fill (nullptr: E_OUTOFMEMORY). Failures as for Exchange,
  // with the server's host and port in the text.
  virtual HResult ZV_STDCALL Transact(const void* request, std::int32_t size,
                                      std::int32_t generation, TDOReplyBuffer reply,
                                      void* context) = 0;

protected:
  ~IDOSocketExchange() = default;
};

// One connection to one server host, opened lazily by Send and kept open.
class TDCOMClientSocket final : public IDOSocketExchange {
public:
  // Takes port and buffer sizes from the settings; does not connect.
  explicit TDCOMClientSocket(std::string host);
  ~TDCOMClientSocket();
  TDCOMClientSocket(const TDCOMClientSocket&) = delete;
  TDCOMClientSocket& operator=(const TDCOMClientSocket&) = delete;

  void GetHost(std::string& host) const { host = FHost; }
  bool Connected() const { return FConnection.IsOpen(); }
  // One exchange: sends the whole stream as one framed message, then
  // replaces its content by the framed reply, positioned at 0. Waits for the
  // reply without a time-out. A connection error, a peer that closes, or a
  // reply longer than MaxMessageSize raises EIdSocketError and closes the
  // connection; the next Send connects anew.
  void Send(TObjStream& stream);

  HResult ZV_STDCALL Exchange(const void* request, std::int32_t size,
                              std::int32_t* replySize) override;
  HResult ZV_STDCALL ReadReply(void* buffer, std::int32_t size) override;
  HResult ZV_STDCALL Generation(std::int32_t* generation) override;
  HResult ZV_STDCALL Transact(const void* request, std::int32_t size, std::int32_t generation,
                              TDOReplyBuffer reply, void* context) override;
  // "<host> port <port>"
  std::string Where() const;

private:
  // Inside a catch block: the failure as error information naming the
  // server, and ZvE_FAIL.
  HResult ExchangeFailed() const;
  // The framed exchange of Send and Exchange: Request out, the reply back.
  std::string Transfer(const char* request, std::size_t size);

  std::string FHost;
  std::int32_t FPort, FRecvBufferSize, FSendBufferSize, FMaxMessageSize;
  TSocketConnection FConnection;
  std::string FKeptReply; // Exchange's reply until ReadReply takes it
  std::int32_t FGeneration = 0;
  std::mutex FLock; // one exchange at a time
};

class TDCOMClientManager {
public:
  // Repository: where proxy classes are looked up; the process-wide one
  // when empty.
  explicit TDCOMClientManager(TInterfaceProxyRepository* repository = nullptr)
      : FRepository(repository) {}
  // 0 done, 1 no proxy class registered for IID (nothing sent), 3 no server
  // host configured. Failures raise (see the Failure cases of Send, EDOError
  // for an error reply, TObjStreamException for a short reply).
  std::int32_t CreateInstance(const TGUID& classId, const TGUID& iid, TComPtr<IInterface>& obj);
  // The socket for the configured server host (created on first use), or
  // nullptr without a host. The manager owns it.
  TDCOMClientSocket* GetTarget();
  // Status 4: reads the error record and raises EDOError "[source] text"
  // with the code as help context. Any other status: nothing.
  void UnmarshallError(std::int32_t status, TObjStream& stream);
  // Decodes a creation reply (stream at its start) and gives the remote
  // object id; an error record, another status or a short reply raise.
  std::int32_t ReadCreationReply(TObjStream& stream);

  std::int32_t StreamVersion = 1;
  const std::vector<std::unique_ptr<TDCOMClientSocket>>& Sockets() const { return FSockets; }

private:
  TInterfaceProxyRepository& Repository() const;

  TInterfaceProxyRepository* FRepository;
  std::vector<std::unique_ptr<TDCOMClientSocket>> FSockets;
};

// The process-wide instances, made by ZvStartDOClient and released by
// ZvStopDOClient (manager first).
TInterfaceProxyRepository* InterfaceProxyRepository();
TDCOMClientManager* DCOMClientManager();
void ZvStartDOClient();
void ZvStopDOClient();

// Registers the eight interface proxies of the framework's start-up.
void ZvRegisterStandardProxies(TInterfaceProxyRepository& repository);

// Puts the client at the object manager's service, after both have started:
// the client takes server host, port and buffer sizes from the manager's
// settings as they stand at each use, creates proxies through ZvNewObject
// with the proxy initialisation interface, and serves ZvCreateInstance's
// remote way (ZvSetRemoteClient). ZvDetachDOClient undoes all three; it runs
// before either of them shuts down.
void ZvAttachDOClient();
void ZvDetachDOClient();

} // namespace zv
