// Paths.h and PathsOs.h on Linux. Names use "\" between folders and are
// mapped to "/" at each system call. The full-path expansion follows the
// Windows rules on text: "X:\" and "\\server\share" are roots like "\", "."
// and ".." are removed, doubled separators collapse, a relative name is
// taken against the current folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "host/Paths.h"
#include "host/PathsOs.h"

namespace zv {

namespace {

std::string iReplace(std::string_view s, char from, char to) {
  std::string r(s);
  for (char& c : r)
    if (c == from)
      c = to;
  return r;
}

std::string iBackslashes(std::string_view s) {
  return iReplace(s, '/', '\\');
}

bool iStat(std::string_view name, struct stat& st) {
  if (name.empty())
    return false;
  return ::stat(ZvToSystemPath(name).c_str(), &st) == 0;
}

} // namespace

namespace os {

std::string ExpandFullPath(std::string_view name) {
  if (name.empty())
    return {};
  std::string path = iBackslashes(name);
  // Split off the root: "\\server\share", "X:" (always taken as "X:\" here,
  // there being no current folder per drive), "" for "\", or none.
  std::string root;
  std::string_view rest = path;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    std::size_t end = path.find('\\', 2);
    if (end != std::string::npos)
      end = path.find('\\', end + 1);
    if (end == std::string::npos)
      end = path.size();
    root = path.substr(0, end);
    rest = std::string_view(path).substr(end);
  } else if (path.size() >= 2 && path[0] != '\\' && path[1] == ':') {
    root = path.substr(0, 2);
    rest = std::string_view(path).substr(2);
  } else if (path[0] != '\\') {
    const std::string cwd = ZvGetCurrentDir();
    if (cwd.empty())
      return {};
    return ExpandFullPath(ZvAddPathDelimiter(cwd) + path);
  }
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t next = rest.find('\\', pos);
    if (next == std::string_view::npos)
      next = rest.size();
    const std::string_view part = rest.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string result = root;
  for (const auto& p : parts) {
    result += '\\';
    result += p;
  }
  const bool trailing = !rest.empty() && rest.back() == '\\';
  if (parts.empty() ? !(rest.empty() && root.size() > 2) : trailing)
    result += '\\';
  return result;
}

bool CreateSingleDir(std::string_view name) {
  return !name.empty() && ::mkdir(ZvToSystemPath(name).c_str(), 0777) == 0;
}

} // namespace os

std::string ZvGetTempDir() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  return ZvAddPathDelimiter(iBackslashes(dir));
}

bool ZvCreateTempFileEx(std::string_view dir, std::string& fileName) {
  // The Windows scheme: "~ZV" + a hexadecimal number from 1 to FFFF, starting
  // at a clock-based value and counting up until a new file can be made.
  const std::string folder = dir.empty() ? std::string() : ZvAddPathDelimiter(dir);
  unsigned start = static_cast<unsigned>(std::time(nullptr)) ^ (static_cast<unsigned>(::getpid()) << 4) ^
                   static_cast<unsigned>(std::clock());
  start &= 0xFFFF;
  for (unsigned i = 0; i < 0x10000; ++i) {
    const unsigned number = (start + i) & 0xFFFF;
    if (number == 0)
      continue;
    char name[16];
    std::snprintf(name, sizeof name, "~ZV%X.TMP", number);
    const std::string full = folder + name;
    const int fd = ::open(ZvToSystemPath(full).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd >= 0) {
      ::close(fd);
      fileName = full;
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool ZvFileExists(std::string_view name) {
  struct stat st;
  return iStat(name, st) && !S_ISDIR(st.st_mode);
}

bool ZvDirectoryExists(std::string_view name) {
  struct stat st;
  return iStat(name, st) && S_ISDIR(st.st_mode);
}

std::string ZvGetCurrentDir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20))
      return {};
    buf.resize(buf.size() * 2);
  }
  return iBackslashes(buf.data());
}

bool ZvSetCurrentDir(std::string_view dir) {
  return !dir.empty() && ::chdir(ZvToSystemPath(dir).c_str()) == 0;
}

std::string ZvToSystemPath(std::string_view name) {
  return iReplace(name, '\\', '/');
}

} // namespace zv
