/*
 * Holds the one settings object, created on the first call and shared process-wide.
 */
#include "rtl/FormatSettings.h"

namespace zv {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

} // namespace zv
