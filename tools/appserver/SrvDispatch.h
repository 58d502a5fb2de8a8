// The application server's requests, without the network: a connection's
// objects (the application server object, storage and lock objects, the
// test object) and the handler of each (object kind, method) pair, working
// on the connection's own store and the server-wide lock table.
//
// TSrvConnection::Handle takes one request's bytes (the frame's content,
// lib/remote/DOCalls.h) and gives the reply's bytes. It never raises:
// malformed requests, unknown classes, objects and methods and every
// failure of the store become error records, and the connection stays
// usable. Destroying the connection releases its objects and their locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "SrvLocks.h"
#include "SrvStore.h"
#include "remote/DOCalls.h"

namespace zvsrv {

// What every connection of one server shares.
struct TSrvShared {
  std::string StoreFile;  // the store the server serves (Open's file name is ignored)
  TStoreFactory NewStore; // a closed store object per connection
  ILockTable* Locks = nullptr;
  std::function<void(const std::string&)> Log; // one line, may be empty
  // Owners of the lock table: one number per lock object, server-wide.
  std::uint64_t NewOwner();

private:
  std::mutex FOwnerLock;
  std::uint64_t FNextOwner = 0;
};

// The most names (and values) one ReadValuesEx or WriteValuesEx may carry:
// a name costs one byte to send and far more to hold, so longer lists are
// refused (E_INVALIDARG) before they are split.
inline constexpr std::size_t kMaxNamesPerCall = 65536;

enum class TSrvKind { AppServer, Storage, Locks, Test };

class TSrvConnection {
public:
  TSrvConnection(TSrvShared& shared, std::string peer);
  ~TSrvConnection();
  TSrvConnection(const TSrvConnection&) = delete;
  TSrvConnection& operator=(const TSrvConnection&) = delete;

  std::string Handle(std::string_view request);

  std::size_t ObjectCount() const { return FObjects.size(); }

  struct TObject {
    TSrvKind Kind{};
    std::uint64_t Owner = 0;   // lock objects: their owner in the lock table
    int Held = 0;              // lock objects: locks held
    bool Opened = false;       // storage: after Open
    std::uint8_t Root = 0;     // storage: root code
    std::string Current = "\\"; // storage: current key, absolute
  };

private:
  std::string Create(const zv::TGUID& classId, const zv::TGUID& iid);
  std::string Call(std::int32_t objectId, std::int32_t method, zv::TDOReader& args);
  void Drop(std::int32_t id);
  zvsrv::IStore& Store(); // opened on first use

  friend struct TSrvHandlers;
  TSrvShared& FShared;
  std::string FPeer;
  std::map<std::int32_t, TObject> FObjects;
  std::int32_t FNextId = 0;
  std::unique_ptr<IStore> FStore;
};

} // namespace zvsrv
