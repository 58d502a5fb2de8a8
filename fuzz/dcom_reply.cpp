// libFuzzer target: the remote client's decoding of a creation reply from
// arbitrary bytes (the framing already removed). Only the client's own
// errors may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/uError.h"
#include "remote/DOClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::TDCOMClientManager manager;
  zv::TObjStream stream(
      new zv::TMemoryStream(std::string(reinterpret_cast<const char*>(data), size)),
      /*ownsStream=*/true, 0);
  try {
    manager.ReadCreationReply(stream);
  } catch (const zv::EDOError&) {
  } catch (const zv::TObjStreamException&) {
  }
  return 0;
}
