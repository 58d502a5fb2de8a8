// libFuzzer target: the tagged value reader on arbitrary bytes. The first
// eight bytes choose the read operations, the rest is the stream. Any
// failure other than the reader's own errors, a crash or a hang is a find.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Filer.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::uint8_t* ops = data;
  zv::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data + 8), size - 8));
  const std::int64_t end = static_cast<std::int64_t>(size - 8);
  zv::TReader reader(stream, 1 + ops[0] % 64); // small buffers reach the refill paths
  for (int i = 0; i < 100000 && reader.GetPosition() < end; ++i) {
    try {
      switch (ops[i % 8] % 8) {
      case 0: reader.ReadInteger(); break;
      case 1: reader.ReadString(); break;
      case 2: reader.ReadFloat(); break;
      case 3: reader.ReadBoolean(); break;
      case 4: reader.ReadListBegin(); break;
      case 5: reader.ReadListEnd(); break;
      case 6: reader.SkipValue(); break;
      case 7: reader.EndOfList(); break;
      }
    } catch (const zv::EReadError&) {
    }
  }
  return 0;
}
