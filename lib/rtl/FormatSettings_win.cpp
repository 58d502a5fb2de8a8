#include <windows.h>

#include "rtl/FormatSettings.h"

namespace zv {

void InitFormatSettings() {
  char buf[8];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1)
    FormatSettings().DecimalSeparator = buf[0];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf) > 1)
    FormatSettings().ThousandSeparator = buf[0];
}

} // namespace zv
