/*
 * Reads the setup log files one byte at a time in binary mode, so that the line protocol of
 * uSetupLog.h holds exactly: CR and CR LF end a line, a lone LF stays in it, and Ctrl-Z stops
 * reading. LogLineIs then compares a whole line with a keyword.
 */
#include "setup/uSetupLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rtl/Exceptions.h"

namespace zv {
namespace {

constexpr char kCtrlZ = 26;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void RaiseLogError(const std::string& fileName, int error) {
  throw EInOutError("Cannot read " + fileName + ": " + std::strerror(error));
}

} // namespace

std::vector<std::string> ReadLogLines(const std::string& fileName, std::size_t maxLines) {
  std::vector<std::string> lines(maxLines);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) RaiseLogError(fileName, errno);

  std::size_t line = 0;
  bool afterCR = false;
  int c;
  while (line < maxLines && (c = std::fgetc(file.get())) != EOF) {
    if (afterCR) {
      afterCR = false;
      // An LF right after a CR belongs to the terminator: "OK\r\nREBOOT" gives "OK", "REBOOT".
      if (c == '\n') continue;
    }
    if (c == kCtrlZ) break;
    if (c == '\r') {
      afterCR = true;
      ++line;
      continue;
    }
    lines[line] += static_cast<char>(c);
  }
  // fgetc need not set errno on a read error, hence EIO as the fallback.
  if (std::ferror(file.get())) RaiseLogError(fileName, errno ? errno : EIO);
  return lines;
}

bool LogLineIs(std::string_view line, std::string_view keyword) {
  if (line.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char a = line[i], b = keyword[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

} // namespace zv
