// ZvProxy.dll as its users see it: the proxy library of a workstation. The
// object manager creates its classes by class id without a registration
// (the "ProxyDLL" setting), and the remote client binds them to objects of
// the application server:
//   {9BFD1E22-3963-11D5-A0BB-001060902721}  the application server object
//                                           (Connect, CreateObject)
//   {8058C821-39BA-11D5-A0BB-001060902721}  any remote object (IUnknown)
//   {8058C825-39BA-11D5-A0BB-001060902721}  IZvComLocks
//   {8058C827-39BA-11D5-A0BB-001060902721}  IZvComStorage
// A remote object's proxy offers IZvComStorage and IZvComLocks when the
// server says the object offers them. Calls travel as lib/remote/DOCalls.h
// writes them down, through the socket's exchange slots; failures come back
// as result codes with the thread's error information, never as exceptions.
//
// Calls that cannot change anything on the server are answered here: the
// interfaces of the storage and lock classes, SetRootKey to the root the
// object is already at, Unlock on a lock object that was never granted a
// lock. A lock object's server object is made by its first call.
//
// Objects of the server live as long as the connection they were made on.
// When the connection is made anew (the server restarted, the network broke),
// a proxy makes its object again on the new connection before its next call
// and puts it where it was: the application server object connects again
// with the same identity, a storage object is opened again and positioned
// at its root and key. Locks do not survive: the server released them with
// the old connection.
#pragma once

#include <cstdint>

#include "rtl/Guid.h"
#include "rtl/Interface.h"

namespace zv {

// {8058C821-39BA-11D5-A0BB-001060902721}
inline constexpr TGUID CLSID_ZvUnknownProxy = {
    0x8058C821, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
// {9BFD1E22-3963-11D5-A0BB-001060902721}
inline constexpr TGUID CLSID_ZvAppServerProxy = {
    0x9BFD1E22, 0x3963, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
// {8058C825-39BA-11D5-A0BB-001060902721}
inline constexpr TGUID CLSID_ZvLocksProxy = {
    0x8058C825, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
// {8058C827-39BA-11D5-A0BB-001060902721}
inline constexpr TGUID CLSID_ZvStorageProxy = {
    0x8058C827, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};

// The result of a call that the server answered with an error record whose
// code is a help context (0 or more); a negative code is returned as it is.
inline constexpr HResult ZvDISP_E_EXCEPTION = static_cast<HResult>(0x80020009u);

// What every proxy also answers: its binding and a call of its own.
// {5A0E7C40-2B64-4D1F-9E8A-6C3B1D0F7A21}
inline constexpr TGUID IID_IZvProxyProbe = {
    0x5A0E7C40, 0x2B64, 0x4D1F, {0x9E, 0x8A, 0x6C, 0x3B, 0x1D, 0x0F, 0x7A, 0x21}};
struct IZvProxyProbe : IInterface {
  // The remote object id and the socket the proxy is bound to.
  virtual HResult ZV_STDCALL GetBinding(std::int32_t* id, void** socket) = 0;
  // Method 1 (Ping) on the proxy's remote object; the server's result code.
  virtual HResult ZV_STDCALL Ping(std::int32_t* result) = 0;
  // How many objects of the library are alive.
  virtual HResult ZV_STDCALL LiveObjects(std::int32_t* count) = 0;

protected:
  ~IZvProxyProbe() = default;
};

} // namespace zv
