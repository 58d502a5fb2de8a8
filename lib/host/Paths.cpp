// The system-neutral half of Paths.h: the folder-name rules, folder creation
// over the system's single-folder call, and the resolution of a name against
// a base folder before the system's own expansion.
#include "host/Paths.h"

#include "host/PathsOs.h"

namespace zv {

namespace {

bool iIsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string ZvAddPathDelimiter(std::string_view s) {
  std::string r(s);
  if (r.empty() || r.back() != '\\')
    r += '\\';
  return r;
}

std::string ZvAddSlash(std::string_view s) {
  return ZvAddPathDelimiter(s);
}

std::string ZvDelPathDelimiter(std::string_view s) {
  if (!s.empty() && s.back() == '\\')
    s.remove_suffix(1);
  return std::string(s);
}

std::string ZvCorrectPath(std::string_view s) {
  while (!s.empty() && iIsBlankOrControl(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && iIsBlankOrControl(s.back()))
    s.remove_suffix(1);
  return s.empty() ? std::string() : ZvAddPathDelimiter(s);
}

std::string ZvExtractFilePath(std::string_view s) {
  const auto pos = s.find_last_of("\\:");
  return pos == std::string_view::npos ? std::string() : std::string(s.substr(0, pos + 1));
}

bool ZvCreateDir(std::string_view dir) {
  if (dir.empty())
    return true;
  // All trailing backslashes go, not just one: with "C:\new\\" the rest
  // "C:\new\" would be its own folder part and count as created although
  // nothing was made.
  while (!dir.empty() && dir.back() == '\\')
    dir.remove_suffix(1);
  if (dir.size() < 3 || ZvDirectoryExists(dir))
    return true;
  const std::string parent = ZvExtractFilePath(dir);
  if (parent == dir) // "X:" style rests; a drive root needs no creation
    return true;
  if (!ZvCreateDir(parent))
    return false;
  return os::CreateSingleDir(dir);
}

std::string ZvGetFullPath(std::string_view fileName, std::string_view basePath) {
  std::string result(fileName);
  const bool network = fileName.size() >= 2 && fileName[0] == '\\' && fileName[1] == '\\';
  const bool drive = fileName.size() >= 2 && fileName[1] == ':';
  if (!basePath.empty() && !network && !drive) {
    const bool baseNetwork = basePath.size() >= 2 && basePath[0] == '\\' && basePath[1] == '\\';
    if (fileName.empty() || fileName[0] != '\\') {
      result = ZvAddPathDelimiter(basePath) + result;
    } else if (!baseNetwork) {
      const auto colon = basePath.find(':');
      const std::string_view drivePart =
          colon == std::string_view::npos ? std::string_view() : basePath.substr(0, colon + 1);
      result = std::string(drivePart) + result;
    } else {
      // "\\server\share" and nothing below it.
      const auto serverEnd = basePath.find('\\', 2);
      std::string_view share = basePath;
      if (serverEnd != std::string_view::npos) {
        const auto shareEnd = basePath.find('\\', serverEnd + 1);
        if (shareEnd != std::string_view::npos)
          share = basePath.substr(0, shareEnd);
      }
      result = ZvDelPathDelimiter(share) + result;
    }
  }
  return os::ExpandFullPath(result);
}

bool ZvCreateTempFile(std::string& fileName) {
  return ZvCreateTempFileEx(ZvGetTempDir(), fileName);
}

} // namespace zv
