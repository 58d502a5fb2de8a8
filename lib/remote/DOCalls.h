// The calls that proxies make on the application server's objects, and their
// replies: the one definition of the call encoding, used by the proxy library
// (ZvProxy.dll) and by the application server (zvappserver).
//
// Every message travels framed (DOClient.h: a 4-byte big-endian length, then
// the bytes); one request, then exactly one reply on the same connection. The
// bytes are object-stream items (SuperStream.h): integer = 32-bit signed
// little-endian; Boolean = one byte (0 false, 1 true; any other byte is
// refused); text = long string (32-bit LE length, then the bytes, UTF-8);
// GUID = a 16-byte block in the in-memory order; 64-bit numbers and doubles =
// 8 raw bytes, little-endian (a double as its IEEE bits, so it travels
// exactly).
//
// Request: integer kind, then
//   kind 1, creation: class id, interface id (the creation request of the
//     remote client, DOClient.h); the reply gives the new object's id
//   kind 2, call: integer remote object id, integer method (TDOMethod), then
//     the method's arguments
// Reply: integer 1 (not used), integer status, then
//   status 0: the method's results (a creation: the integer object id)
//   status 4: error record: text source, text message, integer code. A
//     negative code is a result code that the proxy returns as it stands (the
//     storage's own failures, E_NOINTERFACE); a code of 0 or more is a help
//     context and the proxy returns DISP_E_EXCEPTION (Connect refuses with 1
//     or 2, which the object manager turns into its errors 1709 and 1710).
//
// A value (TDOSlot): integer kind, then its payload:
//   -1 none (not stored; VT_EMPTY)       nothing
//    0 null                              nothing
//    1 currency                          8 bytes, the amount times 10000
//    2 binary                            text (the bytes)
//    3 Boolean                           Boolean
//    4 date-time                         8 bytes, double: days since 30.12.1899
//    5 float                             8 bytes, double
//    6 integer                           integer
//    7 string                            text
// The kind numbers are those the store keeps (storage/StgStore.h, TStgKind).
// A list (of values or of texts): integer count, then the elements.
//
// Readers (TDOReader and everything built on it) check every length and count
// against the bytes left before allocating, and fail only with
// EDOProtocolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Guid.h"

namespace zv {

ZV_DECLARE_EXCEPTION(EDOProtocolError, Exception)

inline constexpr std::int32_t dkCreate = 1;
inline constexpr std::int32_t dkCall = 2;
inline constexpr std::int32_t dsDone = 0;
inline constexpr std::int32_t dsError = 4;

// The methods, with their arguments -> results. "path" is the object's
// current key afterwards (absolute within its root), which lets a proxy put
// a new object in the same place after a reconnection.
enum TDOMethod : std::int32_t {
  // Every object.
  dmQueryInterface = 0, // GUID iid -> integer: 0, or E_NOINTERFACE
  dmPing = 1,           // -> integer 0
  dmRelease = 3,        // -> nothing; the id is unknown afterwards
  // The application server object.
  dmConnect = 2, // text user, text computer, text framework version -> integer 0
  // IZvComStorage (lib/repository/iZarvikBase.h); the server ignores the file
  // name of Open: it serves its own store.
  dmStgGetFileName = 10,  // -> text
  dmStgSetRootKey = 11,   // integer root (0..255) -> nothing
  dmStgClose = 12,        // -> nothing
  dmStgOpen = 13,         // text file, Boolean exclusive, text computer, text user -> nothing
  dmStgOpenKey = 14,      // text key, Boolean create -> Boolean, text path
  dmStgDeleteKey = 15,    // text key -> Boolean, text path
  dmStgGetKeyNames = 16,  // text key -> Boolean exists, list of texts
  dmStgGetValueNames = 17,// text key -> Boolean exists, list of texts
  dmStgReadValue = 18,    // text name -> value
  dmStgDeleteValue = 19,  // text name -> Boolean
  dmStgReadValuesEx = 20, // text key, Boolean create, Boolean change path, text names
                          //   -> Boolean, text path, list of values
  dmStgWriteValuesEx = 21,// text key, Boolean create, Boolean change path, text names,
                          //   list of values -> Boolean, text path
  // IZvComLocks.
  dmLckLock = 30,   // text name -> Boolean granted
  dmLckUnlock = 31, // text name -> nothing
  dmLckOpen = 32,   // text file -> nothing (ignored by the server, as for Open)
};

inline constexpr std::int32_t dvNone = -1;
inline constexpr std::int32_t dvLastKind = 7;

struct TDOValue {
  std::int32_t Kind = 0; // 0..7, see above
  std::int64_t Int = 0;  // currency, Boolean (0/1), integer
  double Float = 0;      // date-time, float
  std::string Text;      // binary, string

  friend bool operator==(const TDOValue&, const TDOValue&) = default;
};
using TDOSlot = std::optional<TDOValue>; // empty: not stored

// Appends items to a message.
class TDOWriter {
public:
  TDOWriter& Int(std::int32_t v);
  TDOWriter& Bool(bool v);
  TDOWriter& Text(std::string_view v);
  TDOWriter& Guid(const TGUID& v);
  TDOWriter& Int64(std::int64_t v);
  TDOWriter& Double(double v);
  TDOWriter& Slot(const TDOSlot& v);
  TDOWriter& Slots(const std::vector<TDOSlot>& v);
  TDOWriter& Texts(const std::vector<std::string>& v);

  const std::string& Bytes() const { return FBytes; }
  std::string Take() { return std::move(FBytes); }

private:
  std::string FBytes;
};

// Reads items from bytes that it does not own (they must outlive it).
class TDOReader {
public:
  explicit TDOReader(std::string_view bytes) : FBytes(bytes) {}

  std::int32_t Int();
  bool Bool();
  std::string Text();
  TGUID Guid();
  std::int64_t Int64();
  double Double();
  TDOSlot Slot();
  std::vector<TDOSlot> Slots();
  std::vector<std::string> Texts();

  std::size_t Left() const { return FBytes.size() - FPos; }
  // Raises EDOProtocolError when bytes are left over.
  void ExpectEnd() const;

private:
  std::string_view Take(std::size_t count);
  // A count read from the message, checked against the bytes left for
  // elements of at least MinSize bytes each.
  std::size_t Count(std::size_t minSize);

  std::string_view FBytes;
  std::size_t FPos = 0;
};

// ---- requests -----------------------------------------------------------------

struct TDORequestHead {
  std::int32_t Kind = 0;     // dkCreate or dkCall
  TGUID ClassId{}, Iid{};    // creation
  std::int32_t ObjectId = 0; // call
  std::int32_t Method = 0;   // call
};
// Reads the head of a request; an unknown kind raises.
TDORequestHead DecodeRequestHead(TDOReader& r);
std::string EncodeCreateRequest(const TGUID& classId, const TGUID& iid);
// A call's head; the caller appends the arguments.
TDOWriter CallWriter(std::int32_t objectId, TDOMethod method);

struct TDOConnectArgs {
  std::string User, Computer, Version;
};
struct TDOOpenArgs {
  std::string FileName;
  bool Exclusive = false;
  std::string Computer, User;
};
struct TDOKeyArgs { // OpenKey
  std::string Key;
  bool CanCreate = false;
};
struct TDOValuesArgs { // ReadValuesEx (Values unused) and WriteValuesEx
  std::string Key;
  bool CanCreate = false, ChangePath = false;
  std::string Names;
  std::vector<TDOSlot> Values;
};

// One pair per argument list: Put appends, Get reads (and raises on
// malformed bytes). WriteValuesEx carries Values, ReadValuesEx does not.
void Put(TDOWriter& w, const TDOConnectArgs& a);
void Get(TDOReader& r, TDOConnectArgs& a);
void Put(TDOWriter& w, const TDOOpenArgs& a);
void Get(TDOReader& r, TDOOpenArgs& a);
void Put(TDOWriter& w, const TDOKeyArgs& a);
void Get(TDOReader& r, TDOKeyArgs& a);
void Put(TDOWriter& w, const TDOValuesArgs& a, bool withValues);
void Get(TDOReader& r, TDOValuesArgs& a, bool withValues);

// ---- replies --------------------------------------------------------------------

struct TDOErrorRecord {
  std::string Source, Text;
  std::int32_t Code = 0;
};

// A done reply's head; the caller appends the results.
TDOWriter ReplyWriter();
std::string EncodeErrorReply(const TDOErrorRecord& e);
// Reads a reply's head: nothing for status 0, the record for status 4; any
// other status raises.
std::optional<TDOErrorRecord> DecodeReplyHead(TDOReader& r);

} // namespace zv
