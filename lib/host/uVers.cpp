// The framework's version text (host/uVers.h).
#include "host/uVers.h"

#include "rtl/Format.h"

namespace zv {

std::string ZvGetVersionString() {
  return Format("%d.%2.2d.%2.2d%s",
                {ZvVersionMajor, ZvVersionMinor, ZvVersionRelease, ZvVersionSuffix});
}

} // namespace zv
