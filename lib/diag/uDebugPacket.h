// The debug channel's packet: the bytes one WM_COPYDATA carries from a client
// program to the debug viewer.
//
// Little-endian, 49 + N + M bytes:
//   offset  size  content
//        0     4  0
//        4     4  sender: the category's number in the client's list, -1 for
//                 the channel's own packets
//        8     4  message type (3 error, 100 session start, 101 sections list)
//       12     4  N, length of the text
//       16     8  time of sending: local time as an OLE date (double, days
//                 since 30 December 1899)
//       24    16  reference, copied unchanged (zeros from every framework
//                 sender)
//       40     4  M, length of the extra data
//       44     N  text, no terminator
//   44 + N     M  extra data
//   44+N+M     5  zeros
// The layout is the same for 32- and 64-bit programs; only the copy-data
// header around it has the pointer width of the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv {

inline constexpr std::size_t kDebugPacketHeaderSize = 44;
inline constexpr std::size_t kDebugPacketTrailerSize = 5;
inline constexpr std::size_t kDebugPacketOverhead =
    kDebugPacketHeaderSize + kDebugPacketTrailerSize;
static_assert(kDebugPacketOverhead == 49);

// Message types the framework sends.
inline constexpr std::int32_t dmtError = 3;
inline constexpr std::int32_t dmtSessionStart = 100;
inline constexpr std::int32_t dmtSections = 101;

// The sender number of packets that come from the channel itself.
inline constexpr std::int32_t kChannelSender = -1;

using TZvDebugReference = std::array<std::uint8_t, 16>;

// One message as a sender hands it to its category. The extra data travels
// after the text; its size is the vector's, so the two cannot disagree.
struct TZvDebugMessageDesc {
  std::int32_t MsgType = 0;
  std::string Text;
  TZvDebugReference Reference{};
  std::vector<std::uint8_t> ExtraData;

  std::int32_t ExtraSize() const { return static_cast<std::int32_t>(ExtraData.size()); }
};

// The packet for desc sent by sender at time (an OLE date).
// REQUIRES: text and extra data each shorter than 2 GiB.
std::vector<std::uint8_t> ZvBuildDebugPacket(std::int32_t sender,
                                             const TZvDebugMessageDesc& desc,
                                             double time);

// A packet as the viewer reads it.
struct TZvDebugPacket {
  std::int32_t Sender = 0;
  double Time = 0;
  TZvDebugMessageDesc Desc;
};

// Reads one packet of exactly size bytes. nullopt when the bytes are not a
// packet: shorter than the fixed part, a negative length, or lengths that do
// not add up to size. Never reads outside [data, data + size).
std::optional<TZvDebugPacket> ZvParseDebugPacket(const std::uint8_t* data,
                                                 std::size_t size);

// OLE dates: whole days since 30 December 1899 plus the fraction of the day.
// Only dates from that day on are handled (times of sending always are).
struct TZvDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
double ZvEncodeOleDate(const TZvDateTimeParts& parts);
TZvDateTimeParts ZvDecodeOleDate(double date);
// The current local time as an OLE date (platform file).
double ZvNowAsOleDate();

} // namespace zv
