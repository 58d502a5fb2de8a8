#include <clocale>

#include "rtl/FormatSettings.h"

namespace zv {

void InitFormatSettings() {
  const std::lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0])
    FormatSettings().DecimalSeparator = lc->decimal_point[0];
  if (lc && lc->thousands_sep && lc->thousands_sep[0])
    FormatSettings().ThousandSeparator = lc->thousands_sep[0];
}

} // namespace zv
