// The classes the application server serves and the result codes its error
// records carry. Portable: the storage interfaces' own header
// (repository/iZarvikBase.h) is Windows-only, so the ids and codes the
// server needs are repeated here with the same values.
#pragma once

#include <cstdint>

#include "objects/iZarvikDO.h" // CLSID_ZvAppServer, IID_IZvAppServer, CLSID_ZvComStorage, CLSID_ZvComLocks

namespace zvsrv {

using zv::TGUID;

// {6F6DC081-1FF4-11D1-8D57-B4B12E3D801B}, as IID_IZvComStorage.
inline constexpr TGUID IID_Storage = {
    0x6F6DC081, 0x1FF4, 0x11D1, {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};
// {D3CDE403-4967-11D1-BB67-0020AFF92537}, as IID_IZvComLocks.
inline constexpr TGUID IID_Locks = {
    0xD3CDE403, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};

// The server's own test class: one object that answers Ping (and the calls
// every object answers). Tests create it to check creation and calls
// without touching the store.
// {7C2E41B6-93D0-4F5A-B1E8-2D6A0C9F3E57}
inline constexpr TGUID CLSID_SrvTest = {
    0x7C2E41B6, 0x93D0, 0x4F5A, {0xB1, 0xE8, 0x2D, 0x6A, 0x0C, 0x9F, 0x3E, 0x57}};
// {7C2E41B7-93D0-4F5A-B1E8-2D6A0C9F3E57}
inline constexpr TGUID IID_SrvTest = {
    0x7C2E41B7, 0x93D0, 0x4F5A, {0xB1, 0xE8, 0x2D, 0x6A, 0x0C, 0x9F, 0x3E, 0x57}};

// Result codes in error records (negative: returned by the proxy as they
// stand).
inline constexpr std::int32_t kE_NOTIMPL = static_cast<std::int32_t>(0x80004001u);
inline constexpr std::int32_t kE_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);
inline constexpr std::int32_t kE_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kE_HANDLE = static_cast<std::int32_t>(0x80070006u);
inline constexpr std::int32_t kE_OUTOFMEMORY = static_cast<std::int32_t>(0x8007000Eu);
inline constexpr std::int32_t kE_INVALIDARG = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kREGDB_E_CLASSNOTREG = static_cast<std::int32_t>(0x80040154u);
inline constexpr std::int32_t kSTG_E_NOTOPEN = static_cast<std::int32_t>(0x80040301u);
inline constexpr std::int32_t kSTG_E_NOTSTORE = static_cast<std::int32_t>(0x80040302u);
inline constexpr std::int32_t kSTG_E_CANTOPEN = static_cast<std::int32_t>(0x80040303u);
inline constexpr std::int32_t kSTG_E_IO = static_cast<std::int32_t>(0x80040304u);

} // namespace zvsrv
