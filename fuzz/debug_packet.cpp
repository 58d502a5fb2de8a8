// Fuzz target for the debug viewer's packet reader: any bytes a client sends
// in a WM_COPYDATA must be rejected or read within their bounds, and what is
// read must build back to the same bytes apart from the zero fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diag/uDebugPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = zv::ZvParseDebugPacket(data, size);
  if (!packet) return 0;
  const auto again = zv::ZvBuildDebugPacket(packet->Sender, packet->Desc, packet->Time);
  if (again.size() != size) std::abort();
  // Everything but the leading and trailing zero fields comes back unchanged.
  if (std::memcmp(again.data() + 4, data + 4, size - 9) != 0) std::abort();
  return 0;
}
