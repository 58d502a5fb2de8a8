// Console texts on Linux: the terminal and every file take UTF-8.
#include "host/ConsoleText.h"

namespace zv {

std::string ZvConsoleText(std::string_view text) { return ZvUtf8FromCp1250(text); }

void ZvConsoleWrite(std::FILE* stream, std::string_view text) {
  const std::string bytes = ZvUtf8FromCp1250(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

} // namespace zv
