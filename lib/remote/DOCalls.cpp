// The call encoding of proxies and application server; see DOCalls.h.
#include "remote/DOCalls.h"

#include <cstring>

namespace zv {

namespace {

// Appends the low `bytes` bytes of v, least significant first, and drops any higher bytes; for
// example v = 0x01020304 with bytes = 4 appends 04 03 02 01.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Rebuilds a little-endian number from the first `bytes` characters of `in`, which must hold at
// least that many. Take gives it that guarantee. The cast to unsigned char stops bytes of 0x80 and
// above from sign-extending into the higher bits.
std::uint64_t GetLe(std::string_view in, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[static_cast<std::size_t>(i)]))
         << (8 * i);
  return v;
}

// Every reader failure passes through here, so the readers raise nothing but EDOProtocolError.
[[noreturn]] void Malformed(const std::string& what) {
  throw EDOProtocolError("Malformed message: " + what + ".");
}

// The smallest encoding of one value (its kind alone) and of one text.
constexpr std::size_t kMinSlot = 4;
// The smallest value is its 4-byte kind integer and the smallest text is its 4-byte length prefix.
// Count uses these minimums to bound list counts.
constexpr std::size_t kMinText = 4;

} // namespace

// ---- writer -------------------------------------------------------------------

TDOWriter& TDOWriter::Int(std::int32_t v) {
  // The unsigned cast sends negative values as two's complement, so dvNone (-1) goes out as FF FF
  // FF FF.
  PutLe(FBytes, static_cast<std::uint32_t>(v), 4);
  return *this;
}

TDOWriter& TDOWriter::Bool(bool v) {
  FBytes.push_back(v ? '\1' : '\0');
  return *this;
}

TDOWriter& TDOWriter::Text(std::string_view v) {
  // The length travels as a signed 32-bit integer, so a longer text would reach the reader as a
  // negative length.
  if (v.size() > 0x7FFFFFFFu) throw EDOProtocolError("A text is too long to send.");
  Int(static_cast<std::int32_t>(v.size()));
  FBytes.append(v);
  return *this;
}

TDOWriter& TDOWriter::Guid(const TGUID& v) {
  // The GUID is written field by field in little-endian order, with D4 as 8 raw bytes. Guid() on
  // the reader expects exactly this layout.
  PutLe(FBytes, v.D1, 4);
  PutLe(FBytes, v.D2, 2);
  PutLe(FBytes, v.D3, 2);
  FBytes.append(reinterpret_cast<const char*>(v.D4), 8);
  return *this;
}

TDOWriter& TDOWriter::Int64(std::int64_t v) {
  PutLe(FBytes, static_cast<std::uint64_t>(v), 8);
  return *this;
}

TDOWriter& TDOWriter::Double(double v) {
  std::uint64_t bits;
  // Copying the bits sends the exact IEEE value, with no rounding through text.
  std::memcpy(&bits, &v, 8);
  PutLe(FBytes, bits, 8);
  return *this;
}

TDOWriter& TDOWriter::Slot(const TDOSlot& v) {
  // An empty slot sends only the kind dvNone with no payload. The reader turns it back into an
  // empty slot.
  if (!v) return Int(dvNone);
  Int(v->Kind);
  // The payload of each kind must match the reader's switch case by case. Kind 3 sends any nonzero
  // Int as true, and kind 6 keeps only the low 32 bits of Int.
  switch (v->Kind) {
  case 0: break;
  case 1: Int64(v->Int); break;
  case 2: case 7: Text(v->Text); break;
  case 3: Bool(v->Int != 0); break;
  case 4: case 5: Double(v->Float); break;
  case 6: Int(static_cast<std::int32_t>(v->Int)); break;
  default: throw EDOProtocolError("A value of kind " + std::to_string(v->Kind) + " cannot be sent.");
  }
  return *this;
}

TDOWriter& TDOWriter::Slots(const std::vector<TDOSlot>& v) {
  // The count is written first, and the reader checks it against the bytes left through
  // Count(kMinSlot).
  Int(static_cast<std::int32_t>(v.size()));
  for (const TDOSlot& s : v) Slot(s);
  return *this;
}

TDOWriter& TDOWriter::Texts(const std::vector<std::string>& v) {
  Int(static_cast<std::int32_t>(v.size()));
  for (const std::string& s : v) Text(s);
  return *this;
}

// ---- reader -------------------------------------------------------------------

std::string_view TDOReader::Take(std::size_t count) {
  // The check runs before FPos moves, so a short message raises and leaves the position where it
  // was. The returned view points into the borrowed bytes.
  if (count > Left()) Malformed("it ends early");
  const std::string_view out = FBytes.substr(FPos, count);
  FPos += count;
  return out;
}

std::int32_t TDOReader::Int() { return static_cast<std::int32_t>(GetLe(Take(4), 4)); }

bool TDOReader::Bool() {
  const char c = Take(1)[0];
  // Only the bytes 0 and 1 are accepted; for example 2 is refused rather than read as true.
  if (c != 0 && c != 1) Malformed("a Boolean is neither 0 nor 1");
  return c == 1;
}

std::size_t TDOReader::Count(std::size_t minSize) {
  const std::int32_t n = Int();
  if (n < 0) Malformed("a negative length");
  // Dividing Left by minSize keeps n * minSize from overflowing. With 10 bytes left and minSize 4
  // the limit is 2, so a count of 3 is refused.
  if (static_cast<std::size_t>(n) > Left() / minSize) Malformed("a length past its end");
  return static_cast<std::size_t>(n);
}

// With minSize 1 every byte is one element, so a text length can be at most the number of bytes
// left.
std::string TDOReader::Text() { return std::string(Take(Count(1))); }

TGUID TDOReader::Guid() {
  const std::string_view b = Take(16);
  TGUID g{};
  g.D1 = static_cast<std::uint32_t>(GetLe(b, 4));
  g.D2 = static_cast<std::uint16_t>(GetLe(b.substr(4), 2));
  g.D3 = static_cast<std::uint16_t>(GetLe(b.substr(6), 2));
  std::memcpy(g.D4, b.data() + 8, 8);
  return g;
}

std::int64_t TDOReader::Int64() { return static_cast<std::int64_t>(GetLe(Take(8), 8)); }

double TDOReader::Double() {
  const std::uint64_t bits = GetLe(Take(8), 8);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

TDOSlot TDOReader::Slot() {
  const std::int32_t kind = Int();
  if (kind == dvNone) return std::nullopt;
  TDOValue v;
  v.Kind = kind;
  switch (kind) {
  case 0: break;
  case 1: v.Int = Int64(); break;
  case 2: case 7: v.Text = Text(); break;
  case 3: v.Int = Bool() ? 1 : 0; break;
  case 4: case 5: v.Float = Double(); break;
  case 6: v.Int = Int(); break;
  default: Malformed("an unknown value kind " + std::to_string(kind));
  }
  return v;
}

std::vector<TDOSlot> TDOReader::Slots() {
  const std::size_t n = Count(kMinSlot);
  std::vector<TDOSlot> out;
  // Reserving is bounded because Count has already tied n to the bytes left.
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(Slot());
  return out;
}

std::vector<std::string> TDOReader::Texts() {
  const std::size_t n = Count(kMinText);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(Text());
  return out;
}

void TDOReader::ExpectEnd() const {
  if (Left() != 0) Malformed(std::to_string(Left()) + " bytes past its end");
}

// ---- requests -------------------------------------------------------------------

TDORequestHead DecodeRequestHead(TDOReader& r) {
  TDORequestHead h;
  h.Kind = r.Int();
  // The method number is not checked against TDOMethod here; the caller dispatches on it.
  if (h.Kind == dkCreate) {
    h.ClassId = r.Guid();
    h.Iid = r.Guid();
  } else if (h.Kind == dkCall) {
    h.ObjectId = r.Int();
    h.Method = r.Int();
  } else {
    Malformed("an unknown request kind " + std::to_string(h.Kind));
  }
  return h;
}

std::string EncodeCreateRequest(const TGUID& classId, const TGUID& iid) {
  TDOWriter w;
  w.Int(dkCreate).Guid(classId).Guid(iid);
  return w.Take();
}

TDOWriter CallWriter(std::int32_t objectId, TDOMethod method) {
  TDOWriter w;
  w.Int(dkCall).Int(objectId).Int(method);
  return w;
}

// Put and Get must write and read the fields in the same order.
void Put(TDOWriter& w, const TDOConnectArgs& a) { w.Text(a.User).Text(a.Computer).Text(a.Version); }

void Get(TDOReader& r, TDOConnectArgs& a) {
  a.User = r.Text();
  a.Computer = r.Text();
  a.Version = r.Text();
}

void Put(TDOWriter& w, const TDOOpenArgs& a) {
  w.Text(a.FileName).Bool(a.Exclusive).Text(a.Computer).Text(a.User);
}

void Get(TDOReader& r, TDOOpenArgs& a) {
  a.FileName = r.Text();
  a.Exclusive = r.Bool();
  a.Computer = r.Text();
  a.User = r.Text();
}

void Put(TDOWriter& w, const TDOKeyArgs& a) { w.Text(a.Key).Bool(a.CanCreate); }

void Get(TDOReader& r, TDOKeyArgs& a) {
  a.Key = r.Text();
  a.CanCreate = r.Bool();
}

void Put(TDOWriter& w, const TDOValuesArgs& a, bool withValues) {
  w.Text(a.Key).Bool(a.CanCreate).Bool(a.ChangePath).Text(a.Names);
  if (withValues) w.Slots(a.Values);
}

void Get(TDOReader& r, TDOValuesArgs& a, bool withValues) {
  a.Key = r.Text();
  a.CanCreate = r.Bool();
  a.ChangePath = r.Bool();
  a.Names = r.Text();
  // Values is cleared first, so a reused argument object keeps no old values when withValues is
  // false.
  a.Values.clear();
  if (withValues) a.Values = r.Slots();
}

// ---- replies --------------------------------------------------------------------

TDOWriter ReplyWriter() {
  TDOWriter w;
  // The leading 1 is the unused field, which DecodeReplyHead reads and throws away.
  w.Int(1).Int(dsDone);
  return w;
}

std::string EncodeErrorReply(const TDOErrorRecord& e) {
  TDOWriter w;
  w.Int(1).Int(dsError).Text(e.Source).Text(e.Text).Int(e.Code);
  return w.Take();
}

std::optional<TDOErrorRecord> DecodeReplyHead(TDOReader& r) {
  r.Int();
  const std::int32_t status = r.Int();
  if (status == dsDone) return std::nullopt;
  // Any status other than dsDone or dsError is refused before the error record is read.
  if (status != dsError) Malformed("an unknown reply status " + std::to_string(status));
  TDOErrorRecord e;
  e.Source = r.Text();
  e.Text = r.Text();
  e.Code = r.Int();
  return e;
}

} // namespace zv
