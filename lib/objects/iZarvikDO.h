// COM-style interfaces of object creation, declared once with the system's
// calling convention (stdcall on 32-bit Windows) so that both Windows widths
// call real class libraries and servers correctly.
//
// IZvClassFactory: the framework's class factory; its first operation after
// the basic three has the form of the COM class factory's instance creation.
// IZvAppServer: the application server object; CreateObject and Connect
// return a failure code the way the platform's automation methods do (the
// remote client's proxy may also raise EDOError from Connect).
// DllGetClassObject / DllCanUnloadNow: the two exports of a class library.
#pragma once

#include "rtl/Guid.h"
#include "rtl/Interface.h"

namespace zv {

// {76B19120-52E3-11D5-A0BB-001060902721}
inline constexpr TGUID IID_IZvClassFactory = {
    0x76B19120, 0x52E3, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
// {1934DA82-59B2-11D1-98CE-00A0249FD261}
inline constexpr TGUID CLSID_ZvAppServer = {
    0x1934DA82, 0x59B2, 0x11D1, {0x98, 0xCE, 0x00, 0xA0, 0x24, 0x9F, 0xD2, 0x61}};
// {1934DA81-59B2-11D1-98CE-00A0249FD261}
inline constexpr TGUID IID_IZvAppServer = {
    0x1934DA81, 0x59B2, 0x11D1, {0x98, 0xCE, 0x00, 0xA0, 0x24, 0x9F, 0xD2, 0x61}};
// The storage and lock classes of the storage library (interfaces in
// repository/iZarvikBase.h); the object manager serves them without a
// registration.
// {6F6DC082-1FF4-11D1-8D57-B4B12E3D801B}
inline constexpr TGUID CLSID_ZvComStorage = {
    0x6F6DC082, 0x1FF4, 0x11D1, {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};
// {D3CDE404-4967-11D1-BB67-0020AFF92537}
inline constexpr TGUID CLSID_ZvComLocks = {
    0xD3CDE404, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};
// {6F6DC081-1FF4-11D1-8D57-B4B12E3D801B}
inline constexpr TGUID IID_IZvComStorage = {
    0x6F6DC081, 0x1FF4, 0x11D1, {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};
// {D3CDE403-4967-11D1-BB67-0020AFF92537}
inline constexpr TGUID IID_IZvComLocks = {
    0xD3CDE403, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};

// Result codes of the storage library beside the platform's own
// (E_INVALIDARG for a value of a kind it cannot store, E_OUTOFMEMORY).
inline constexpr HResult ZvSTG_E_NOTOPEN = static_cast<HResult>(0x80040301u);  // no Open yet
inline constexpr HResult ZvSTG_E_NOTSTORE = static_cast<HResult>(0x80040302u); // not a storage file, or damaged
inline constexpr HResult ZvSTG_E_CANTOPEN = static_cast<HResult>(0x80040303u); // file cannot be opened or created
inline constexpr HResult ZvSTG_E_IO = static_cast<HResult>(0x80040304u);       // read or write failed

struct IZvClassFactory : IInterface {
  virtual HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) = 0;

protected:
  ~IZvClassFactory() = default;
};

struct IZvAppServer : IInterface {
  virtual HResult ZV_STDCALL CreateObject(const TGUID& classId, IInterface** obj) = 0;
  // Texts in the system code page.
  virtual HResult ZV_STDCALL Connect(const char* userName, const char* computerName,
                                     const char* version) = 0;

protected:
  ~IZvAppServer() = default;
};

using TZvDllGetClassObject = HResult(ZV_STDCALL*)(const TGUID& classId, const TGUID& iid,
                                                  void** obj);
using TZvDllCanUnloadNow = HResult(ZV_STDCALL*)();

} // namespace zv
