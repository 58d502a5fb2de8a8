// The test proxy library ZvTestProxyLib.dll, as its users see it: a class
// library that serves the remote client's proxies for the application server
// interface ({9BFD1E22-3963-11D5-A0BB-001060902721}) and for IUnknown
// ({8058C821-39BA-11D5-A0BB-001060902721}), the way an outside proxy library
// would. Its proxies make their calls through the socket's exchange slots
// (IDOSocketExchange) and report failures as result codes with the thread's
// error information, since nothing may throw across the library's boundary.
//
// The calls it makes (the stand-in application server answers them with its
// --call answers): 32-bit LE 2, the remote object id, the method number,
// then the arguments; the reply: 32-bit LE (not used), status 0 and a 32-bit
// result code, or status 4 and an error record (source, text, code), which
// becomes error information with the code as help context and the result
// ZvDISP_E_EXCEPTION.
//   Connect (method 2): user, computer and version as long strings.
//   Ping (method 1 of an object's proxy): no arguments.
// CreateObject of the application server proxy sends the creation request
// (1, class id, IUnknown's id) and binds an object proxy to the id it gets.
#pragma once

#include <cstdint>

#include "../proxy/ZvProxy.h"
#include "rtl/Guid.h"
#include "rtl/Interface.h"

namespace zv::test {

// The proxy classes of the standard registrations for IUnknown and the
// application server interface, which ZvProxy.dll serves too.
inline constexpr TGUID CLSID_TestUnknownProxy = zv::CLSID_ZvUnknownProxy;
inline constexpr TGUID CLSID_TestAppServerProxy = zv::CLSID_ZvAppServerProxy;

// The error result and the probe interface are those of the shipped proxy
// library (ZvProxy.h).
using zv::IID_IZvProxyProbe;
using zv::IZvProxyProbe;
using zv::ZvDISP_E_EXCEPTION;

} // namespace zv::test
