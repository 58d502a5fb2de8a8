// The classes the application server serves and the result codes its error
// records carry. The storage's ids and codes come from the portable
// objects/iZarvikDO.h (the interfaces' own header is Windows-only).
#pragma once

#include <cstdint>

#include "objects/iZarvikDO.h" // class and interface ids, ZvSTG_E_* codes

namespace zvsrv {

using zv::TGUID;

// The storage and lock interfaces (objects/iZarvikDO.h).
inline constexpr TGUID IID_Storage = zv::IID_IZvComStorage;
inline constexpr TGUID IID_Locks = zv::IID_IZvComLocks;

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
inline constexpr std::int32_t kSTG_E_NOTOPEN = zv::ZvSTG_E_NOTOPEN;
inline constexpr std::int32_t kSTG_E_NOTSTORE = zv::ZvSTG_E_NOTSTORE;
inline constexpr std::int32_t kSTG_E_CANTOPEN = zv::ZvSTG_E_CANTOPEN;
inline constexpr std::int32_t kSTG_E_IO = zv::ZvSTG_E_IO;

} // namespace zvsrv
