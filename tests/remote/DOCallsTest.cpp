// The call encoding of proxies and application server (DOCalls): the exact
// bytes of a few messages, every value kind there and back, and the readers'
// refusal of truncated and lying messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "objects/iZarvikDO.h"
#include "remote/DOCalls.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::ToHex;

// One value of each kind, and a missing one.
std::vector<TDOSlot> EveryKind() {
  // Kinds 0 to 7 follow the missing slot in order. The binary value holds a NUL and 0xFF, so the
  // read-back equality shows it is carried by its length and not cut at the NUL. The float is
  // negative, so its sign survives the round trip.
  return {std::nullopt,
          TDOValue{0, 0, 0, ""},
          TDOValue{1, 15000, 0, ""},
          TDOValue{2, 0, 0, std::string("\0\xFF", 2)},
          TDOValue{3, 1, 0, ""},
          TDOValue{4, 0, 36526.5, ""},
          TDOValue{5, 0, -0.25, ""},
          TDOValue{6, -2, 0, ""},
          TDOValue{7, 0, 0, "\xC5\xBE"}};
}

std::string WriteRequest() {
  // The truncation and read-back tests decode this one message, so its flags differ and its names
  // text holds a separator.
  TDOValuesArgs a{"\\A", true, false, "x;y", EveryKind()};
  TDOWriter w = CallWriter(7, dmStgWriteValuesEx);
  // The true given to Put here is the same flag DecodeWrite and EveryKindReadsBack pass to Get;
  // the readers depend on the two agreeing.
  Put(w, a, true);
  return w.Take();
}

// The decoders of whole messages, as the server and the proxies read them.
void DecodeWrite(const std::string& bytes) {
  TDOReader r(bytes);
  DecodeRequestHead(r);
  TDOValuesArgs a;
  Get(r, a, true);
  // ExpectEnd turns any byte left after the arguments into an error, which the one-byte-past check
  // in EveryTruncationIsRefused needs.
  r.ExpectEnd();
}
void DecodeCreate(const std::string& bytes) {
  TDOReader r(bytes);
  DecodeRequestHead(r);
  r.ExpectEnd();
}
void DecodeErrorReply(const std::string& bytes) {
  TDOReader r(bytes);
  DecodeReplyHead(r);
  r.ExpectEnd();
}
void DecodeNamesReply(const std::string& bytes) {
  TDOReader r(bytes);
  DecodeReplyHead(r);
  r.Bool();
  // A Boolean followed by a list of texts, the body that the names reply in
  // EveryTruncationIsRefused is built with.
  r.Texts();
  r.ExpectEnd();
}

// These pin the wire layout byte for byte, so any change to a writer's field order or width fails
// here first.
TEST(DOCalls, GoldenBytes) {
  EXPECT_EQ(ToHex(EncodeCreateRequest(CLSID_ZvComStorage, IID_IUnknown)),
            "01 00 00 00 82 C0 6D 6F F4 1F D1 11 8D 57 B4 B1 2E 3D 80 1B "
            "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46");
  TDOWriter open = CallWriter(5, dmStgOpenKey);
  Put(open, TDOKeyArgs{"\\A", true});
  EXPECT_EQ(ToHex(open.Bytes()), "02 00 00 00 05 00 00 00 0E 00 00 00 02 00 00 00 5C 41 01");
  // The code has its top bit set, so the unsigned literal is cast explicitly; a braced
  // std::int32_t initializer would reject the narrowing.
  EXPECT_EQ(ToHex(EncodeErrorReply({"S", "T", static_cast<std::int32_t>(0x80040301u)})),
            "01 00 00 00 04 00 00 00 01 00 00 00 53 01 00 00 00 54 01 03 04 80");
  // Bool and Texts chain because each returns the writer; the empty text still gets its own length
  // word.
  EXPECT_EQ(ToHex(ReplyWriter().Bool(true).Texts({"a", ""}).Bytes()),
            "01 00 00 00 00 00 00 00 01 02 00 00 00 01 00 00 00 61 00 00 00 00");
  // Slots writes the count, then each slot's kind word; the missing slot and the null have nothing
  // after their kind.
  EXPECT_EQ(ToHex(TDOWriter().Slots(EveryKind()).Bytes()),
            "09 00 00 00 "
            "FF FF FF FF "                           // none
            "00 00 00 00 "                           // null
            "01 00 00 00 98 3A 00 00 00 00 00 00 "   // currency 1.5
            "02 00 00 00 02 00 00 00 00 FF "         // binary
            "03 00 00 00 01 "                        // Boolean
            "04 00 00 00 00 00 00 00 D0 D5 E1 40 "   // date-time 36526.5
            "05 00 00 00 00 00 00 00 00 00 D0 BF "   // float -0.25
            "06 00 00 00 FE FF FF FF "               // integer -2
            "07 00 00 00 02 00 00 00 C5 BE");        // string
}

TEST(DOCalls, EveryKindReadsBack) {
  const std::string bytes = WriteRequest();
  // Reads the request back in the order WriteRequest wrote it; comparing Values to EveryKind
  // checks every slot's kind and payload, the missing slot included.
  TDOReader r(bytes);
  const TDORequestHead h = DecodeRequestHead(r);
  EXPECT_EQ(h.Kind, dkCall);
  EXPECT_EQ(h.ObjectId, 7);
  EXPECT_EQ(h.Method, dmStgWriteValuesEx);
  TDOValuesArgs a;
  Get(r, a, true);
  r.ExpectEnd();
  EXPECT_EQ(a.Key, "\\A");
  EXPECT_TRUE(a.CanCreate);
  EXPECT_FALSE(a.ChangePath);
  EXPECT_EQ(a.Names, "x;y");
  EXPECT_EQ(a.Values, EveryKind());

  // NaN never compares equal to itself, so the round trip is checked with isnan instead of
  // EXPECT_EQ.
  TDOWriter nan;
  nan.Double(std::nan(""));
  EXPECT_TRUE(std::isnan(TDOReader(nan.Bytes()).Double()));
}

// Every proper prefix of a valid message is refused with the protocol's
// own error, whatever reader meets the end.
TEST(DOCalls, EveryTruncationIsRefused) {
  TDOWriter names = ReplyWriter();
  names.Bool(true).Texts({"alpha", "beta"});
  // Each case pairs a valid message with the decoder that reads it whole, so a refusal can only
  // come from the bytes removed or added.
  const struct {
    const char* Name;
    std::string Bytes;
    std::function<void(const std::string&)> Decode;
  } messages[] = {
      {"creation", EncodeCreateRequest(CLSID_ZvComLocks, IID_IUnknown), DecodeCreate},
      {"WriteValuesEx", WriteRequest(), DecodeWrite},
      {"error reply", EncodeErrorReply({"Src", "Text", 5}), DecodeErrorReply},
      {"names reply", names.Take(), DecodeNamesReply},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.Name);
    // Asserted first: if the whole message failed, every prefix check below would pass for the
    // wrong reason.
    ASSERT_NO_THROW(m.Decode(m.Bytes));
    // n runs from 0 to size − 1, so the empty message and a cut inside every field are tried.
    for (std::size_t n = 0; n < m.Bytes.size(); ++n)
      EXPECT_THROW(m.Decode(m.Bytes.substr(0, n)), EDOProtocolError) << "prefix of " << n << " bytes";
    EXPECT_THROW(m.Decode(m.Bytes + '\0'), EDOProtocolError) << "a byte past the end";
  }
}

// Each static_cast<char> keeps the low 8 bits of its shift, so the bytes come out least
// significant first: Le(0x80000000u) gives 00 00 00 80.
std::string Le(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Lengths, counts, kinds and flags that lie: refused before anything is
// allocated for them.
TEST(DOCalls, LyingFieldsAreRefused) {
  // A call head of three little-endian words, followed in the first three cases by the key text's
  // length word.
  const std::string call = Le(2) + Le(1) + Le(dmStgOpenKey);
  const struct {
    const char* Name;
    std::string Bytes;
    std::function<void(const std::string&)> Decode;
  } cases[] = {
      {"negative text length", call + Le(0xFFFFFFFFu) + "\1", DecodeWrite},
      {"text length 1<<31", call + Le(0x80000000u) + "\1", DecodeWrite},
      {"text length past the end", call + Le(0x7FFFFFFFu) + "abc", DecodeWrite},
      {"Boolean 2", Le(2) + Le(1) + Le(dmStgWriteValuesEx) + Le(0) + "\2", DecodeWrite},
      {"unknown request kind", Le(3) + Le(1) + Le(1), DecodeCreate},
      {"value count past the end",
       Le(2) + Le(1) + Le(dmStgWriteValuesEx) + Le(0) + "\0\0" + Le(0) + Le(0x40000000u) + Le(6) + Le(1),
       DecodeWrite},
      {"negative value count", Le(2) + Le(1) + Le(dmStgWriteValuesEx) + Le(0) + "\0\0" + Le(0) + Le(0x80000000u),
       DecodeWrite},
      {"value kind 8", Le(2) + Le(1) + Le(dmStgWriteValuesEx) + Le(0) + "\0\0" + Le(0) + Le(1) + Le(8), DecodeWrite},
      {"value kind -2", Le(2) + Le(1) + Le(dmStgWriteValuesEx) + Le(0) + "\0\0" + Le(0) + Le(1) + Le(0xFFFFFFFEu),
       DecodeWrite},
      {"name count past the end", Le(1) + Le(0) + "\1" + Le(1000000) + Le(0), DecodeNamesReply},
      {"reply status 3", Le(1) + Le(3), DecodeErrorReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // EXPECT_THROW fails on any other exception type, so a std::bad_alloc from believing a length
    // would also fail the case.
    EXPECT_THROW(c.Decode(c.Bytes), EDOProtocolError);
  }
}

TEST(DOCalls, UnsendableValueKindRaises) {
  TDOWriter w;
  // Kind 9 lies beyond the last kind in EveryKind; the writer refuses it with the same exception
  // type that the readers use.
  EXPECT_THROW(w.Slot(TDOValue{9, 0, 0, ""}), EDOProtocolError);
}

} // namespace
} // namespace zv
